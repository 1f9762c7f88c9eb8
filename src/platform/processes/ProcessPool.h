#pragma once
// The real run pool: every run is a child process started directly (or through /bin/sh when the
// user's command fragments hold shell syntax, as the command runner decides), with its standard
// output on a pipe of its own and its error output on one of the pool's error pipes, both read here.
// With more than one job the processes are started on spawner threads of the pool; everything else
// runs on the thread that owns the pool.
#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/processes/RunPool.h"

namespace kestrune {

class ProcessPool final : public RunPool {
 public:
  // The most output kept of one run: a score line is a few hundred bytes; a simulator gone wrong
  // must not fill the memory.
  static constexpr std::size_t kMostOutputBytes = 1024 * 1024;
  // The most spawner threads, whatever the capacity.
  static constexpr int kMostSpawners = 4;
  // How often the wait looks whether a run whose output is still open has ended.
  static constexpr int kEndLookMs = 10;
  // How often the wait looks into the output pipes it does not watch (those of the runs whose end
  // is watched), for one that a run has filled and waits on.
  static constexpr int kFullPipeLookMs = 100;

  // The descriptors of the pool's own a run may hold at once: its output pipe (both ends until
  // its start is reported), its error pipe (both ends) and a pidfd.
  static constexpr int kDescriptorsPerRun = 5;
  // The descriptors the program keeps beside its runs: its standard ones, the terminal, the lock, the
  // pool's wait, /dev/null, wake pipes, the files it reads and writes meanwhile, the command runner's.
  static constexpr int kOwnDescriptors = 16;
  // How many runs at once the limit on open descriptors (RLIMIT_NOFILE) leaves room for, beside the
  // descriptors open now and the program's own; at least 1.
  static int mostRunsForDescriptors();

  explicit ProcessPool(int capacity);
  ~ProcessPool() override;  // cancels what still runs, then ends the spawners
  ProcessPool(const ProcessPool&) = delete;
  ProcessPool& operator=(const ProcessPool&) = delete;

  int capacity() const override { return capacity_; }
  // Runs waiting for a spawner, being started, running and ended but not yet answered.
  int active() const override { return static_cast<int>(runs_.size() + ready_.size()); }
  std::uint64_t start(const Command& command) override;
  std::optional<RunResult> waitAny(int timeoutMs, int wakeFd = -1) override;
  // Drops the runs no spawner has taken yet, waits for the starts under way, then ends every run.
  void cancelAll() override;

  // The process groups of the runs that have started (as far as waitAny or cancelAll has learnt).
  // (A signal that ends the program reaches them without this: every run is watched from its start,
  // see platform/Signals.h.)
  std::vector<pid_t> processGroups() const;

 private:
  // What a spawner needs to start one run. Until it is taken, the job owns the write end of the
  // run's output pipe (its read end belongs to the run); the error pipe's are the pool's.
  struct Job {
    std::uint64_t ticket = 0;
    std::vector<std::string> argv;
    std::string file;   // the program's file; empty: the program is looked for along PATH
    bool bare = false;  // argv[0] names no directory
    int outWrite = -1;
    int errWrite = -1;
    // The end of the process started is watched (through a pidfd made at its start, in the pool's
    // epoll instance); else its output pipe is.
    bool endWatched = false;
  };
  // How a start went.
  struct Started {
    std::uint64_t ticket = 0;
    pid_t pid = -1;          // -1: nothing started
    int error = 0;           // why nothing started (an errno value; 0 with `cancelled`)
    bool cancelled = false;  // the program is ending: nothing was started
    bool fileGone = false;   // the file found on PATH before could not be started
    int pidfd = -1;          // the watch of its end (Job::endWatched), when it could be made
  };
  // A descriptor in the pool's epoll instance; `armed` while it may still report (each report
  // disarms it until it is armed again).
  struct Watched {
    int fd = -1;
    bool armed = false;
  };
  struct Run {
    std::uint64_t ticket = 0;
    std::string program;   // the first word, for the message when it cannot start
    bool started = false;  // the start is known (and succeeded): pid is in use
    pid_t pid = -1;
    Watched out;                // the output pipe, until it is done
    bool outputWatched = true;  // in the epoll instance; else read once the process has ended
    int errorPipe = -1;         // the error pipe it has (an index of errorPipes_)
    Watched end;                // the pidfd of a run whose end is watched
    bool ended = false;         // the pidfd has told that the process ended
    bool reaped = false;
    std::string output;
    std::string errors;
  };

