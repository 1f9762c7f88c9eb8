#pragma once
// What the test process holds: its open descriptors and its living children, for tests that check
// that nothing is left behind; and shell text for children that wait for the test.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::processes {

// Shell text that waits until the file appears in the working directory, or (should the test never
// make it) until about `seconds` have passed. A child that waits for the test this way goes on until
// the test says, however slowly the machine runs.
inline std::string untilFile(const std::string& file, int seconds = 60) {
  return "i=0; while [ ! -e " + file + " ] && [ $i -lt " + std::to_string(seconds * 100) +
         " ]; do sleep 0.01; i=$((i+1)); done; ";
}

// The number of descriptors open in this process.
inline int openDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    --n;  // the directory's own
  }
  return n;
}

// The living (not yet ended) children of this process, by process number.
inline std::vector<pid_t> livingChildren() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  DIR* d = ::opendir("/proc");
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Read with plain system calls: a process that ends meanwhile makes the read fail (ESRCH),
    // which a stream would throw for.
    std::string stat;
    const int fd = ::open(("/proc/" + name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) continue;
    stat.assign(buf, static_cast<std::size_t>(n));
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == self && state != 'Z' && state != 'X') found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  ::closedir(d);
  return found;
}

// Reaps the children that have ended and waits (up to about 15 s, far beyond what a loaded machine
// takes to end a child that was killed, and short of the 30 s the tests' children sleep) until no
// child is left running: answers the ones that are. With PR_SET_CHILD_SUBREAPER the processes the children
// left behind count too. Call only when nothing in the test waits for its own children.
inline std::vector<pid_t> childrenLeftRunning() {
  std::vector<pid_t> left;
  for (int i = 0; i < 1500; ++i) {
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
    left = livingChildren();
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return left;
}

}  // namespace kestrune::processes
