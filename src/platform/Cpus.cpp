#include "platform/Cpus.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace kestrune {

namespace {

// More than any machine has: a quota beyond it is no bound.
constexpr long long kMostCpus = 1 << 16;

std::optional<std::string> fileText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// A whole number as the kernel writes it: digits, with a minus sign before them where `signedOk`.
std::optional<long long> number(const std::string& word, bool signedOk) {
  std::size_t at = 0;
  bool negative = false;
  if (signedOk && !word.empty() && word[0] == '-') {
    negative = true;
    at = 1;
  }
  if (at == word.size() || word.size() - at > 18) return std::nullopt;
  long long n = 0;
  for (; at < word.size(); ++at) {
    if (word[at] < '0' || word[at] > '9') return std::nullopt;
    n = n * 10 + (word[at] - '0');
  }
  return negative ? -n : n;
}

// The blank-separated words of a file's text; none where it holds other than `count` of them.
std::optional<std::vector<std::string>> words(const std::optional<std::string>& text, std::size_t count) {
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::vector<std::string> found;
  for (std::string w; in >> w;) found.push_back(w);
  if (found.size() != count) return std::nullopt;
  return found;
}

std::optional<int> cpusOf(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  const long long cpus = quota / period + (quota % period != 0 ? 1 : 0);
  if (cpus > kMostCpus) return std::nullopt;
  return static_cast<int>(std::max(1LL, cpus));
}

// The directories of a group's path under a hierarchy's root, the group's own first, then every one
// above it, the root last.
std::vector<std::string> groupAndAbove(const std::string& hierarchy, std::string path) {
  std::vector<std::string> dirs;
  while (!path.empty() && path.back() == '/') path.pop_back();
  for (;;) {
    dirs.push_back(hierarchy + path);
    if (path.empty()) break;
    const std::size_t slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash);
  }
  return dirs;
}

}  // namespace

std::optional<int> groupQuotaCpus(const std::string& groupDirectory) {
  // v2: "max 100000" (no bound) or "150000 100000", the quota and the period in microseconds.
  if (const auto v2 = words(fileText(groupDirectory + "/cpu.max"), 2)) {
    const auto period = number((*v2)[1], false);
    if ((*v2)[0] == "max" || !period) return std::nullopt;
    const auto quota = number((*v2)[0], false);
    return quota ? cpusOf(*quota, *period) : std::nullopt;
  }
  // v1: the quota (-1: no bound) and the period, one file each.
  const auto quota = words(fileText(groupDirectory + "/cpu.cfs_quota_us"), 1);
  const auto period = words(fileText(groupDirectory + "/cpu.cfs_period_us"), 1);
  if (!quota || !period) return std::nullopt;
  const auto q = number((*quota)[0], true);
  const auto p = number((*period)[0], false);
  return q && p ? cpusOf(*q, *p) : std::nullopt;
}

std::optional<int> cgroupQuotaCpus(const CgroupPlaces& places) {
  const auto list = fileText(places.ownGroups);
  if (!list) return std::nullopt;
  std::optional<int> least;
  auto bound = [&](const std::string& dir) {
    if (const auto cpus = groupQuotaCpus(dir)) least = least ? std::min(*least, *cpus) : *cpus;
  };
  // "0::/path" for v2, "4:cpu,cpuacct:/path" for a v1 hierarchy. Where the program runs in a group
  // namespace of its own (a container) its group is the root of what is mounted, whatever the path
  // says: every directory above the path's own is looked at, the root among them.
  std::istringstream lines(*list);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path.empty() || path[0] != '/') continue;
    if (path.find("/..") != std::string::npos) path = "/";  // a group outside the namespace's root
    std::vector<std::string> hierarchies;
    if (controllers.empty()) {
      hierarchies = {places.root, places.root + "/unified"};  // v2, alone or beside v1
    } else {
      std::istringstream names(controllers);
      bool cpu = false;
      for (std::string name; std::getline(names, name, ',');) cpu = cpu || name == "cpu";
      if (!cpu) continue;
      hierarchies = {places.root + "/" + controllers};
      if (controllers != "cpu") hierarchies.push_back(places.root + "/cpu");
    }
    for (const std::string& hierarchy : hierarchies)
      for (const std::string& dir : groupAndAbove(hierarchy, path)) bound(dir);
  }
  return least;
}

int affinityCpus() {
  for (std::size_t cpus = 1024; cpus <= (1u << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int r = ::sched_getaffinity(0, size, set);
    const int count = r == 0 ? CPU_COUNT_S(size, set) : 0;
    const int e = errno;
    CPU_FREE(set);
    if (r == 0 && count >= 1) return count;
    if (r != 0 && e == EINVAL) continue;  // a mask larger than this one
    break;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online >= 1 ? static_cast<int>(std::min<long>(online, kMostCpus)) : 1;
}

int usableCpus(const CgroupPlaces& places) {
  const int cpus = affinityCpus();
  const auto quota = cgroupQuotaCpus(places);
  return std::max(1, quota ? std::min(cpus, *quota) : cpus);
}

}  // namespace kestrune
