#include "platform/Cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/Fakes.h"

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

// Writes `text` into the file `path` (relative to the test's directory), making its directories.
void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Places under the test's directory: the groups' file system in "cg", the process's list in "self".
CgroupPlaces fakePlaces(const fakes::TempDir& dir, const std::string& ownGroups) {
  put(dir.path() / "self", ownGroups);
  return CgroupPlaces{(dir.path() / "cg").string(), (dir.path() / "self").string()};
}

}  // namespace

// One group's quota as the kernel writes it, v2 and v1, and what is not one.
TEST(Cpus, AGroupsQuotaIsItsCpusRoundedUp) {
  struct Case {
    const char* cpuMax;   // null: no cpu.max
    const char* v1Quota;  // null: no cpu.cfs_quota_us
    const char* v1Period;
    std::optional<int> cpus;
  };
  const Case cases[] = {
      {"max 100000\n", nullptr, nullptr, std::nullopt},
      {"150000 100000\n", nullptr, nullptr, 2},
      {"200000 100000\n", nullptr, nullptr, 2},
      {"200001 100000\n", nullptr, nullptr, 3},
      {"50000 100000\n", nullptr, nullptr, 1},
      {"1 100000", nullptr, nullptr, 1},
      {"1600000 100000\n", nullptr, nullptr, 16},
      {"", nullptr, nullptr, std::nullopt},
      {"garbage\n", nullptr, nullptr, std::nullopt},
      {"150000\n", nullptr, nullptr, std::nullopt},
      {"150000 100000 7\n", nullptr, nullptr, std::nullopt},
      {"-150000 100000\n", nullptr, nullptr, std::nullopt},
      {"150000 0\n", nullptr, nullptr, std::nullopt},
      {"0 100000\n", nullptr, nullptr, std::nullopt},
      {"0x20000 100000\n", nullptr, nullptr, std::nullopt},
      {"150000 1e5\n", nullptr, nullptr, std::nullopt},
      {"max garbage\n", nullptr, nullptr, std::nullopt},
      {"99999999999999999999 100000\n", nullptr, nullptr, std::nullopt},
      {"99999999999999 1\n", nullptr, nullptr, std::nullopt},  // beyond any machine: no bound
      {nullptr, "-1\n", "100000\n", std::nullopt},
      {nullptr, "250000\n", "100000\n", 3},
      {nullptr, "100000\n", "100000\n", 1},
      {nullptr, "250000\n", nullptr, std::nullopt},
      {nullptr, nullptr, "100000\n", std::nullopt},
      {nullptr, "lots\n", "100000\n", std::nullopt},
      {nullptr, "250000\n", "-100000\n", std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cpuMax ? c.cpuMax : "-") + " / " + (c.v1Quota ? c.v1Quota : "-") + " / " +
                 (c.v1Period ? c.v1Period : "-"));
    fakes::TempDir dir;
    fs::create_directories("g");
    if (c.cpuMax) put("g/cpu.max", c.cpuMax);
    if (c.v1Quota) put("g/cpu.cfs_quota_us", c.v1Quota);
    if (c.v1Period) put("g/cpu.cfs_period_us", c.v1Period);
    EXPECT_EQ(groupQuotaCpus((dir.path() / "g").string()), c.cpus);
  }
}

