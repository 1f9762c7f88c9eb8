#include "platform/processes/ProcessPool.h"

// Starting a process suspends the starting thread until the child has exec'd (a few hundred
// microseconds, however small the program): with many jobs and short battles the thread that waits
// for the runs would spend much of its time there, and the pool would seldom be full. So with more
// than one job the processes are started on a few spawner threads of the pool. start() does only the
// cheap part (the ticket, the words of the command, the program's file, the pipes) and hands the run
// to a spawner; the spawner starts the process, records it with the signal handling
// (platform/Signals.h) and reports the start before it closes its end of the run's output pipe. A run is
// answered only once its start is known, as a failed run (no program, the reason in errorTail) if it
// could not start. With one job the processes are started in start() itself. Everything but the
// spawners runs on the thread that owns the pool.
//
// The wait. The pool keeps one epoll instance. Where the system makes pidfds, it holds the end of every
// run: a pidfd made where the process was started, before the start is reported (so that an end that
// comes first is heard all the same), armed for one report. The run's output pipe is not in it: the
// output is read once the process has ended, when all it wrote is there, so a run wakes the waiting
// thread once (each wake costs the program far more than a read). A run that writes more than its pipe
// holds waits until a look every kFullPipeLookMs reads what is there; from then on its pipe is watched
// as below. Elsewhere the epoll instance has the output pipe of every run, each added once, when
// the run is started, and armed for one report at a time (so that a pipe closed here while a child
// being started elsewhere still holds a copy of it reports nothing more). A pipe is read once per
// report: the report tells that something is there, or, with the writers gone, that a read which
// leaves the pipe empty was the last. A run whose output is done has usually ended; one that has not
// (it closed its output early, or is still on its way out) is waited for through a pidfd, opened only
// then, among the others. A run is done when its process has ended and its output has been read to
// the end of what is there: one whose process has ended while something it started in the background
// still holds its output pipe is found by a look every kEndLookMs at the runs still writing. The error pipes are the
// pool's, kept from run to run with both ends open here (making and closing a pipe costs more than anything else of a
// start), one to a run from its start to its end: each is in the epoll instance for as long as it lives and is read
// whenever it holds something, and what a run left in it is read once it has ended. The caller's wake descriptor is
// armed at each wait. The spawners need not wake the waiting thread: a run's start is reported before its output can be
// done, and the wait looks for the reports at each turn.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/Clock.h"
#include "platform/Descriptors.h"
#include "platform/Signals.h"
#include "platform/files/Files.h"
#include "platform/processes/ProcessRunner.h"
#include "platform/processes/Spawn.h"

