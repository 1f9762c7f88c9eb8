#include "platform/ProcessPool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/Files.h"
#include "platform/ProcessRunner.h"
#include "platform/Signals.h"
#include "platform/Spawn.h"

extern char** environ;

namespace kestrune {

namespace {

long long nowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The attributes of every run's start, made once (posix_spawn only reads them): a process group of
// its own, the signals the program handles back at their defaults, nothing blocked.
const posix_spawnattr_t* spawnAttributes() {
  static const posix_spawnattr_t* const attributes = [] {
    static posix_spawnattr_t a;
    ::posix_spawnattr_init(&a);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&a, &defaults);
    ::posix_spawnattr_setsigmask(&a, &none);
    ::posix_spawnattr_setpgroup(&a, 0);
    ::posix_spawnattr_setflags(&a, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    return &a;
  }();
  return attributes;
}

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  posix_spawn_file_actions_t actions;
};

// /dev/null, opened once for the standard input of every run.
int devNull() {
  static const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return fd;
}

}  // namespace

const std::string& ProcessPool::programFile(const std::string& name) {
  auto it = programFiles_.find(name);
  if (it != programFiles_.end()) return it->second;
  std::string found;
  const char* path = std::getenv("PATH");
  // As execvp looks: every directory of PATH in turn (an empty entry is the working directory); the
  // first regular file that may be executed.
  std::string dirs = path ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(start, colon - start);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      // A relative directory of PATH is kept relative, as the exec would take it.
      found = candidate;
      break;
    }
    start = colon + 1;
  }
  return programFiles_.emplace(name, std::move(found)).first->second;
}

ProcessPool::ProcessPool(int capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

ProcessPool::~ProcessPool() {
  cancelAll();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  jobWaiting_.notify_all();
  for (auto& t : spawners_) t.join();
  closeFd(wakeFd_);
}

std::vector<pid_t> ProcessPool::processGroups() const {
  std::vector<pid_t> groups;
  for (const auto& r : runs_)
    if (r.started) groups.push_back(r.pid);
  return groups;
}

bool ProcessPool::haveSpawners() {
  if (spawnersTried_) return !spawners_.empty();
  spawnersTried_ = true;
  if (capacity_ < 2) return false;  // one job: each run is started in start(), as it comes
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  {
    // The spawners take no signal from outside: those are handled on this thread.
    signals::BlockedForNewThreads blocked;
    const int count = std::min(capacity_, kMostSpawners);
    try {
      for (int i = 0; i < count; ++i) spawners_.emplace_back([this] { spawnerLoop(); });
    } catch (const std::system_error&) {
      // As many as the system gives; with none, the runs are started in start().
    }
  }
  if (spawners_.empty()) closeFd(wakeFd_);
  return !spawners_.empty();
}

std::uint64_t ProcessPool::start(const Command& command) {
  const std::uint64_t ticket = ++lastTicket_;
  Command resolved = command;
  resolved.stdoutPath.clear();
  resolved.appendStdout = false;
  for (auto& p : resolved.pieces) {
    if (p.kind != CommandPiece::Kind::Argument) continue;
    p.text = resolvePath(p.text);
    // A file name that begins with "-" would be taken for an option: it is named from "./".
    if (!p.text.empty() && p.text[0] == '-') p.text = "./" + p.text;
  }
  LaunchPlan plan = planLaunch(resolved);
  auto failed = [&](std::string why) {
    RunResult r;
    r.ticket = ticket;
    r.errorTail = std::move(why);
    ready_.push_back(std::move(r));
    return ticket;
  };
  if (plan.argv.empty()) return failed("");

  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return failed(std::string("pipe: ") + std::strerror(errno) + "\n");
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return failed(std::string("pipe: ") + std::strerror(errno) + "\n");
  }
  Job job;
  job.ticket = ticket;
  // A program found on PATH before is started from its file; one that is gone since is looked for
  // along PATH again.
  job.bare = plan.argv[0].find('/') == std::string::npos;
  job.file = job.bare ? programFile(plan.argv[0]) : plan.argv[0];
  job.outRead = outPipe[0];
  job.errRead = errPipe[0];
  job.outWrite = outPipe[1];
  job.errWrite = errPipe[1];
  Run run;
  run.ticket = ticket;
  run.program = plan.argv[0];
  run.outFd = outPipe[0];
  run.errFd = errPipe[0];
  job.argv = std::move(plan.argv);
  runs_.push_back(std::move(run));
  if (haveSpawners()) {
    ++unstarted_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    jobWaiting_.notify_one();
  } else {
    apply(startJob(job, false));
  }
  return ticket;
}

