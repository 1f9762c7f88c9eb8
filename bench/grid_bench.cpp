// Times the grid screen: the first draw of a full 21x21 grid (441 warrior files) and a redraw from
// the grid cache, and counts the files each opens. The draw after start-up should stay well under
// 50 ms; a redraw from the cache opens no file at all.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/support/Fakes.h"
#include "genome/WarriorFile.h"
#include "platform/files/Files.h"
#include "ui/GridScreen.h"

namespace {
// Atomic because a wrapper below can be entered from more than one thread at once.
std::atomic<long> gOpens{0};

template <class Fn>
Fn nextSymbol(const char* name) {
  // RTLD_NEXT searches the libraries loaded after this program, so the lookup finds the C
  // library's function. A plain lookup by name could return the wrapper itself, which would then
  // call itself without end.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

// Every file or directory the program opens passes through these.
extern "C" {
int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  // Counted before the call, so an attempt that fails, such as opening a missing file, counts too.
  ++gOpens;
  // The static makes the lookup happen once, on the first call; later calls only pay for the count
  // and the jump.
  static auto real = nextSymbol<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  ++gOpens;
  static auto real = nextSymbol<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  ++gOpens;
  static auto real = nextSymbol<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}
DIR* opendir(const char* path) {
  ++gOpens;
  static auto real = nextSymbol<DIR* (*)(const char*)>("opendir");
  return real(path);
}
}

using namespace kestrune;
using Timer = std::chrono::steady_clock;

namespace {

double millisecondsSince(Timer::time_point start) {
  return std::chrono::duration<double, std::milli>(Timer::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty. With
// an even count it returns the upper of the two middle values: for 20 samples that is index 10,
// the 11th smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  fakes::TempDir dir;
  makeDirectory("warcode");
  for (int x = 1; x <= 21; ++x)
    for (int y = 1; y <= 21; ++y) {
      std::vector<std::string> lines;
      writeWarriorHeader(lines, cellCode(x, y) + cellCode(x, y));
      for (int i = 0; i < 25; ++i) lines.push_back("mov.i  $     0,$     1");
      lines.push_back("end");
      writeLinesAtomic(warriorPath(Settings{}, x, y), lines);
    }

  fakes::Harness h;
  auto start = Timer::now();
  // The counter has been running since the program started, so only the difference across the draw
  // is reported.
  long opensBefore = gOpens;
  drawGridScreen(h.app);
  const double first = millisecondsSince(start);
  const long firstOpens = gOpens - opensBefore;

  std::vector<double> fresh;
  for (int i = 0; i < 20; ++i) {
    // Without this reset, each draw after the first could be served from the cache and the median
    // would not show the cost of reading the files.
    h.app.run.gridCacheValid = false;
    start = Timer::now();
    drawGridScreen(h.app);
    fresh.push_back(millisecondsSince(start));
  }

  std::vector<double> cached;
  opensBefore = gOpens;
  // The flag is left alone here, so these draws rely on the cache left by the last draw of the
  // loop above.
  for (int i = 0; i < 200; ++i) {
    start = Timer::now();
    drawGridScreen(h.app);
    cached.push_back(millisecondsSince(start));
  }
  // A total over all 200 redraws, so a single open in any of them shows.
  const long redrawOpens = gOpens - opensBefore;

  const double limit = 50.0;
  std::printf("grid first draw, 441 files:        %8.3f ms (%ld files opened), %.3f of the 50 ms limit\n", first,
              firstOpens, first / limit);
  std::printf("grid draw from the files (median): %8.3f ms, %.3f of the 50 ms limit\n", median(fresh),
              median(fresh) / limit);
  // The floor of 1e-6 ms keeps the division finite if the clock measures a redraw as zero.
  std::printf("grid redraw from cache (median):   %8.3f ms, %.1fx faster than from the files\n", median(cached),
              median(fresh) / std::max(median(cached), 1e-6));
  std::printf("files opened on redraw:            %ld\n", redrawOpens);
  // Only the open count decides the exit status; a draw over the 50 ms limit is printed but still
  // exits with 0.
  return redrawOpens == 0 ? 0 : 1;
}