namespace kestrune {

namespace {

// The descriptors open in the program now (three where /proc cannot tell).
int openDescriptorCount() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 3;
  int n = 0;
  while (const dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') ++n;
  ::closedir(dir);
  return n - 1;  // the listing's own
}

// /dev/null, opened once for the standard input of every run.
int devNull() {
  static const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return fd;
}

// What a report of the epoll instance is about: the low bits of its data; the rest is the run's
// ticket (the descriptor's number for the caller's wake descriptor).
enum What : int { kOutput = 0, kErrors = 1, kEnd = 2, kWake = 3 };
constexpr std::uint64_t kWhatBits = 2;
constexpr std::uint64_t kWhatMask = (1u << kWhatBits) - 1;

// The most reports taken in at one wait (the others come at the next).
constexpr int kMostEvents = 64;
// One read of a pipe: as much as a pipe holds by default.
constexpr std::size_t kReadBytes = 64 * 1024;

// Whether the system makes pidfds (Linux 5.3 on), asked once.
bool pidfdsWork() {
#ifdef SYS_pidfd_open
  static const bool works = [] {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }();
  return works;
#else
  return false;
#endif
}

// Adds `fd` to the epoll instance (or arms it again there) for one report of `what` of a run.
bool armOnce(int epollFd, int op, int fd, std::uint64_t ticket, What what) {
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.u64 = ticket << kWhatBits | static_cast<std::uint64_t>(what);
  return ::epoll_ctl(epollFd, op, fd, &ev) == 0;
}

// A pidfd of the process `pid` (not reaped yet, so the number is still its own), in the epoll
// instance for one report of its end under `ticket`; -1 where that cannot be done.
int watchedPidfd(int epollFd, pid_t pid, std::uint64_t ticket) {
#ifdef SYS_pidfd_open
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec from the start
  if (fd < 0) return -1;
  if (armOnce(epollFd, EPOLL_CTL_ADD, fd, ticket, kEnd)) return fd;
  ::close(fd);
#else
  (void)epollFd;
  (void)pid;
  (void)ticket;
#endif
  return -1;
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

int ProcessPool::mostRunsForDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<int>::max();
  const long long free = static_cast<long long>(limit.rlim_cur) - openDescriptorCount() - kOwnDescriptors;
  return static_cast<int>(std::clamp<long long>(free / kDescriptorsPerRun, 1, std::numeric_limits<int>::max()));
}

ProcessPool::ProcessPool(int capacity) : capacity_(capacity < 1 ? 1 : capacity), readBuffer_(kReadBytes) {}

ProcessPool::~ProcessPool() {
  cancelAll();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  jobWaiting_.notify_all();
  for (auto& t : spawners_) t.join();
  for (ErrorPipe& p : errorPipes_) {
    closeFd(p.read);
    closeFd(p.write);
  }
  closeFd(epollFd_);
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

  auto failedOn = [&](const char* what) { return failed(std::string(what) + ": " + std::strerror(errno) + "\n"); };
  if (epollFd_ < 0) {
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ < 0) return failedOn("epoll");
  }
  int outPipe[2] = {-1, -1};
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return failedOn("pipe");
  Run run;
  run.ticket = ticket;
  run.program = plan.argv[0];
  run.out.fd = outPipe[0];
  // Where the system tells a process's end through a pidfd, that is what is watched, and the output
  // is read once the process has ended: the run wakes the wait once, where its output pipe would wake
  // it for what is written and again for its end.
  run.outputWatched = !pidfdsWork();
  const char* lacking = "epoll";  // what could not be had, should the watch or the error pipe fail
  if (!run.outputWatched || watch(run.out, ticket, kOutput, false)) run.errorPipe = takeErrorPipe(ticket, lacking);
  if (run.errorPipe < 0) {
    const int e = errno;
    release(run.out);
    ::close(outPipe[1]);
    errno = e;
    return failedOn(lacking);
  }
  Job job;
  job.ticket = ticket;
  // A program found on PATH before is started from its file; one that is gone since is looked for
  // along PATH again.
  job.bare = plan.argv[0].find('/') == std::string::npos;
  job.file = job.bare ? programFile(plan.argv[0]) : plan.argv[0];
  job.outWrite = outPipe[1];
  job.errWrite = errorPipes_[static_cast<std::size_t>(run.errorPipe)].write;
  job.endWatched = !run.outputWatched;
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
    Started s = startJob(job, false);
    if (s.pid > 0 && job.endWatched) s.pidfd = watchedPidfd(epollFd_, s.pid, job.ticket);
    apply(s);
    closeFd(job.outWrite);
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
    auto startWatched = [&] {
      start();
      if (s.pid > 0) signals::watchChild(s.pid, true);  // the run is watched from its start
    };
    if (!onSpawner) {
      signals::HeldWhileStarting held;  // the child's mask is its own (empty)
      startWatched();
      return;
    }
    signals::StartingOffMainThread starting;
    if (starting.ending())
      s.cancelled = true;
    else
      startWatched();
  };
  // The file found on PATH before, then (for a name without a directory) the name looked for along
  // PATH again: a program not found where PATH led before.
  auto tryStart = [&](const char* program, bool searchPath) {
    ChildStart child(program, searchPath, argv.data());
    if (devNull() >= 0)
      child.give(STDIN_FILENO, devNull());
    else
      child.giveDevNull(STDIN_FILENO, O_RDONLY);
    child.give(STDOUT_FILENO, job.outWrite);
    child.give(STDERR_FILENO, job.errWrite);
    guarded([&] {
      const Spawned started = child.start(SpawnAttributes::forRuns());
      s.pid = started.pid;
      s.error = started.error;
    });
  };
  if (!job.file.empty()) {
    tryStart(job.file.c_str(), false);
    s.fileGone = s.pid <= 0 && !s.cancelled && job.bare;
  }
  if (s.pid <= 0 && !s.cancelled && (job.bare || job.file.empty())) tryStart(argv[0], true);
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
    Started s = startJob(job, true);
    lock.lock();
    // The end is watched under the lock that reports the start, so a wait that hears of the end
    // finds the start reported (had the end been watched first, the wait could hear of it, find no
    // start and sleep until its next look).
    if (s.pid > 0 && job.endWatched) s.pidfd = watchedPidfd(epollFd_, s.pid, job.ticket);
    startedRuns_.push_back(s);
    if (--starting_ == 0) allTaken_.notify_all();
    lock.unlock();
    // Only now can the run's output be done: a wait that finds it so finds the start reported.
    closeFd(job.outWrite);
    lock.lock();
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
    if (s.pidfd >= 0) ::close(s.pidfd);
    if (s.pid > 0) {
      ::kill(-s.pid, SIGKILL);
      signals::reapWatched(s.pid);
    }
    return;
  }
  if (s.fileGone) programFiles_.erase(it->program);
  if (s.pid > 0) {
    it->started = true;
    it->pid = s.pid;
    if (s.pidfd >= 0) {
      it->end.fd = s.pidfd;
      it->end.armed = !it->ended;  // (its report may have come already)
    }
    return;
  }
  RunResult r;
  r.ticket = s.ticket;
  r.cancelled = s.cancelled;
  if (!s.cancelled) r.errorTail = cannotStartLine(it->program, s.error);
  release(it->out);
  giveBackErrorPipe(*it);
  runs_.erase(it);
  ready_.push_back(std::move(r));
}