ProcessPool::Started ProcessPool::startJob(Job& job, bool onSpawner) {
  Started s;
  s.ticket = job.ticket;
  std::vector<char*> argv;
  argv.reserve(job.argv.size() + 1);
  for (const auto& w : job.argv) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);

  // A start, and the watch of what it started, as one step that no ending signal cuts in two.
  // Between the start and watchChild: no allocation, no lock (see signals::StartingOffMainThread).
  auto guarded = [&](auto&& start) {
    if (onSpawner) {
      signals::StartingOffMainThread starting;
      if (starting.ending()) {
        s.cancelled = true;
        return;
      }
      start();
      if (s.pid > 0) signals::watchChild(s.pid, true);  // the run is watched from its start
    } else {
      signals::HeldWhileStarting held;  // the child's mask is its own (empty)
      start();
      if (s.pid > 0) signals::watchChild(s.pid, true);
    }
  };
  if (!job.file.empty()) {
    SpawnRequest request;
    request.file = job.file.c_str();
    request.argv = argv.data();
    request.stdinFd = devNull();
    request.stdoutFd = job.outWrite;
    request.stderrFd = job.errWrite;
    guarded([&] {
      const Spawned child = spawnInGroup(request);
      s.pid = child.pid;
      s.pidFd = child.pidFd;
      s.error = child.error;
    });
    s.fileGone = s.pid <= 0 && !s.cancelled && job.bare;
  }
  if (s.pid <= 0 && !s.cancelled && (job.bare || job.file.empty())) {
    // A program not found where PATH led before: looked for along PATH again.
    FileActions files;
    if (devNull() >= 0) ::posix_spawn_file_actions_adddup2(&files.actions, devNull(), STDIN_FILENO);
    else ::posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&files.actions, job.outWrite, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&files.actions, job.errWrite, STDERR_FILENO);
    guarded([&] {
      pid_t pid = -1;
      s.error = ::posix_spawnp(&pid, argv[0], &files.actions, spawnAttributes(), argv.data(), environ);
      if (s.error == 0) s.pid = pid;
    });
  }
  closeFd(job.outWrite);
  closeFd(job.errWrite);
  if (s.pid > 0) {
    ::fcntl(job.outRead, F_SETFL, O_NONBLOCK);
    ::fcntl(job.errRead, F_SETFL, O_NONBLOCK);
#ifdef SYS_pidfd_open
    // Lets the wait see the end of a run whose pipes have closed without blocking in waitpid while
    // the others' output waits. (Close-on-exec from the start.)
    if (s.pidFd < 0) s.pidFd = static_cast<int>(::syscall(SYS_pidfd_open, s.pid, 0));
#endif
  }
  return s;
}

void ProcessPool::spawnerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    jobWaiting_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // the pool is going
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ++starting_;
    lock.unlock();
    const Started s = startJob(job, true);
    lock.lock();
    startedRuns_.push_back(s);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    if (--starting_ == 0) allTaken_.notify_all();
  }
}

void ProcessPool::takeStarted() {
  taken_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken_.swap(startedRuns_);
  }
  unstarted_ -= static_cast<int>(taken_.size());
  for (const auto& s : taken_) apply(s);
}

void ProcessPool::apply(const Started& s) {
  auto it = std::find_if(runs_.begin(), runs_.end(), [&](const Run& r) { return r.ticket == s.ticket; });
  if (it == runs_.end()) {  // not one of the runs (cannot happen): nothing of it is kept
    if (s.pid > 0) {
      ::kill(-s.pid, SIGKILL);
      signals::reapWatched(s.pid);
    }
    if (s.pidFd >= 0) ::close(s.pidFd);
    return;
  }
  if (s.fileGone) programFiles_.erase(it->program);
  if (s.pid > 0) {
    it->started = true;
    it->pid = s.pid;
    it->pidFd = s.pidFd;
    return;
  }
  RunResult r;
  r.ticket = s.ticket;
  r.cancelled = s.cancelled;
  if (!s.cancelled)
    r.errorTail = it->program +
                  (s.error == ENOENT ? std::string(": not found") : ": " + std::string(std::strerror(s.error))) + "\n";
  closeFd(it->outFd);
  closeFd(it->errFd);
  runs_.erase(it);
  ready_.push_back(std::move(r));
}

bool ProcessPool::drain(int fd, std::string& into, std::size_t keepHead, std::size_t keepTail) {
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (keepHead > 0) {
        std::size_t room = keepHead > into.size() ? keepHead - into.size() : 0;
        into.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
      } else {
        into.append(buf, static_cast<std::size_t>(n));
        if (into.size() > 2 * keepTail) into.erase(0, into.size() - keepTail);
      }
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;  // nothing more for now; any other error ends it
  }
}

RunResult ProcessPool::finish(Run& run) {
  closeFd(run.outFd);
  closeFd(run.errFd);
  closeFd(run.pidFd);
  if (!run.reaped) signals::reapWatched(run.pid);
  run.reaped = true;
  RunResult r;
  r.ticket = run.ticket;
  r.output = std::move(run.output);
  if (run.errors.size() > kErrorTailBytes) run.errors.erase(0, run.errors.size() - kErrorTailBytes);
  r.errorTail = std::move(run.errors);
  return r;
}