// The process's groups as /proc/self/cgroup lists them: the smallest quota of its own group and of
// every group above it, in the v2 hierarchy (alone or beside v1 ones) and in v1's cpu hierarchy.
TEST(Cpus, TheQuotaIsTheSmallestOfTheGroupAndTheGroupsAboveIt) {
  {
    fakes::TempDir dir;
    const CgroupPlaces places = fakePlaces(dir, "0::/user.slice/job\n");
    EXPECT_EQ(cgroupQuotaCpus(places), std::nullopt);  // no files at all
    put("cg/user.slice/job/cpu.max", "max 100000\n");
    put("cg/user.slice/cpu.max", "max 100000\n");
    EXPECT_EQ(cgroupQuotaCpus(places), std::nullopt);
    put("cg/user.slice/cpu.max", "300000 100000\n");
    EXPECT_EQ(cgroupQuotaCpus(places), 3);  // the group above bounds it
    put("cg/user.slice/job/cpu.max", "150000 100000\n");
    EXPECT_EQ(cgroupQuotaCpus(places), 2);  // its own, smaller
    put("cg/user.slice/job/cpu.max", "garbage\n");
    EXPECT_EQ(cgroupQuotaCpus(places), 3);  // what cannot be read bounds nothing
  }
  {
    // A container: its group is the root of what is mounted, whatever path the list gives.
    fakes::TempDir dir;
    const CgroupPlaces places = fakePlaces(dir, "0::/docker/0123abcd\n");
    put("cg/cpu.max", "200000 100000\n");
    EXPECT_EQ(cgroupQuotaCpus(places), 2);
  }
  {
    // v2 mounted beside v1 hierarchies (as "unified"), and a v1 cpu hierarchy: both bound it.
    fakes::TempDir dir;
    const CgroupPlaces places = fakePlaces(dir,
                                           "12:memory:/m\n"
                                           "4:cpu,cpuacct:/a/b\n"
                                           "0::/u\n");
    put("cg/memory/m/cpu.cfs_quota_us", "100000\n");  // not the cpu hierarchy: not read
    put("cg/memory/m/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(cgroupQuotaCpus(places), std::nullopt);
    put("cg/cpu,cpuacct/a/cpu.cfs_quota_us", "450000\n");
    put("cg/cpu,cpuacct/a/cpu.cfs_period_us", "100000\n");
    put("cg/cpu,cpuacct/a/b/cpu.cfs_quota_us", "-1\n");
    put("cg/cpu,cpuacct/a/b/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(cgroupQuotaCpus(places), 5);
    put("cg/unified/u/cpu.max", "400000 100000\n");
    EXPECT_EQ(cgroupQuotaCpus(places), 4);
  }
  {
    // v1's cpu hierarchy mounted on its own, the list naming it with another controller.
    fakes::TempDir dir;
    const CgroupPlaces places = fakePlaces(dir, "3:cpuacct,cpu:/j\n");
    put("cg/cpu/j/cpu.cfs_quota_us", "70000\n");
    put("cg/cpu/j/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(cgroupQuotaCpus(places), 1);
  }
  {
    // No list of groups, an empty one, and lines that are not a group's.
    fakes::TempDir dir;
    EXPECT_EQ(cgroupQuotaCpus(CgroupPlaces{(dir.path() / "cg").string(), (dir.path() / "none").string()}),
              std::nullopt);
    put("cg/cpu.max", "100000 100000\n");
    for (const char* list : {"", "garbage\n", "0::\n", "0::relative\n", "2:cpu\n"}) {
      SCOPED_TRACE(list);
      EXPECT_EQ(cgroupQuotaCpus(fakePlaces(dir, list)), std::nullopt);
    }
  }
}

// The default jobs: the CPUs of the affinity mask, bounded by the quota. The test's thread narrows
// its own mask to one CPU of those it has, as taskset -c would.
TEST(Cpus, TheDefaultIsTheAffinityMaskBoundedByTheQuota) {
  cpu_set_t original;
  CPU_ZERO(&original);
  ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
  const int all = CPU_COUNT(&original);
  EXPECT_EQ(affinityCpus(), all);

  fakes::TempDir dir;
  const CgroupPlaces places = fakePlaces(dir, "0::/\n");
  EXPECT_EQ(usableCpus(places), all);  // no quota
  put("cg/cpu.max", "max 100000\n");
  EXPECT_EQ(usableCpus(places), all);
  put("cg/cpu.max", "150000 100000\n");
  EXPECT_EQ(usableCpus(places), std::min(all, 2));
  put("cg/cpu.max", "10000 100000\n");
  EXPECT_EQ(usableCpus(places), 1);

  int first = 0;
  while (!CPU_ISSET(first, &original)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const int narrowed = affinityCpus();
  put("cg/cpu.max", "max 100000\n");
  const int bounded = usableCpus(places);
  ::sched_setaffinity(0, sizeof original, &original);
  EXPECT_EQ(narrowed, 1);
  EXPECT_EQ(bounded, 1);
}