  // One of the error pipes (see the wait, above); both ends -1 once it has been given up.
  struct ErrorPipe {
    int read = -1;
    int write = -1;
    std::uint64_t owner = 0;  // the ticket of the run that has it; 0: free
  };

  // Starts a job's process on the calling thread and records it with the signal handling (the
  // ending signals held back on the main thread, the start protocol on a spawner). The output pipe's
  // write end stays open: the caller closes it once the start is reported.
  static Started startJob(Job& job, bool onSpawner);
  void spawnerLoop();
  // Starts the spawners, once; false when there are none (then runs are started in start()).
  bool haveSpawners();
  // Takes in the starts the spawners have finished.
  void takeStarted();
  void apply(const Started& s);

  // Adds a descriptor to the epoll instance (or arms it again), for one report.
  bool watch(Watched& w, std::uint64_t ticket, int what, bool again);
  // Closes a watched descriptor (taking it out of the epoll instance first while it may report).
  void release(Watched& w);
  // Reads once what a run's output pipe holds (kMostOutputBytes of it kept), after a report
  // `events`; false when it is done.
  bool takeOutput(Run& run, std::uint32_t events);
  // The error pipe of a run: one no run has, or a new one (-1 with errno and `lacking`, what could
  // not be made, when none can be had).
  int takeErrorPipe(std::uint64_t ticket, const char*& lacking);
  // Reads what an error pipe holds, for the run that has it; one that no run has is given up.
  void readErrorPipe(std::size_t index);
  // Closes an error pipe for good (its place in errorPipes_ is taken by the next new one).
  void giveUpErrorPipe(ErrorPipe& p);
  // The run is done with its error pipe: what is left there is read, and the pipe is free again.
  void giveBackErrorPipe(Run& run);
  // Every `period` ms, the runs whose output is still open are looked at: an unwatched output pipe
  // has what it holds read (and is watched from then on); a run whose end is not watched and whose
  // process has ended (something it left running holds its output pipe) has its output read to the
  // end of what is there, and is done. True when one was found.
  bool lookForEndedRuns(int period);
  // How long after the last look the next one is due: kEndLookMs while a run with open output has
  // no watch of its end, else kFullPipeLookMs.
  int endLookPeriod() const;
  // Reads all that the run's output pipe holds now (kMostOutputBytes of it kept), without waiting;
  // answers how much that was.
  std::size_t takeWhatIsThere(Run& run);
  // Keeps the first `n` bytes of readBuffer_ as the run's output, up to kMostOutputBytes in all.
  void keepOutput(Run& run, std::size_t n);
  // Reads what the output pipe of a run whose process has ended holds, and closes the pipe.
  void takeLastOutput(Run& run);
  // Waits through a pidfd for a run whose output is done; false where that cannot be done.
  bool watchEnd(Run& run);
  // Answers a run that has ended and whose output is done, if there is one.
  std::optional<RunResult> finishEnded();
  RunResult finish(Run& run);
  Run* findRun(std::uint64_t ticket);

  // The file a program name without a '/' names on PATH, looked up once (an exec along PATH tries
  // every directory before it in each child); empty when it is not found.
  const std::string& programFile(const std::string& name);

  int capacity_;
  std::uint64_t lastTicket_ = 0;
  std::unordered_map<std::string, std::string> programFiles_;
  std::vector<Run> runs_;
  std::deque<RunResult> ready_;        // runs that ended at their start (no program, or not startable)
  int unstarted_ = 0;                  // runs handed to the spawners whose start is not known here yet
  std::vector<Started> taken_;         // what takeStarted took in last
  int epollFd_ = -1;                   // made at the first start
  std::vector<ErrorPipe> errorPipes_;  // closed with the pool
  std::vector<char> readBuffer_;       // one read of any pipe
  long long lastEndLook_ = 0;          // when lookForEndedRuns looked last (steady milliseconds)

  // Shared with the spawners (under mutex_).
  std::mutex mutex_;
  std::condition_variable jobWaiting_;  // a job is queued, or the spawners are to end
  std::condition_variable allTaken_;    // no start is under way
  std::deque<Job> jobs_;
  std::vector<Started> startedRuns_;  // reported by the spawners, not yet taken in
  int starting_ = 0;                  // jobs a spawner has taken and not yet reported
  bool ending_ = false;

  bool spawnersTried_ = false;
  std::vector<std::thread> spawners_;
};

}  // namespace kestrune
