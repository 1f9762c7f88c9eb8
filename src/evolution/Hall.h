#pragma once
// The hall of the strongest: the best warriors an evolution has brought forth, kept in a directory
// of their own across runs. From time to time, and at the end, the warriors of the population that
// the hall has not scored yet (known by their code, so a warrior that lives long is scored once) are
// benchmarked as `kestrune rank` benchmarks them, on the evolution's own pool, among its battles.
// The best `size` ever seen stay in the directory, each as a copy of the warrior ready for a hill
// (";redcode-94", a ";name" no other copy in the hall has, ";author", ";strategy" lines saying its
// lineage and origin, and the pMARS settings it was scored under) followed by comment lines that say
// where and when it was found and what it scored against which opponents, with the table `hall.csv`
// (the ranking's columns, then the iteration it was found at, its name in the copy and its file),
// read by its columns' names. The same warrior is never in the hall twice. The hall never touches
// the population: the evolution goes the same way with or without it.
//
// A directory without a table is taken for a hall only while it holds nothing but the hall's own
// names: the hall removes only what it wrote.
//
// Its files are written whole under their names: the warriors' copies first, then the table, then
// the copies that fell out of it are removed, so that a kill at any moment leaves a table whose files
// are all there; copies that no table names (a kill before the table was written, or before a
// removal) are removed when the hall is opened again. With the table goes `.seen`, the codes of the
// population at the last look, all scored by then: a warrior that lives on into the next run is not
// scored again.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "evolution/Engine.h"
#include "platform/files/WorkdirLock.h"
#include "simulator/Ranking.h"

namespace kestrune {

struct RunState;
struct Settings;
class SharedRunPool;

inline constexpr const char* kHallTable = "hall.csv";
inline constexpr int kDefaultHallSize = 20;
inline constexpr double kDefaultHallSeconds = 600;

// The hall cannot be used: `what()` is the one line to show.
class HallRefused : public std::runtime_error {
 public:
  enum class Kind {
    BadArgument,  // not a hall: the working directory itself, the warriors' directory, another table
    Unusable,     // cannot be made, read or written; no opponents to score against
    Busy          // another Kestrune keeps its hall there
  };
  HallRefused(Kind kind, const std::string& what) : std::runtime_error(what), kind(kind) {}
  Kind kind;
};

struct HallMember {
  RankEntry entry;       // the cell it was found in, its name, scores and lines (its path: where found)
  double iteration = 0;  // the count of iterations when it was found
  std::string hillName;  // the name its copy gives it: the warrior's name and the key's first digits
  std::string file;      // its file name in the hall's directory
  std::string key;       // what the hall knows it by: 16 hex digits from its code
  std::string text;      // the copy's content, until it is written
  bool written = false;
};

// A warrior of the population as it stood when the hall looked: its copy is what is benchmarked.
struct HallCandidate {
  RankEntry entry;  // warriorPath: its copy among the hall's staged files
  std::string key;
  std::string text;  // the warrior file's content as it was read
  double iteration = 0;
  std::string foundAt;  // UTC, ISO 8601
};

// What the hall knows a warrior file's text by: the FNV-1a hash of its instruction lines (of the
// whole text for a file that is not a complete warrior), as 16 hex digits.
std::string hallKey(const std::string& warriorText);

// The hall's file name of a warrior: its name with every character but letters, digits and '_'
// made '_' (at most 32 of them; "warrior" when there are none), a '-', its key and ".red". Never a
// path, never starting with a dot or a dash.
std::string hallFileName(const std::string& warriorName, const std::string& key);

class Hall {
 public:
  // Opens the hall in `dir`, making the directory when it is missing (not its parents): takes its
  // lock, reads its table, removes what a killed run left, and writes the table to find out that it
  // can be. `settings`: the benchmark's (mask, rounds, the simulator's settings) and the warriors'
  // directory. `author`: the copies' ";author" (none when empty). Throws HallRefused.
  Hall(const std::string& dir, int size, const Settings& settings, const std::string& author = {});

  const std::string& dir() const { return dir_; }
  int size() const { return size_; }
  const std::vector<std::string>& opponents() const { return opponents_; }
  // Best first.
  const std::vector<HallMember>& members() const { return members_; }
  // The best adjusted score in the hall; nothing while it is empty.
  std::optional<double> bestScore() const;
  // The mean adjusted score of the members that have one; nothing while none has.
  std::optional<double> meanScore() const;
  // What the table on disk holds: as written last (the members in memory may be more, or better,
  // after a write that failed).
  std::size_t keptOnDisk() const { return keptOnDisk_; }
  std::optional<double> bestOnDisk() const { return bestOnDisk_; }
  std::optional<double> meanOnDisk() const { return meanOnDisk_; }
  // The warriors the hall knows: its own and those of the population at its last look.
  std::size_t known() const { return known_.size(); }