bool ProcessPool::watch(Watched& w, std::uint64_t ticket, int what, bool again) {
  if (!armOnce(epollFd_, again ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, w.fd, ticket, static_cast<What>(what))) return false;
  w.armed = true;
  return true;
}

void ProcessPool::release(Watched& w) {
  if (w.fd < 0) return;
  // A disarmed descriptor reports nothing more, even while a copy of it lives on in a child being
  // started (the epoll instance forgets it only when every copy is closed); an armed one is taken
  // out first.
  if (w.armed) ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, w.fd, nullptr);
  ::close(w.fd);
  w = {};
}

bool ProcessPool::takeOutput(Run& run, std::uint32_t events) {
  if ((events & EPOLLIN) == 0) return false;  // the writers are gone and nothing is left
  // The pipe holds something (only this thread reads it), so the read does not wait.
  const ssize_t n = ::read(run.out.fd, readBuffer_.data(), readBuffer_.size());
  if (n < 0) return errno == EINTR || errno == EAGAIN;  // any other error ends it
  if (n == 0) return false;
  keepOutput(run, static_cast<std::size_t>(n));
  // A read short of the buffer left the pipe empty; with the writers gone nothing more comes.
  return (events & EPOLLHUP) == 0 || static_cast<std::size_t>(n) == readBuffer_.size();
}

std::size_t ProcessPool::takeWhatIsThere(Run& run) {
  int there = 0;
  if (::ioctl(run.out.fd, FIONREAD, &there) != 0) return 0;
  const std::size_t taken = static_cast<std::size_t>(std::max(there, 0));
  // Only this thread reads the pipe: what FIONREAD counted is there to be read at once, and nothing
  // written after it is waited for.
  while (there > 0) {
    const ssize_t n = ::read(run.out.fd, readBuffer_.data(), std::min<std::size_t>(readBuffer_.size(), there));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return taken;
    there -= static_cast<int>(n);
    keepOutput(run, static_cast<std::size_t>(n));
  }
  return taken;
}

void ProcessPool::keepOutput(Run& run, std::size_t n) {
  const std::size_t room = kMostOutputBytes > run.output.size() ? kMostOutputBytes - run.output.size() : 0;
  run.output.append(readBuffer_.data(), std::min(room, n));
}

void ProcessPool::takeLastOutput(Run& run) {
  // All the process wrote is in the pipe now; what it left running may write more, which is not
  // waited for.
  takeWhatIsThere(run);
  release(run.out);
}

int ProcessPool::endLookPeriod() const {
  for (const Run& run : runs_)
    if (run.started && run.out.fd >= 0 && !run.reaped && run.end.fd < 0) return kEndLookMs;
  return kFullPipeLookMs;
}

bool ProcessPool::lookForEndedRuns(int period) {
  const long long now = nowMs();
  if (now < lastEndLook_ + period) return false;
  lastEndLook_ = now;
  bool found = false;
  for (Run& run : runs_) {
    if (!run.started || run.out.fd < 0 || run.reaped) continue;
    // An unwatched pipe may be full: what is there is read, and from then on the pipe is watched.
    if (!run.outputWatched && takeWhatIsThere(run) > 0 && watch(run.out, run.ticket, kOutput, false))
      run.outputWatched = true;
    if (run.end.fd >= 0 || !signals::reapWatchedIfEnded(run.pid)) continue;  // (a watched end is reported)
    run.reaped = true;
    takeLastOutput(run);
    found = true;
  }
  return found;
}

bool ProcessPool::watchEnd(Run& run) {
  run.end.fd = watchedPidfd(epollFd_, run.pid, run.ticket);
  run.end.armed = run.end.fd >= 0;
  return run.end.armed;
}

void ProcessPool::giveUpErrorPipe(ErrorPipe& p) {
  ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, p.read, nullptr);
  closeFd(p.read);
  closeFd(p.write);
  p.owner = 0;
}