std::optional<RunResult> ProcessPool::waitAny(int timeoutMs, int wakeFd) {
  const long long deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
  for (;;) {
    if (unstarted_ > 0) takeStarted();
    if (!ready_.empty()) {
      RunResult r = std::move(ready_.front());
      ready_.pop_front();
      return r;
    }
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      Run& run = runs_[i];
      if (run.started && run.outFd < 0 && run.errFd < 0) {
        // Both pipes are closed: the process is ending. Where it can be watched, it is answered
        // once it has ended, and the wait goes on for the others meanwhile.
        if (!run.reaped && run.pidFd >= 0) {
          if (!signals::reapWatchedIfEnded(run.pid)) continue;
          run.reaped = true;
        }
        RunResult r = finish(run);
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(i));
        return r;
      }
    }
    if (runs_.empty() && wakeFd < 0) return std::nullopt;

    // The pipes of the runs that have started (a run is read once its start is known here).
    std::vector<pollfd> fds;
    std::vector<std::pair<std::size_t, bool>> owner;  // run index, error pipe
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (!runs_[i].started) continue;
      if (runs_[i].outFd >= 0) {
        fds.push_back({runs_[i].outFd, POLLIN, 0});
        owner.emplace_back(i, false);
      }
      if (runs_[i].errFd >= 0) {
        fds.push_back({runs_[i].errFd, POLLIN, 0});
        owner.emplace_back(i, true);
      }
    }
    // Runs whose pipes have closed are waited for through their pidfd.
    for (const auto& r : runs_)
      if (r.started && r.outFd < 0 && r.errFd < 0 && r.pidFd >= 0) fds.push_back({r.pidFd, POLLIN, 0});
    // The spawners' news of the starts still to come.
    const std::size_t startsAt = fds.size();
    if (unstarted_ > 0) fds.push_back({wakeFd_, POLLIN, 0});
    if (wakeFd >= 0) fds.push_back({wakeFd, POLLIN, 0});
    int wait = -1;
    if (deadline >= 0) wait = static_cast<int>(std::max(0LL, deadline - nowMs()));
    int n = ::poll(fds.data(), fds.size(), wait);
    if (n < 0) {
      if (errno == EINTR) {
        if (deadline >= 0 && nowMs() >= deadline) return std::nullopt;
        continue;
      }
      return std::nullopt;
    }
    if (n == 0) return std::nullopt;
    for (std::size_t k = 0; k < owner.size(); ++k) {
      if (fds[k].revents == 0) continue;
      Run& run = runs_[owner[k].first];
      if (owner[k].second) {
        if (!drain(run.errFd, run.errors, 0, kErrorTailBytes)) closeFd(run.errFd);
      } else {
        if (!drain(run.outFd, run.output, kMostOutputBytes, 0)) closeFd(run.outFd);
      }
    }
    if (unstarted_ > 0 && fds[startsAt].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] ssize_t got = ::read(wakeFd_, &count, sizeof count);
      takeStarted();
    }
    if (wakeFd >= 0 && fds.back().revents != 0) {
      // A run that ended at the same moment is answered first; the key waits for the next look.
      bool anyEnded = !ready_.empty();
      for (auto& r : runs_) {
        if (anyEnded || !r.started || r.outFd >= 0 || r.errFd >= 0) continue;
        if (!r.reaped && r.pidFd >= 0 && signals::reapWatchedIfEnded(r.pid)) r.reaped = true;
        anyEnded = r.reaped || r.pidFd < 0;
      }
      if (!anyEnded) return std::nullopt;
    }
  }
}

void ProcessPool::cancelAll() {
  ready_.clear();
  if (unstarted_ > 0) {
    {
      // The runs no spawner has taken are dropped; the starts under way are waited for.
      std::unique_lock<std::mutex> lock(mutex_);
      for (auto& job : jobs_) {
        closeFd(job.outWrite);
        closeFd(job.errWrite);
      }
      jobs_.clear();
      allTaken_.wait(lock, [this] { return starting_ == 0; });
    }
    takeStarted();
    unstarted_ = 0;
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t got = ::read(wakeFd_, &count, sizeof count);
    ready_.clear();
    for (auto it = runs_.begin(); it != runs_.end();) {
      if (it->started) {
        ++it;
        continue;
      }
      closeFd(it->outFd);
      closeFd(it->errFd);
      it = runs_.erase(it);
    }
  }
  if (runs_.empty()) return;
  for (auto& r : runs_) ::kill(-r.pid, SIGTERM);
  // A short grace for the runs to end on SIGTERM, then SIGKILL for what is left.
  const long long deadline = nowMs() + 200;
  std::vector<bool> reaped(runs_.size(), false);
  for (std::size_t i = 0; i < runs_.size(); ++i) reaped[i] = runs_[i].reaped;
  for (;;) {
    bool all = true;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (reaped[i]) continue;
      if (signals::reapWatchedIfEnded(runs_[i].pid)) reaped[i] = true;
      else all = false;
    }
    if (all || nowMs() >= deadline) break;
    timespec pause{0, 2 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    ::kill(-runs_[i].pid, SIGKILL);  // also what the run started, should it outlive its leader
    if (!reaped[i]) signals::reapWatched(runs_[i].pid);
    closeFd(runs_[i].outFd);
    closeFd(runs_[i].errFd);
    closeFd(runs_[i].pidFd);
  }
  runs_.clear();
}

}  // namespace kestrune
