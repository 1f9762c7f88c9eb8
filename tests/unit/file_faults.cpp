// The stand-ins behind FileFaults (support/FileFaults.h). Defined in the test program itself, they
// take the place of the C library's functions for the code under test; each hands the call on to
// the real function unless a FileFaults object asks for a failure.
#include "support/FileFaults.h"

#include "platform/files/FileState.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdarg>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

namespace kestrune::fakes {

namespace {

struct Faults {
  std::mutex mutex;
  bool active = false;
  std::string writePart;
  int writeError = 0;
  std::string unlinkPart;
  int unlinkError = 0;
  std::string movePart;
  int moveError = 0;
  std::vector<std::string> syncCalls;
  std::function<void()> beforeNameChange;
  std::function<int(const std::string&, const std::string&)> writeErrorFor;
  std::map<int, int> cutShort;  // descriptors whose refused write has had its half, with its error
  std::function<void(const std::string&)> beforeNaming;
};

// Built on first use, so a file call made during static initialisation finds it ready.
Faults& faults() {
  static Faults f;
  return f;
}

// What RefusedUnnamedFiles asks; apart from Faults, as the two may live together.
struct Refusals {
  std::mutex mutex;
  bool active = false;
  std::function<int(const std::string&, UnnamedFileStep)> errorFor;
};

Refusals& refusals() {
  static Refusals r;
  return r;
}

template <class F>
F real(const char* name) {
  // RTLD_NEXT skips this program's own definition; an ordinary lookup would find the replacement
  // again and recurse without end.
  void* p = ::dlsym(RTLD_NEXT, name);
  if (!p) std::abort();
  return reinterpret_cast<F>(p);
}

std::string pathOfDescriptor(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink adds no terminating zero, so the string is built from the returned length. On failure
  // it is empty, which matches no part.
  char buf[PATH_MAX];
  ssize_t n = ::readlink(link, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

FileFaults::FileFaults() {
  std::lock_guard<std::mutex> guard(faults().mutex);
  // Thrown before active is set. The destructor doesn't run for an object whose constructor threw,
  // so the first object's settings survive.
  if (faults().active) throw std::logic_error("one FileFaults at a time");
  faults().active = true;
}

FileFaults::~FileFaults() {
  std::lock_guard<std::mutex> guard(faults().mutex);
  Faults& f = faults();
  f.active = false;
  f.writePart.clear();
  f.unlinkPart.clear();
  f.movePart.clear();
  f.syncCalls.clear();
  f.beforeNameChange = nullptr;
  f.writeErrorFor = nullptr;
  f.cutShort.clear();
  f.beforeNaming = nullptr;
}

void FileFaults::failWritesWhere(std::function<int(const std::string& path, const std::string& data)> errorFor) {
  std::lock_guard<std::mutex> guard(faults().mutex);
  faults().writeErrorFor = std::move(errorFor);
  faults().cutShort.clear();
}

void FileFaults::beforeEachNaming(std::function<void(const std::string& to)> watch) {
  std::lock_guard<std::mutex> guard(faults().mutex);
  faults().beforeNaming = std::move(watch);
}

void FileFaults::failWrites(const std::string& part, int error) {
  std::lock_guard<std::mutex> guard(faults().mutex);
  faults().writePart = part;
  faults().writeError = error;
}

void FileFaults::failMovesInto(const std::string& part, int error) {
  std::lock_guard<std::mutex> guard(faults().mutex);
  faults().movePart = part;
  faults().moveError = error;
}

void FileFaults::failUnlinks(const std::string& part, int error) {
  std::lock_guard<std::mutex> guard(faults().mutex);
  faults().unlinkPart = part;
  faults().unlinkError = error;
}

void FileFaults::beforeEachNameChange(std::function<void()> before) {
  std::lock_guard<std::mutex> guard(faults().mutex);
  faults().beforeNameChange = std::move(before);
}

std::vector<std::string> FileFaults::syncCalls() const {
  std::lock_guard<std::mutex> guard(faults().mutex);
  // Returns a copy made under the lock, since other threads may still be appending.
  return faults().syncCalls;
}

RefusedUnnamedFiles::RefusedUnnamedFiles(std::function<int(const std::string& dir, UnnamedFileStep step)> errorFor) {
  {
    std::lock_guard<std::mutex> guard(refusals().mutex);
    if (refusals().active) throw std::logic_error("one RefusedUnnamedFiles at a time");
    refusals().active = true;
    refusals().errorFor = std::move(errorFor);
  }
  FileState::forgetRefusals();
}

RefusedUnnamedFiles::~RefusedUnnamedFiles() {
  {
    std::lock_guard<std::mutex> guard(refusals().mutex);
    refusals().active = false;
    refusals().errorFor = nullptr;
  }
  FileState::forgetRefusals();
}

}  // namespace kestrune::fakes

namespace kestrune::fakes {
namespace {
// The error a move or link from `from` or to `to` is to fail with, or 0.
int moveError(const char* from, const char* to) {
  auto& f = faults();
  std::lock_guard<std::mutex> guard(f.mutex);
  if (!f.active || f.movePart.empty()) return 0;
  // Either end counts: with part ".red", both a.tmp to b.red and b.red to b.bak fail.
  const bool hit =
      std::string(from).find(f.movePart) != std::string::npos || std::string(to).find(f.movePart) != std::string::npos;
  return hit ? f.moveError : 0;
}

// The error a RefusedUnnamedFiles puts on a step of an unnamed file whose directory `dir` is, or 0.
int unnamedError(const std::string& dir, UnnamedFileStep step) {
  std::function<int(const std::string&, UnnamedFileStep)> errorFor;
  {
    auto& r = refusals();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (!r.active) return 0;
    errorFor = r.errorFor;
  }
  return errorFor ? errorFor(dir, step) : 0;
}

// Calls the watcher of namings, if any (never from within itself), with the name to be given.
void naming(const char* to) {
  static thread_local bool inside = false;
  if (inside) return;
  std::function<void(const std::string&)> watch;
  {
    auto& f = faults();
    std::lock_guard<std::mutex> guard(f.mutex);
    if (f.active) watch = f.beforeNaming;
  }
  if (!watch) return;
  inside = true;
  watch(to);
  inside = false;
}

// The error failWritesWhere puts on a write of `count` bytes of `buf` to `fd`, or 0 (never for a
// write its own answer makes). May throw what the answer throws.
int writeError(int fd, const void* buf, std::size_t count) {
  static thread_local bool inside = false;
  if (inside) return 0;
  std::function<int(const std::string&, const std::string&)> errorFor;
  {
    auto& f = faults();
    std::lock_guard<std::mutex> guard(f.mutex);
    if (f.active) errorFor = f.writeErrorFor;
  }
  if (!errorFor) return 0;
  struct Inside {
    bool& flag;
    explicit Inside(bool& f) : flag(f) { flag = true; }
    ~Inside() { flag = false; }
  } mark(inside);
  return errorFor(pathOfDescriptor(fd), std::string(static_cast<const char*>(buf), count));
}

// Calls the watcher of name changes, if any (never from within itself).
void nameChange() {
  // Per thread, so file calls made by the watcher pass straight through while other threads still
  // trigger it.
  static thread_local bool inside = false;
  if (inside) return;
  // Copied out and called after the lock is released: the mutex isn't recursive, and a watcher
  // that renames a file or uses FileFaults would deadlock. It must not throw, as the callers are
  // noexcept.
  std::function<void()> before;
  {
    auto& f = faults();
    std::lock_guard<std::mutex> guard(f.mutex);
    if (f.active) before = f.beforeNameChange;
  }
  if (!before) return;
  inside = true;
  before();
  inside = false;
}
}  // namespace
}  // namespace kestrune::fakes

using kestrune::fakes::faults;
using kestrune::fakes::moveError;
using kestrune::fakes::nameChange;
using kestrune::fakes::naming;
using kestrune::fakes::pathOfDescriptor;
using kestrune::fakes::real;
using kestrune::fakes::unnamedError;
using kestrune::fakes::UnnamedFileStep;
using kestrune::fakes::writeError;

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static auto realWrite = real<ssize_t (*)(int, const void*, size_t)>("write");
  int error = 0;
  {
    auto& f = faults();
    std::lock_guard<std::mutex> guard(f.mutex);
    if (f.active && !f.writePart.empty() && pathOfDescriptor(fd).find(f.writePart) != std::string::npos)
      error = f.writeError;
  }
  if (error) {
    errno = error;
    return -1;
  }
  {
    // The call that comes for the rest of a write cut short fails.
    auto& f = faults();
    std::lock_guard<std::mutex> guard(f.mutex);
    if (auto cut = f.cutShort.find(fd); cut != f.cutShort.end()) {
      errno = cut->second;
      f.cutShort.erase(cut);
      return -1;
    }
  }
  if (const int refused = writeError(fd, buf, count)) {
    if (count < 2) {
      errno = refused;
      return -1;
    }
    // Half of the data first.
    {
      auto& f = faults();
      std::lock_guard<std::mutex> guard(f.mutex);
      f.cutShort[fd] = refused;
    }
    return realWrite(fd, buf, count / 2);
  }
  return realWrite(fd, buf, count);
}

extern "C" int unlink(const char* path) noexcept {
  static auto realUnlink = real<int (*)(const char*)>("unlink");
  // Comes before the failure check, so the watcher also runs for an unlink that is then refused.
  nameChange();
  int error = 0;
  {
    auto& f = faults();
    std::lock_guard<std::mutex> guard(f.mutex);
    if (f.active && !f.unlinkPart.empty() && std::string(path).find(f.unlinkPart) != std::string::npos)
      error = f.unlinkError;
  }
  if (error) {
    errno = error;
    return -1;
  }
  return realUnlink(path);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static auto realRename = real<int (*)(const char*, const char*)>("rename");
  nameChange();
  naming(to);
  {
    auto& f = faults();
    std::lock_guard<std::mutex> guard(f.mutex);
    if (f.active) f.syncCalls.push_back(std::string("rename ") + from + " " + to);
  }
  if (const int e = moveError(from, to)) {
    errno = e;
    return -1;
  }
  return realRename(from, to);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept {
  static auto realRenameat2 = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  nameChange();
  naming(to);
  if (const int e = moveError(from, to)) {
    errno = e;
    return -1;
  }
  return realRenameat2(fromDir, from, toDir, to, flags);
}

extern "C" int link(const char* from, const char* to) noexcept {
  static auto realLink = real<int (*)(const char*, const char*)>("link");
  nameChange();
  naming(to);
  if (const int e = moveError(from, to)) {
    errno = e;
    return -1;
  }
  return realLink(from, to);
}

extern "C" int open(const char* path, int flags, ...) {
  static auto realOpen = real<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned int));
    va_end(arguments);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    // The directory as the file functions give it: "." is the working directory's "".
    const std::string dir = std::string(path) == "." ? std::string() : std::string(path);
    if (const int e = unnamedError(dir, UnnamedFileStep::Open)) {
      errno = e;
      return -1;
    }
  }
  return realOpen(path, flags, mode);
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
  static auto realLinkat = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (std::string(from).rfind("/proc/self/fd/", 0) == 0) {
    // An unnamed file named: refused before the call is made or watched, as the system refuses it.
    const std::string target = to;
    const std::size_t slash = target.rfind('/');
    if (const int e =
            unnamedError(slash == std::string::npos ? "" : target.substr(0, slash + 1), UnnamedFileStep::Link)) {
      errno = e;
      return -1;
    }
  }
  nameChange();
  naming(to);
  {
    auto& f = faults();
    std::lock_guard<std::mutex> guard(f.mutex);
    if (f.active) f.syncCalls.push_back(std::string("link ") + from + " " + to);
  }
  if (const int e = moveError(from, to)) {
    errno = e;
    return -1;
  }
  return realLinkat(fromDir, from, toDir, to, flags);
}

extern "C" int fsync(int fd) {
  static auto realFsync = real<int (*)(int)>("fsync");
  {
    auto& f = faults();
    std::lock_guard<std::mutex> guard(f.mutex);
    // Records the resolved path of the descriptor, which is absolute for an ordinary file even
    // where the rename entries are relative.
    if (f.active) f.syncCalls.push_back("fsync " + pathOfDescriptor(fd));
  }
  return realFsync(fd);
}