int ProcessPool::takeErrorPipe(std::uint64_t ticket, const char*& lacking) {
  std::size_t i = 0;
  for (; i < errorPipes_.size(); ++i) {
    if (errorPipes_[i].owner != 0 || errorPipes_[i].read < 0) continue;
    // A free one is empty, unless something a run left behind still writes to it: then it is given
    // up, so that the writer finds it closed and no run gets what it writes.
    readErrorPipe(i);
    if (errorPipes_[i].read >= 0) break;
  }
  if (i == errorPipes_.size()) {
    // A new one, in the place of one given up if there is such a place.
    i = 0;
    while (i < errorPipes_.size() && errorPipes_[i].read >= 0) ++i;
    int ends[2];
    lacking = "pipe";
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    // The pool's end never waits; the run's end is a plain one (a full pipe holds its writer back).
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    // Watched for as long as it lives, each report for whatever it holds.
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = static_cast<std::uint64_t>(i) << kWhatBits | kErrors;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, ends[0], &ev) != 0) {
      const int e = errno;
      ::close(ends[0]);
      ::close(ends[1]);
      errno = e;
      lacking = "epoll";
      return -1;
    }
    if (i == errorPipes_.size()) errorPipes_.emplace_back();
    errorPipes_[i].read = ends[0];
    errorPipes_[i].write = ends[1];
  }
  errorPipes_[i].owner = ticket;
  return static_cast<int>(i);
}

void ProcessPool::readErrorPipe(std::size_t index) {
  ErrorPipe& p = errorPipes_[index];
  if (p.read < 0) return;
  Run* run = p.owner != 0 ? findRun(p.owner) : nullptr;
  for (;;) {
    const ssize_t n = ::read(p.read, readBuffer_.data(), readBuffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;                   // empty (EAGAIN): all there was has been read
    if (!run) return giveUpErrorPipe(p);  // written to while no run has it: see takeErrorPipe
    run->errors.append(readBuffer_.data(), static_cast<std::size_t>(n));
    if (run->errors.size() > 2 * kErrorTailBytes) run->errors.erase(0, run->errors.size() - kErrorTailBytes);
    if (static_cast<std::size_t>(n) < readBuffer_.size()) return;
  }
}

void ProcessPool::giveBackErrorPipe(Run& run) {
  if (run.errorPipe < 0) return;
  const std::size_t i = static_cast<std::size_t>(run.errorPipe);
  readErrorPipe(i);
  errorPipes_[i].owner = 0;
  run.errorPipe = -1;
}

ProcessPool::Run* ProcessPool::findRun(std::uint64_t ticket) {
  for (auto& r : runs_)
    if (r.ticket == ticket) return &r;
  return nullptr;
}

RunResult ProcessPool::finish(Run& run) {
  release(run.out);
  release(run.end);
  if (!run.reaped) signals::reapWatched(run.pid);
  run.reaped = true;
  // The process has ended: all it wrote is in its error pipe, and what is left there is its last.
  giveBackErrorPipe(run);
  RunResult r;
  r.ticket = run.ticket;
  r.output = std::move(run.output);
  if (run.errors.size() > kErrorTailBytes) run.errors.erase(0, run.errors.size() - kErrorTailBytes);
  r.errorTail = std::move(run.errors);
  return r;
}

std::optional<RunResult> ProcessPool::finishEnded() {
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    Run& run = runs_[i];
    if (!run.started || run.out.fd >= 0) continue;
    // Its output is done: the process is ending. It is answered once it has ended, and the wait
    // goes on for the others meanwhile where that can be done (else finish() waits for it).
    if (!run.reaped) {
      if (run.end.fd >= 0) {
        if (!run.ended) continue;
      } else if (signals::reapWatchedIfEnded(run.pid)) {
        run.reaped = true;
      } else if (watchEnd(run)) {
        continue;
      }
    }
    RunResult r = finish(run);
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(i));
    return r;
  }
  return std::nullopt;
}