  // The warriors of the population in the working directory that the hall does not know yet, each
  // copied among the staged files for its benchmark (from now on the hall knows them, as long as
  // they stay in the population). `iteration`: the count to record. A warrior whose copy cannot be
  // made is left for the next look.
  std::vector<HallCandidate> candidates(const Settings& settings, double iteration);

  // Takes in the scored candidates (those without scores are dropped), keeps the best `size`, writes
  // what changed and removes the staged copies. Answers the reason when the files could not all be
  // written (the hall in memory is whole; the next admit writes again).
  std::optional<std::string> admit(std::vector<HallCandidate> scored);
  // Removes the staged copies of candidates that will not be scored; they are forgotten, so the next
  // look takes them again.
  void forget(const std::vector<HallCandidate>& unscored);

  // The lines of the table as written.
  std::vector<std::string> tableLines() const;

 private:
  void load();
  // Throws HallRefused when the directory, which holds no table, holds anything but the hall's own.
  void refuseUsersDirectory() const;
  // Throws HallRefused when a table's first line lacks a column no hall's table is without.
  void refuseForeignTable(const std::vector<std::string>& header) const;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string copyText(const HallCandidate& c, const std::string& hillName) const;
  std::string stagedDir() const;
  std::string hillNameFor(const std::string& name, const std::string& key) const;
  void write();

  std::string dir_;
  int size_;
  float rounds_;
  std::string mask_;
  std::string workdir_;
  std::string author_;
  std::string simulatorSettings_;  // the pMARS settings of the scores, as a comment says them
  std::vector<std::string> opponents_;
  std::optional<WorkdirLock> lock_;
  std::vector<HallMember> members_;
  std::vector<std::string> dropped_;  // files of members that fell out, still to be removed
  std::set<std::string> known_;
  std::uint64_t staged_ = 0;
  std::size_t keptOnDisk_ = 0;
  std::optional<double> bestOnDisk_;
  std::optional<double> meanOnDisk_;
};

// Scores the hall's candidates while the evolution runs: `tick` is called often (a listener's
// status and waits); when `due` answers true and no round is under way it takes the population's
// new warriors and queues their benchmark runs as side work of the shared pool; as their results
// come in each warrior is scored, and once all are the hall takes them in. `say` gets a line for the
// user (a hall that cannot be written).
class HallRounds {
 public:
  HallRounds(Hall& hall, const Settings& settings, SharedRunPool& pool, std::function<bool()> due,
             std::function<void(const std::string&)> say);

  void tick(const RunState& run);
  // The round at the end, on the whole pool (nothing else runs there now): what a round under way
  // had still to score and the population's new warriors. False when `stop` ended it (nothing is
  // then taken in but the scored warriors of a round under way; a hall whose last write failed is
  // written again all the same). `sayFailure`: a write that fails is said as in a round while the
  // evolution runs; otherwise only failure() tells it, for the caller to say with the end.
  bool finish(const RunState& run, RunPool& pool, const std::function<bool()>& stop, int wakeFd,
              bool sayFailure = true);

  int rounds() const { return rounds_; }
  // Why the hall's last write failed; nothing when it succeeded (or there was none).
  const std::optional<std::string>& failure() const { return failure_; }
  std::uint64_t scored() const { return scored_; }

 private:
  void collect();
  void close();
  void admit(std::vector<HallCandidate> scored);

  Hall& hall_;
  const Settings& settings_;
  SharedRunPool& pool_;
  std::function<bool()> due_;
  std::function<void(const std::string&)> say_;
  // The round under way: its candidates, each one's outputs by opponent and how many are in.
  std::vector<HallCandidate> round_;
  std::vector<std::vector<std::string>> outputs_;
  std::vector<std::size_t> in_;
  std::size_t done_ = 0;
  bool underWay_ = false;
  std::uint64_t lostBefore_ = 0;
  int rounds_ = 0;
  std::uint64_t scored_ = 0;
  std::optional<std::string> failure_;  // the last write failed (said once until one succeeds)
  bool quiet_ = false;                  // failures are not said
};

// A listener that lets the hall's rounds go on while the evolution runs: it ticks them at every
// iteration. (While a round holds every place of the pool, with one job, the evolution waits and
// the round's runs go on in its waits; the round is taken in at the next iteration.)
class HallListener final : public EngineListener {
 public:
  explicit HallListener(HallRounds& rounds) : rounds_(rounds) {}
  void status(const RunState& run) override { rounds_.tick(run); }

 private:
  HallRounds& rounds_;
};

}  // namespace kestrune
