#include "evolution/Hall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "base/Settings.h"
#include "base/Text.h"
#include "genome/WarriorFile.h"
#include "genome/WarriorFormat.h"
#include "platform/files/Files.h"
#include "platform/processes/SharedRunPool.h"
#include "simulator/Benchmark.h"

namespace kestrune {

namespace {

constexpr std::size_t kKeyDigits = 16;
constexpr std::size_t kMostNameCharacters = 32;
constexpr std::size_t kCommentWidth = 100;
const std::string kCommentStart = "; Kestrune hall: ";
// The hall's own columns after the ranking's. The table is read by the columns' names: a table of
// an earlier column set (or with columns of a later one) is read and written again in this form.
const std::vector<std::string> kMoreColumns{"iteration", "hill_name", "file"};
// The columns without which a table is no hall's.
const std::vector<std::string> kNeededColumns{"adjusted", "file"};
// The codes of the population at the hall's last look, all of them scored: the next run does not
// score again the warriors that live on.
constexpr const char* kSeenFile = ".seen";
constexpr const char* kLockFile = ".kestrune.lock";
constexpr const char* kStagedDir = ".scoring";
// The key's first digits in a copy's name, more when another member of that name shares them.
constexpr std::size_t kNameKeyDigits = 4;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A name as hallFileName makes them: "<name>-<key>.red".
bool isHallFileName(const std::string& name) {
  // Dash, key and ".red" take 21 characters: in a name of 23 the dash is at index 2, after a
  // two-letter warrior name.
  const std::size_t tail = 1 + kKeyDigits + 4;
  if (name.size() <= tail || name.compare(name.size() - 4, 4, ".red") != 0) return false;
  const std::size_t dash = name.size() - tail;
  if (name[dash] != '-') return false;
  for (std::size_t i = dash + 1; i < name.size() - 4; ++i)
    if (!isHexDigit(name[i])) return false;
  // Building the name again refuses what hallFileName would not produce. A slash would have become
  // '_', so a table row cannot point outside the hall, and load deletes only files of this exact
  // form.
  return hallFileName(name.substr(0, dash), name.substr(dash + 1, kKeyDigits)) == name;
}

// Only for names that passed isHallFileName: a shorter one would make the start position wrap
// around.
std::string keyOfFileName(const std::string& name) { return name.substr(name.size() - 4 - kKeyDigits, kKeyDigits); }

// pMARS reads a line of at most 255 characters and the rest as a line of its own: the rest of a
// longer comment would be read as code (an error, or an instruction more). A copy's comment line
// (a long --author, mask or working directory) is broken into lines of at most this many, each
// a comment.
constexpr std::size_t kLongestCommentLine = 200;

void addCommentLine(std::vector<std::string>& lines, std::string line) {
  while (line.size() > kLongestCommentLine) {
    // At the last blank of the line's second half, else between two characters.
    std::size_t cut = line.rfind(' ', kLongestCommentLine);
    if (cut == std::string::npos || cut < kLongestCommentLine / 2) {
      cut = kLongestCommentLine;
      for (int back = 0; back < 3 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80; ++back) --cut;
    }
    lines.push_back(line.substr(0, cut));
    line = "; " + line.substr(line[cut] == ' ' ? cut + 1 : cut);
  }
  lines.push_back(std::move(line));
}

std::string countText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

bool sameDirectory(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Device and inode are compared, so a symbolic link or another spelling of the path is
  // recognised too. A path that cannot be examined counts as different.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The value of a pMARS option of a command line, or pMARS's default for it.
std::string pmarsOption(const std::string& command, const std::string& flag, int otherwise) {
  return lastPmarsOption(command, flag).value_or(std::to_string(otherwise));
}
// Whether a line of a warrior is one of the header lines the hall's copy gives anew.
bool isReplacedHeaderLine(const std::string& line) {
  for (const char* start : {";redcode", ";name", ";author", ";Kestrune Warrior"}) {
    const std::size_t n = std::strlen(start);
    if (line.size() >= n && equalsIgnoreCase(line.substr(0, n), start)) return true;
  }
  return false;
}

// The column names of a table's first line.
std::vector<std::string> tableHeader(const std::string& text) {
  const std::vector<std::string> lines = splitLines(text);
  return lines.empty() ? std::vector<std::string>{} : csvRecordFields(lines.front());
}

std::string workingDirectory() {
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return ".";
  return buf.data();
}

}  // namespace

std::string hallKey(const std::string& warriorText) {
  const std::optional<std::vector<std::string>> lines = instructionLinesOfText(warriorText);
  const std::uint64_t h =
      lines ? codeHash(*lines) : addToCodeHash(addToCodeHash(kCodeHashStart, "whole file\n"), warriorText);
  char buf[kKeyDigits + 1];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::string hallFileName(const std::string& warriorName, const std::string& key) {
  std::string safe;
  for (char c : warriorName) {
    // Cut names may coincide; the key after the dash still tells the files apart.
    if (safe.size() == kMostNameCharacters) break;
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    safe += plain ? c : '_';
  }
  if (safe.empty()) safe = "warrior";
  return safe + "-" + key + ".red";
}

Hall::Hall(const std::string& dir, int size, const Settings& settings, const std::string& author)
    : dir_(dir),
      size_(std::max(1, size)),
      rounds_(settings.benchmarkRounds),
      mask_(settings.benchmarkMask),
      author_(printable(author)) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  using Kind = HallRefused::Kind;
  if (!(rounds_ > 0))
    throw HallRefused(Kind::Unusable, "kestrune: the hall has no battles to score with: the benchmark rounds are " +
                                          plainNumberText(rounds_));
  opponents_ = benchmarkOpponents(mask_);
  if (opponents_.empty())
    throw HallRefused(Kind::Unusable, "kestrune: the hall has no opponents: no file matches the mask " + mask_);
  struct stat st {};
  if (::stat(dir_.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw HallRefused(Kind::Unusable, "kestrune: the hall " + dir_ + " is not a directory");
  } else {
    try {
      makeDirectory(dir_);
    } catch (const IoError& e) {
      throw HallRefused(Kind::Unusable, "kestrune: cannot make the hall " + dir_ + ": " + e.what());
    }
  }
  if (sameDirectory(dir_, ".") || sameDirectory(dir_, settings.warriorDir))
    throw HallRefused(Kind::BadArgument, "kestrune: the hall cannot be the working directory or " +
                                             settings.warriorDir + "/: give a directory of its own");
  // Looked at before the lock is made there (a refused directory is left without one), and again
  // under it.
  if (outputEntry(path(kHallTable)) == OutputEntry::Missing)
    refuseUsersDirectory();
  else if (std::optional<std::string> text = readOwnFile(path(kHallTable)))
    refuseForeignTable(tableHeader(*text));
  try {
    lock_.emplace(WorkdirLock::acquire(dir_));
  } catch (const WorkdirBusy& e) {
    throw HallRefused(Kind::Busy, "kestrune: another Kestrune keeps its hall in " + dir_ +
                                      (e.holder() != 0 ? " (PID " + std::to_string(e.holder()) + ")" : std::string()));
  } catch (const std::exception& e) {
    throw HallRefused(Kind::Unusable, "kestrune: the hall " + dir_ + " cannot be locked: " + e.what());
  }
  workdir_ = workingDirectory();
  simulatorSettings_ =
      "core size " + plainNumberText(settings.coreSize) + ", cycles " + plainNumberText(settings.maxCycles) +
      ", processes " + plainNumberText(settings.maxProcesses) + ", rounds " + plainNumberText(rounds_) +
      ", max length " + printable(pmarsOption(settings.testPmarsCommand, "-l", kPmarsDefaultLength)) +
      ", min distance " + printable(pmarsOption(settings.testPmarsCommand, "-d", kPmarsDefaultDistance));
  load();
  try {
    write();
  } catch (const IoError& e) {
    throw HallRefused(Kind::Unusable, "kestrune: the hall " + dir_ + " cannot be written: " + e.what());
  }
}

void Hall::refuseUsersDirectory() const {
  // Not a hall yet: nothing of the user's is there to be removed (copies of the user's own, or
  // files that only look like the hall's).
  for (const std::string& name : listDirectory(dir_)) {
    if (name == kLockFile || name == kSeenFile || name == kStagedDir) continue;
    throw HallRefused(HallRefused::Kind::BadArgument, "kestrune: " + dir_ + " is not a hall: it holds " +
                                                          printable(name) + " and no " + kHallTable +
                                                          " (give an empty or a new directory)");
  }
}

void Hall::refuseForeignTable(const std::vector<std::string>& header) const {
  for (const std::string& needed : kNeededColumns)
    if (std::find(header.begin(), header.end(), needed) == header.end())
      throw HallRefused(
          HallRefused::Kind::BadArgument,
          "kestrune: " + path(kHallTable) + " is not a hall's table (its first line has no " + needed + " column)");
}

void Hall::load() {
  using Kind = HallRefused::Kind;
  const std::string table = path(kHallTable);
  std::set<std::string> named;
  if (outputEntry(table) != OutputEntry::Missing) {
    std::optional<std::string> text = readOwnFile(table);
    if (!text) throw HallRefused(Kind::Unusable, "kestrune: cannot read " + table);
    std::vector<std::string> lines = splitLines(*text);
    const std::vector<std::string> header = tableHeader(*text);
    refuseForeignTable(header);
    // The columns by name: the first of a name counts.
    std::map<std::string, std::size_t> columns;
    for (std::size_t i = 0; i < header.size(); ++i) columns.emplace(header[i], i);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> f = csvRecordFields(lines[i]);
      if (f.size() != header.size()) continue;
      auto field = [&](const std::string& name) -> std::optional<std::string> {
        const auto at = columns.find(name);
        if (at == columns.end()) return std::nullopt;
        return f[at->second];
      };
      const std::string file = *field("file");
      if (!isHallFileName(file) || named.count(file)) continue;
      std::optional<RankEntry> entry = rankEntryOfNamedFields(field);
      const std::optional<std::string> iterationField = field("iteration");
      const std::optional<double> iteration = iterationField ? fieldNumber(*iterationField) : 0.0;
      if (!entry || !entry->adjusted || !iteration) continue;
      if (!canOpenForReading(path(file))) continue;  // the table is written again without it
      HallMember m;
      m.entry = std::move(*entry);
      m.iteration = *iteration;
      m.file = file;
      m.key = keyOfFileName(file);
      // A table from before the copies' names were in it: the copy's own name.
      m.hillName = printable(field("hill_name").value_or(""));
      if (m.hillName.empty()) {
        try {
          m.hillName = printable(benchmarkName(path(file)));
        } catch (const std::exception&) {
        }
      }
      m.written = true;
      if (known_.count(m.key)) continue;
      known_.insert(m.key);
      named.insert(m.file);
      members_.push_back(std::move(m));
    }
  } else {
    refuseUsersDirectory();
  }
  if (std::optional<std::string> seen = readOwnFile(path(kSeenFile))) {
    for (const std::string& key : splitLines(*seen))
      if (key.size() == kKeyDigits && std::all_of(key.begin(), key.end(), isHexDigit)) known_.insert(key);
  }
  // What a killed run left: unfinished writes, copies no table names, staged copies.
  removeUnfinishedWrites(dir_);
  for (const std::string& name : listDirectory(dir_))
    if (isHallFileName(name) && !named.count(name)) removeFile(path(name));
  if (!isDirectory(stagedDir())) {
    try {
      makeDirectory(stagedDir());
    } catch (const IoError& e) {
      throw HallRefused(Kind::Unusable, "kestrune: the hall " + dir_ + " cannot be written: " + e.what());
    }
  }
  for (const std::string& name : listDirectory(stagedDir())) removeFile(stagedDir() + "/" + name);
  std::stable_sort(members_.begin(), members_.end(),
                   [](const HallMember& a, const HallMember& b) { return *a.entry.adjusted > *b.entry.adjusted; });
  if (members_.size() > static_cast<std::size_t>(size_)) {
    for (std::size_t i = static_cast<std::size_t>(size_); i < members_.size(); ++i)
      dropped_.push_back(members_[i].file);
    members_.resize(static_cast<std::size_t>(size_));
  }
}

std::string Hall::stagedDir() const { return path(kStagedDir); }

std::optional<double> Hall::bestScore() const {
  if (members_.empty()) return std::nullopt;
  return members_.front().entry.adjusted;
}

std::optional<double> Hall::meanScore() const {
  double sum = 0;
  int scored = 0;
  for (const HallMember& m : members_)
    if (m.entry.adjusted) sum += *m.entry.adjusted, ++scored;
  if (scored == 0) return std::nullopt;
  return sum / scored;
}

std::vector<HallCandidate> Hall::candidates(const Settings& settings, double iteration) {
  std::vector<HallCandidate> found;
  const std::string when = isoUtcTime(std::time(nullptr));
  // What the hall knows from now on: its members and the warriors of the population as it stands
  // (a warrior that lives on is in every look, a copy that keeps a parent's code too), so that what
  // it remembers stays as small as the population however long the evolution runs.
  std::set<std::string> seen;
  for (const HallMember& m : members_) seen.insert(m.key);
  for (RankEntry& e : populationWarriors(settings)) {
    std::optional<std::string> text = readFile(e.warriorPath);
    if (!text) continue;
    std::string key = hallKey(*text);
    if (known_.count(key)) {
      seen.insert(std::move(key));
      continue;
    }
    const std::string staged = stagedDir() + "/" + std::to_string(++staged_) + ".red";
    try {
      writeFileAtomic(staged, *text);
    } catch (const IoError&) {
      continue;  // looked at again next time
    }
    known_.insert(key);
    seen.insert(key);
    HallCandidate c;
    c.entry = std::move(e);
    c.entry.warriorPath = staged;
    c.key = std::move(key);
    c.text = std::move(*text);
    c.iteration = iteration;
    c.foundAt = when;
    found.push_back(std::move(c));
  }
  known_ = std::move(seen);
  return found;
}

std::string Hall::hillNameFor(const std::string& name, const std::string& key) const {
  std::size_t digits = kNameKeyDigits;
  for (;;) {
    const std::string prefix = key.substr(0, digits);
    const std::string hillName = printable(name) + "-" + prefix;
    // Another of the name whose key shares the digits, or a name taken (a table edited by hand).
    bool shared = false;
    for (const HallMember& m : members_)
      if (m.key != key && ((m.entry.name == name && m.key.compare(0, digits, prefix) == 0) || m.hillName == hillName))
        shared = true;
    if (!shared || digits >= key.size()) return hillName;
    ++digits;
  }
}

std::string Hall::copyText(const HallCandidate& c, const std::string& hillName) const {
  const RankEntry& e = c.entry;
  // A hill's header first; pMARS reads from the ";redcode" line on.
  std::vector<std::string> lines{";redcode-94", ";name " + hillName};
  if (!author_.empty()) addCommentLine(lines, ";author " + author_);
  const std::string lineage = e.name.size() >= 2 ? printable(e.name.substr(0, 2)) : printable(e.name);
  lines.push_back(";strategy Evolved by Kestrune: lineage " + lineage + ", found in cell " + e.cellCode +
                  " at iteration " + countText(c.iteration));
  addCommentLine(lines, ";strategy Scored " + plainNumberText(*e.adjusted) + " against the " +
                            std::to_string(opponents_.size()) + " files of " + printable(mask_));
  addCommentLine(lines, "; pMARS settings of the score: " + simulatorSettings_);
  for (std::string& line : splitLines(c.text))
    if (!isReplacedHeaderLine(line)) lines.push_back(std::move(line));
  addCommentLine(lines, kCommentStart + printable("found in cell " + e.cellCode + " of " + workdir_) +
                            " at iteration " + countText(c.iteration) + ", " + c.foundAt);
  lines.push_back(kCommentStart + "adjusted score " + plainNumberText(*e.adjusted) + " (wins " +
                  plainNumberText(e.totals.wins) + ", losses " + plainNumberText(e.totals.losses) + ", ties " +
                  plainNumberText(e.totals.ties) + ") in battles of " + plainNumberText(rounds_) + " rounds against");
  std::string line = kCommentStart + printable("the " + std::to_string(opponents_.size()) + " files of " + mask_ + ":");
  for (const std::string& o : opponents_) {
    const std::string name = printable(o);
    if (line.size() + 1 + name.size() > kCommentWidth && line.size() > kCommentStart.size()) {
      addCommentLine(lines, line);
      line = kCommentStart;
    } else {
      line += ' ';
    }
    line += name;
  }
  addCommentLine(lines, line);
  return joinLines(lines);
}

std::vector<std::string> Hall::tableLines() const {
  std::vector<RankEntry> entries;
  entries.reserve(members_.size());
  for (const HallMember& m : members_) entries.push_back(m.entry);
  return rankCsvLines(entries, kMoreColumns, [this](std::size_t i) {
    return std::vector<std::string>{countText(members_[i].iteration), members_[i].hillName, members_[i].file};
  });
}

void Hall::write() {
  const WriteOptions durable{.durable = true};
  for (HallMember& m : members_) {
    if (m.written) continue;
    writeFileAtomic(path(m.file), m.text, durable);
    m.written = true;
    m.text.clear();
  }
  writeLinesAtomic(path(kHallTable), tableLines(), durable);
  keptOnDisk_ = members_.size();
  bestOnDisk_ = bestScore();
  meanOnDisk_ = meanScore();
  writeLinesAtomic(path(kSeenFile), std::vector<std::string>(known_.begin(), known_.end()));
  while (!dropped_.empty()) {
    removeFile(path(dropped_.back()));
    dropped_.pop_back();
  }
}

std::optional<std::string> Hall::admit(std::vector<HallCandidate> scored) {
  for (HallCandidate& c : scored) {
    removeFile(c.entry.warriorPath);
    if (!c.entry.adjusted) continue;
    HallMember m;
    m.entry = c.entry;
    m.iteration = c.iteration;
    m.file = hallFileName(c.entry.name, c.key);
    m.key = c.key;
    m.hillName = hillNameFor(c.entry.name, c.key);
    m.text = copyText(c, m.hillName);
    members_.push_back(std::move(m));
  }
  // Best first; of equal scores the one found first.
  std::stable_sort(members_.begin(), members_.end(),
                   [](const HallMember& a, const HallMember& b) { return *a.entry.adjusted > *b.entry.adjusted; });
  if (members_.size() > static_cast<std::size_t>(size_)) {
    for (std::size_t i = static_cast<std::size_t>(size_); i < members_.size(); ++i)
      if (members_[i].written) dropped_.push_back(members_[i].file);
    members_.resize(static_cast<std::size_t>(size_));
  }
  try {
    write();
  } catch (const IoError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// Undoes candidates: with the key erased, a later look finds the warrior as new.
void Hall::forget(const std::vector<HallCandidate>& unscored) {
  for (const HallCandidate& c : unscored) {
    removeFile(c.entry.warriorPath);
    known_.erase(c.key);
  }
}

HallRounds::HallRounds(Hall& hall, const Settings& settings, SharedRunPool& pool, std::function<bool()> due,
                       std::function<void(const std::string&)> say)
    : hall_(hall), settings_(settings), pool_(pool), due_(std::move(due)), say_(std::move(say)) {}

// One round at a time: results are gathered first, and due_ is asked only when no round is under
// way.
void HallRounds::tick(const RunState& run) {
  collect();
  if (underWay_ || !due_()) return;
  round_ = hall_.candidates(settings_, run.iteration);
  if (round_.empty()) return;
  const std::size_t perWarrior = hall_.opponents().size();
  outputs_.assign(round_.size(), std::vector<std::string>(perWarrior));
  in_.assign(round_.size(), 0);
  done_ = 0;
  lostBefore_ = pool_.sideLost();
  underWay_ = true;
  for (std::size_t i = 0; i < round_.size(); ++i) {
    std::vector<Command> commands = benchmarkCommands(settings_, round_[i].entry.warriorPath, hall_.opponents());
    // The tag holds both indices: with 12 opponents, warrior 2 against opponent 5 is 29, and
    // collect gets back 29 / 12 = 2 and 29 % 12 = 5. This needs one command for each opponent.
    for (std::size_t o = 0; o < commands.size(); ++o) pool_.queueSide(i * perWarrior + o, std::move(commands[o]));
  }
}

void HallRounds::collect() {
  if (!underWay_ || !pool_.hasSideResults()) return;
  const std::size_t perWarrior = hall_.opponents().size();
  for (auto& [tag, result] : pool_.takeSideResults()) {
    const std::size_t i = tag / perWarrior;
    if (i >= round_.size()) continue;
    // A cancelled run leaves an empty output but still counts as in, so the round can end.
    outputs_[i][tag % perWarrior] = result.cancelled ? std::string() : std::move(result.output);
    if (++in_[i] < perWarrior) continue;
    std::string joined;
    // Joined in the opponents' order, whatever order the runs ended in.
    for (std::string& o : outputs_[i]) joined += o;
    scoreRankEntry(settings_, round_[i].entry, joined);
    ++scored_;
    outputs_[i] = {};
    ++done_;
  }
  if (done_ == round_.size()) {
    underWay_ = false;
    ++rounds_;
    admit(std::move(round_));
    round_.clear();
  }
}

void HallRounds::admit(std::vector<HallCandidate> scored) {
  std::optional<std::string> failed = hall_.admit(std::move(scored));
  if (failed && !failure_ && !quiet_)
    say_("kestrune: the hall " + hall_.dir() + " cannot be written: " + *failed + "; the evolution goes on");
  if (!failed && failure_ && !quiet_) say_("kestrune: the hall " + hall_.dir() + " is written again");
  failure_ = std::move(failed);
}

bool HallRounds::finish(const RunState& run, RunPool& pool, const std::function<bool()>& stop, int wakeFd,
                        bool sayFailure) {
  collect();
  // The warriors of a round under way: scored, or still to be (their runs were ended with the
  // evolution's).
  std::vector<HallCandidate> scored, rest;
  const std::size_t perWarrior = hall_.opponents().size();
  for (std::size_t i = 0; i < round_.size(); ++i)
    (in_[i] == perWarrior ? scored : rest).push_back(std::move(round_[i]));
  round_.clear();
  underWay_ = false;
  bool whole = true;
  if (stop && stop()) {
    whole = false;
  } else {
    std::vector<HallCandidate> fresh = hall_.candidates(settings_, run.iteration);
    std::move(fresh.begin(), fresh.end(), std::back_inserter(rest));
    std::vector<RankEntry> entries;
    for (const HallCandidate& c : rest) entries.push_back(c.entry);
    whole = benchmarkWarriors(settings_, entries, hall_.opponents(), pool, {}, stop, wakeFd);
    if (whole) {
      for (std::size_t i = 0; i < rest.size(); ++i) rest[i].entry = std::move(entries[i]);
      scored_ += rest.size();
      std::move(rest.begin(), rest.end(), std::back_inserter(scored));
      rest.clear();
      ++rounds_;
    }
  }
  hall_.forget(rest);
  quiet_ = !sayFailure;
  // After a write that failed, what the hall holds is written once more even when no round ends
  // here (a stop): it would otherwise wait for a next round that never comes.
  if (!scored.empty() || whole || failure_) admit(std::move(scored));
  return whole;
}

}  // namespace kestrune