std::optional<RunResult> ProcessPool::waitAny(int timeoutMs, int wakeFd) {
  const long long deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
  // The caller's wake descriptor, armed for this wait. Where the epoll instance cannot take it (a
  // regular file, a closed descriptor), the wait polls it beside the epoll instance.
  bool wakeInEpoll = false;
  if (wakeFd >= 0 && epollFd_ >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = static_cast<std::uint64_t>(wakeFd) << kWhatBits | kWake;
    // Armed again if it is there (as the same file: one closed and opened again under the number
    // is not), added if not.
    wakeInEpoll = ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, wakeFd, &ev) == 0 ||
                  (errno == ENOENT && ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd, &ev) == 0);
  }
  bool woken = false;
  for (;;) {
    if (unstarted_ > 0) takeStarted();
    if (!ready_.empty()) {
      RunResult r = std::move(ready_.front());
      ready_.pop_front();
      return r;
    }
    if (std::optional<RunResult> r = finishEnded()) return r;
    const int lookPeriod = endLookPeriod();
    if (lookForEndedRuns(lookPeriod)) continue;
    // A run that ended at the same moment as the wake is answered first; the wake waits for the
    // next look.
    if (woken) return std::nullopt;
    if (runs_.empty() && wakeFd < 0) return std::nullopt;

    const long long now = nowMs();
    int wait = -1;
    if (deadline >= 0) wait = static_cast<int>(std::max(0LL, deadline - now));
    // While runs go on, the wait ends in time for the next look at them.
    if (!runs_.empty()) {
      const int untilLook = static_cast<int>(std::max(0LL, lastEndLook_ + lookPeriod - now));
      if (wait < 0 || untilLook < wait) wait = untilLook;
    }
    epoll_event events[kMostEvents];
    int n;
    if (wakeFd < 0 || wakeInEpoll) {
      n = ::epoll_wait(epollFd_, events, kMostEvents, wait);
    } else {
      pollfd fds[2] = {{epollFd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      n = ::poll(fds, 2, wait);
      if (n > 0) {
        woken = fds[1].revents != 0;
        const int got = fds[0].revents != 0 ? ::epoll_wait(epollFd_, events, kMostEvents, 0) : 0;
        n = std::max(got, 0);
        if (n == 0) continue;
      }
    }
    if (n < 0) {
      if (errno == EINTR) {
        if (deadline >= 0 && nowMs() >= deadline) return std::nullopt;
        continue;
      }
      return std::nullopt;
    }
    if (n == 0) {
      if (deadline >= 0 && nowMs() >= deadline) return std::nullopt;
      continue;  // time for the look at the runs
    }
    for (int k = 0; k < n; ++k) {
      const std::uint64_t data = events[k].data.u64;
      const int what = static_cast<int>(data & kWhatMask);
      const std::uint64_t id = data >> kWhatBits;
      if (what == kWake) {
        // (A report of a wake descriptor of an earlier wait is left: it is disarmed now.)
        if (static_cast<std::uint64_t>(wakeFd) == id) woken = true;
        continue;
      }
      if (what == kErrors) {
        readErrorPipe(static_cast<std::size_t>(id));
        continue;
      }
      Run* run = findRun(id);
      if (!run) continue;
      if (what == kEnd) {
        run->end.armed = false;
        run->ended = true;
        if (run->out.fd >= 0) takeLastOutput(*run);
        continue;
      }
      if (run->out.fd < 0) continue;
      run->out.armed = false;
      // A pipe that cannot be armed again is taken for done.
      if (!takeOutput(*run, events[k].events) || !watch(run->out, id, kOutput, true)) release(run->out);
    }
  }
}

void ProcessPool::cancelAll() {
  ready_.clear();
  if (unstarted_ > 0) {
    {
      // The runs no spawner has taken are dropped; the starts under way are waited for.
      std::unique_lock<std::mutex> lock(mutex_);
      for (auto& job : jobs_) closeFd(job.outWrite);
      jobs_.clear();
      allTaken_.wait(lock, [this] { return starting_ == 0; });
    }
    takeStarted();
    unstarted_ = 0;
    ready_.clear();
    for (auto it = runs_.begin(); it != runs_.end();) {
      if (it->started) {
        ++it;
        continue;
      }
      release(it->out);
      giveBackErrorPipe(*it);
      it = runs_.erase(it);
    }
  }
  if (runs_.empty()) return;
  for (auto& r : runs_) ::kill(-r.pid, SIGTERM);
  // A short grace for the runs to end on SIGTERM, then SIGKILL for what is left.
  const long long deadline = nowMs() + 200;
  for (;;) {
    bool all = true;
    for (Run& r : runs_) {
      if (r.reaped) continue;
      if (signals::reapWatchedIfEnded(r.pid))
        r.reaped = true;
      else
        all = false;
    }
    if (all || nowMs() >= deadline) break;
    timespec pause{0, 2 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  for (Run& r : runs_) {
    ::kill(-r.pid, SIGKILL);  // also what the run started, should it outlive its leader
    if (!r.reaped) signals::reapWatched(r.pid);
    release(r.out);
    release(r.end);
    giveBackErrorPipe(r);
  }
  runs_.clear();
}

}  // namespace kestrune
