#pragma once
// The CPUs the program may use, the default number of battles at once: those of its affinity mask
// (taskset, a container's cpuset), bounded by the CPU quota of its control groups (cgroup v2's
// cpu.max, v1's cpu.cfs_quota_us over cpu.cfs_period_us), a fraction rounded up, at least 1.
#include <optional>
#include <string>

namespace kestrune {

// Where the control groups are read: the file system they are mounted under, and the list of the
// process's own groups (as /proc/self/cgroup gives it). Tests give a directory of their own.
struct CgroupPlaces {
  std::string root = "/sys/fs/cgroup";
  std::string ownGroups = "/proc/self/cgroup";
};

// The CPUs one group's quota allows, rounded up; none where it sets none ("max", v1's -1), or where
// its files are missing or hold anything but the kernel's numbers.
std::optional<int> groupQuotaCpus(const std::string& groupDirectory);

// The CPUs the quotas of the process's groups and of every group above them allow (the smallest);
// none where no quota bounds them.
std::optional<int> cgroupQuotaCpus(const CgroupPlaces& places = {});

// The CPUs of the affinity mask (the online CPUs where it cannot be read), at least 1.
int affinityCpus();

// The affinity mask's CPUs bounded by the quota.
int usableCpus(const CgroupPlaces& places = {});

}  // namespace kestrune
