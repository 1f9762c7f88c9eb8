/*
 * Answers lookups of warrior starts from memory, by path, while a stat shows the file unchanged.
 * Without a matching entry the file is read afresh, and that answer is kept only if the file's
 * last change lies far enough back. Name lookups go through the same entries, so both kinds share
 * one read.
 */
#include "genome/WarriorReads.h"

#include <sys/stat.h>
#include <time.h>

#include "platform/files/Files.h"
#include "platform/files/LineReader.h"

namespace kestrune {

namespace {

// Far more paths than a grid has cells and hidden names: the cache starts afresh beyond it.
constexpr std::size_t kMostEntries = 8192;

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t realTimeNow() {
  struct timespec t;
  ::clock_gettime(CLOCK_REALTIME, &t);
  return nanoseconds(t);
}

bool sameFile(const struct stat& st, std::uint64_t device, std::uint64_t inode, std::int64_t size,
              std::int64_t modified, std::int64_t changed) {
  return static_cast<std::uint64_t>(st.st_dev) == device && static_cast<std::uint64_t>(st.st_ino) == inode &&
         static_cast<std::int64_t>(st.st_size) == size && nanoseconds(st.st_mtim) == modified &&
         nanoseconds(st.st_ctim) == changed;
}

}  // namespace

WarriorReads::WarriorReads(Clock now) : now_(now ? std::move(now) : Clock(realTimeNow)) {}

std::optional<WarriorStart> WarriorReads::start(const std::string& path) {
  struct stat st;
  auto found = entries_.find(path);
  if (found != entries_.end()) {
    const Entry& e = found->second;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        sameFile(st, e.device, e.inode, e.size, e.modified, e.changed))
      return e.start;
    // Dropped before the new read, so a file that has gone or cannot be read leaves no old answer
    // behind.
    entries_.erase(found);
  }
  // The time is taken before the file is looked at: whatever changes it later gets a later time.
  const std::int64_t before = now_();
  ++fileReads_;
  std::optional<std::string> text = readFileStart(path, kNameWindow + 1, &st);
  if (!text) return std::nullopt;
  std::optional<WarriorStart> read = warriorStartOfText(std::move(*text));
  const std::int64_t changed = nanoseconds(st.st_ctim);
  // Two zero fractions are taken as whole-second times: a change at 10.9 s then shows as 10.0 s,
  // so a longer wait is needed.
  const std::int64_t settled = st.st_ctim.tv_nsec == 0 && st.st_mtim.tv_nsec == 0 ? kSettledSeconds : kSettled;
  // With fine times, a change 30 ms before the read is not kept and one 80 ms before is. A
  // readable file without a name is kept too, as nothing.
  if (before - changed > settled) {
    if (entries_.size() >= kMostEntries) entries_.clear();
    entries_[path] = Entry{static_cast<std::uint64_t>(st.st_dev),
                           static_cast<std::uint64_t>(st.st_ino),
                           static_cast<std::int64_t>(st.st_size),
                           nanoseconds(st.st_mtim),
                           changed,
                           read};
  }
  return read;
}

std::optional<std::string> WarriorReads::name(const std::string& path) {
  std::optional<WarriorStart> s = start(path);
  if (!s) return std::nullopt;
  // The start is this call's own copy, so moving its name out leaves the kept entry whole.
  return std::move(s->name);
}

}  // namespace kestrune
