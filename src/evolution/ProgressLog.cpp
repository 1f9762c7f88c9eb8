/*
 * Writes and reads the CSV progress log, with one column table behind both directions. A layout
 * maps the fields of a given header to entries of that table, and rows are built and parsed
 * through it rather than by fixed position. Opening a log checks or writes its header, takes over
 * the header's layout and trims an unfinished last line before a row is appended. The recorder
 * needs start before its ticks; each row then refreshes the tally, gathers the figures and hands
 * them to the log file, whose write failures are reported without stopping the run.
 */
#include "evolution/ProgressLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "base/Failures.h"
#include "base/Settings.h"
#include "base/Text.h"
#include "evolution/PopulationTally.h"
#include "platform/files/Files.h"
#include "simulator/Ranking.h"

namespace kestrune {

namespace {

// Nothing becomes an empty field, which optionalField turns back into nothing, so a missing value
// is not mistaken for 0.
std::string optionalText(const std::optional<double>& v, int decimals) {
  return v ? fixedText(*v, decimals) : std::string();
}

std::string optionalNumberText(const std::optional<double>& v) { return v ? plainNumberText(*v) : std::string(); }

std::string optionalCountText(const std::optional<int>& v) { return v ? std::to_string(*v) : std::string(); }

// A number field.
bool numberField(const std::string& text, double& out) {
  const std::optional<double> v = fieldNumber(text);
  if (v) out = *v;
  return v.has_value();
}

// An empty field is nothing; anything else must be a number.
bool optionalField(const std::string& text, std::optional<double>& out) {
  if (text.empty()) {
    out.reset();
    return true;
  }
  // A failed parse leaves out empty as well, so only the answer false tells bad text from an empty
  // field.
  out = fieldNumber(text);
  return out.has_value();
}

template <class T>
bool countField(const std::string& text, T& out) {
  std::optional<double> v = fieldNumber(text);
  // A count is whole, and one the row can hold (2^53 at most: every whole number below is exact).
  if (!v || *v < 0 || *v != std::floor(*v) || *v > 9007199254740992.0 ||
      *v > static_cast<double>(std::numeric_limits<T>::max()))
    return false;
  out = static_cast<T>(*v);
  return true;
}

template <class T>
bool optionalCountField(const std::string& text, std::optional<T>& out) {
  if (text.empty()) {
    out.reset();
    return true;
  }
  // emplace gives countField a value to fill. After a refusal it holds 0, but parseProgressRow
  // then drops the whole row.
  return countField(text, out.emplace());
}

// A text field: a row stays one line, so control characters are '?'.
std::string oneLine(std::string text) {
  // Where char is signed, bytes from 0x80 up would be negative and pass for control characters;
  // the cast keeps them, and with them UTF-8 letters, as they are.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

// The columns in their order. A new column is one entry here (and its line in the README); the
// required ones are those of the first logs, so every log has them.
constexpr ProgressColumn kColumns[] = {
    {"time", "UTC, ISO 8601 (`2026-12-26T00:13:31Z`)", true, [](const ProgressRow& r) { return r.time; },
     [](ProgressRow& r, const std::string& f) {
       // Only the shape is checked: 20 characters, T at index 10 and Z at the end. The field is
       // stored before the check, as parseProgressRow throws a refused row away.
       r.time = f;
       return f.size() == 20 && f[10] == 'T' && f.back() == 'Z';
     }},
    {"seconds", "seconds since this run started (0 in the row a run begins with)", true,
     [](const ProgressRow& r) { return fixedText(r.seconds, 1); },
     [](ProgressRow& r, const std::string& f) { return numberField(f, r.seconds); }},
    {"iteration", "the iteration counter, as `warcode/kestrune.dat` keeps it", true,
     [](const ProgressRow& r) { return plainNumberText(r.iteration); },
     [](ProgressRow& r, const std::string& f) { return numberField(f, r.iteration); }},
    {"survival_score", "the survival score, as `warcode/kestrune.dat` keeps it", true,
     [](const ProgressRow& r) { return plainNumberText(r.survivalScore); },
     [](ProgressRow& r, const std::string& f) { return numberField(f, r.survivalScore); }},
    {"warriors", "the warriors in the grid", true, [](const ProgressRow& r) { return std::to_string(r.warriors); },
     [](ProgressRow& r, const std::string& f) { return countField(f, r.warriors); }},
    {"births", "births since this run started", true, [](const ProgressRow& r) { return std::to_string(r.births); },
     [](ProgressRow& r, const std::string& f) { return countField(f, r.births); }},
    {"removals", "removals since this run started", true,
     [](const ProgressRow& r) { return std::to_string(r.removals); },
     [](ProgressRow& r, const std::string& f) { return countField(f, r.removals); }},
    {"battles", "battles since this run started", true, [](const ProgressRow& r) { return std::to_string(r.battles); },
     [](ProgressRow& r, const std::string& f) { return countField(f, r.battles); }},
    {"battles_per_second", "battles a second over the time since the row before", true,
     [](const ProgressRow& r) { return fixedText(r.battlesPerSecond, 1); },
     [](ProgressRow& r, const std::string& f) { return numberField(f, r.battlesPerSecond); }},
    {"mean_lines", "the mean number of instruction lines of the warriors", true,
     [](const ProgressRow& r) { return optionalText(r.meanInstructionLines, 2); },
     [](ProgressRow& r, const std::string& f) { return optionalField(f, r.meanInstructionLines); }},
    {"lineages", "distinct lineage codes (the first two letters of the names)", true,
     [](const ProgressRow& r) { return std::to_string(r.lineages); },
     [](ProgressRow& r, const std::string& f) { return countField(f, r.lineages); }},
    {"largest_lineage_share", "the warriors of the most common lineage over all warriors (0 to 1)", true,
     [](const ProgressRow& r) { return optionalText(r.largestLineageShare, 3); },
     [](ProgressRow& r, const std::string& f) { return optionalField(f, r.largestLineageShare); }},
    {"best_hall_score", "the best score of the hall of the strongest so far; empty without a hall", true,
     [](const ProgressRow& r) { return optionalNumberText(r.bestHallScore); },
     [](ProgressRow& r, const std::string& f) { return optionalField(f, r.bestHallScore); }},
    {"distinct_codes", "the warriors of distinct code (instruction lines), twins counted once", false,
     [](const ProgressRow& r) { return optionalCountText(r.distinctCodes); },
     [](ProgressRow& r, const std::string& f) { return optionalCountField(f, r.distinctCodes); }},
    {"mean_hall_score", "the mean score of the hall's warriors; empty without a hall or while it is empty", false,
     [](const ProgressRow& r) { return optionalText(r.meanHallScore, 2); },
     [](ProgressRow& r, const std::string& f) { return optionalField(f, r.meanHallScore); }},
    {"hall_opponents", "the number of opponent files the hall's scores are taken against; empty without a hall", false,
     [](const ProgressRow& r) { return optionalCountText(r.hallOpponents); },
     [](ProgressRow& r, const std::string& f) { return optionalCountField(f, r.hallOpponents); }},
    {"hall_mask", "the mask of those opponent files", false, [](const ProgressRow& r) { return oneLine(r.hallMask); },
     [](ProgressRow& r, const std::string& f) {
       // Any text is accepted here, so this column cannot make a row unreadable; control
       // characters are replaced as they are on writing.
       r.hallMask = oneLine(f);
       return true;
     }},
    {"hall_rounds", "the rounds of each of the hall's battles", false,
     [](const ProgressRow& r) { return optionalNumberText(r.hallRounds); },
     [](ProgressRow& r, const std::string& f) { return optionalField(f, r.hallRounds); }},
};

// Lines are written with \r\n but the constructor cuts the header at \n, so a \r can be left over.
// It would otherwise become part of the last column's name, which would then match no entry.
std::string withoutLineEnd(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string cannotWrite(const std::string& path, const std::string& why) {
  return "kestrune: cannot write the log " + path + ": " + why;
}

std::string notALog(const std::string& path) {
  return "kestrune: " + path + " is not a progress log of kestrune evolve (its first line is not the log's header)";
}

}  // namespace

// Built on the first call and shared from then on. An index into it is the same index into
// kColumns, which is what the layouts hold.
const std::vector<ProgressColumn>& progressColumns() {
  static const std::vector<ProgressColumn> columns(std::begin(kColumns), std::end(kColumns));
  return columns;
}

const ProgressLayout& currentProgressLayout() {
  // Gives 0, 1, 2 and so on. progressLogHeader walks the table in the same order, and the two have
  // to agree, or the fields of a new log would stand under the wrong names.
  static const ProgressLayout layout = [] {
    ProgressLayout l;
    for (std::size_t i = 0; i < std::size(kColumns); ++i) l.push_back(static_cast<int>(i));
    return l;
  }();
  return layout;
}

const std::string& progressLogHeader() {
  static const std::string header = [] {
    std::string text;
    for (const ProgressColumn& c : kColumns) text += (text.empty() ? "" : ",") + csvField(c.name);
    return text;
  }();
  return header;
}

// Looks each header name up in the table and keeps its index. As time is entry 0 and seconds entry
// 1, a header beginning seconds,note,time gives 1, -1, 0. Columns may therefore stand in any
// order.
std::optional<ProgressLayout> progressLayout(const std::string& headerLine) {
  const std::vector<std::string> names = csvRecordFields(withoutLineEnd(headerLine));
  ProgressLayout layout;
  std::vector<bool> seen(std::size(kColumns), false);
  std::vector<std::string> unknown;
  for (const std::string& name : names) {
    int index = -1;
    for (std::size_t i = 0; i < std::size(kColumns); ++i)
      if (name == kColumns[i].name) index = static_cast<int>(i);
    if (index >= 0) {
      if (seen[static_cast<std::size_t>(index)]) return std::nullopt;
      seen[static_cast<std::size_t>(index)] = true;
    } else {
      // Unknown names all become -1, so a repeat among them has to be found by the name itself.
      if (std::find(unknown.begin(), unknown.end(), name) != unknown.end()) return std::nullopt;
      unknown.push_back(name);
    }
    layout.push_back(index);
  }
  // Optional columns may be absent; their members then keep the defaults of ProgressRow when rows
  // are read.
  for (std::size_t i = 0; i < std::size(kColumns); ++i)
    if (kColumns[i].required && !seen[i]) return std::nullopt;
  return layout;
}

// An unknown column still gets its comma, so the fields stay in step with the header: the layout
// 0, -1, 1 gives the time, an empty field and the seconds.
std::string progressRowText(const ProgressRow& r, const ProgressLayout& layout) {
  std::string text;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (i > 0) text += ',';
    if (layout[i] >= 0) text += csvField(kColumns[static_cast<std::size_t>(layout[i])].write(r));
  }
  return text;
}

std::optional<ProgressRow> parseProgressRow(const std::string& line, const ProgressLayout& layout) {
  const std::vector<std::string> f = csvRecordFields(withoutLineEnd(line));
  // Checked before the loop, which uses the layout's positions to index f and would run past the
  // end of a shorter line.
  if (f.size() != layout.size()) return std::nullopt;
  ProgressRow r;
  // One known field that cannot be read drops the whole row, while the fields of unknown columns
  // are not looked at.
  for (std::size_t i = 0; i < layout.size(); ++i)
    if (layout[i] >= 0 && !kColumns[static_cast<std::size_t>(layout[i])].read(r, f[i])) return std::nullopt;
  return r;
}

std::vector<ProgressRow> readProgressRows(const std::string& path, const std::string& text, int* skipped) {
  // An empty file is a log to be, as a run takes it (it writes the header first): no rows yet.
  if (text.empty()) return {};
  // The first line has to be the header, and its layout governs the lines after it. The path
  // serves only for the message; the file is not opened here.
  const std::vector<std::string> lines = splitLines(text);
  std::optional<ProgressLayout> layout;
  if (!lines.empty()) layout = progressLayout(lines.front());
  if (!layout) throw LogRefused(kExitUsage, notALog(path));
  std::vector<ProgressRow> rows;
  int passed = 0;
  // Starts at 1 to pass the header. A bad line is counted and reading goes on, so one damaged row
  // does not cost the rows after it.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (std::optional<ProgressRow> r = parseProgressRow(lines[i], *layout))
      rows.push_back(std::move(*r));
    else
      ++passed;
  }
  if (skipped) *skipped = passed;
  return rows;
}

// The header and the tail are read back through the same descriptor that appends, hence O_RDWR;
// O_APPEND puts each write at the end of the file wherever the reads were.
ProgressLogFile::ProgressLogFile(const std::string& path) : path_(path) {
  // Never waited on: a FIFO without a reader is refused at once, and so is one with a reader below.
  fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0) throw LogRefused(kExitUnexpected, cannotWrite(path, std::strerror(errno)));
  // The destructor does not run for an object whose constructor throws, so each failure from here
  // on has to pass through the catch, which closes the descriptor.
  try {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw LogRefused(kExitUnexpected, cannotWrite(path, std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) throw LogRefused(kExitUnexpected, cannotWrite(path, "not a regular file"));
    ::fcntl(fd_, F_SETFL, O_APPEND);
    const std::string lineEnd = "\r\n";
    const std::string headerLine = progressLogHeader() + lineEnd;
    // One read has to show the whole first line: a file whose first line end lies beyond these
    // 4096 bytes is treated as having none.
    char first[4096];
    const ssize_t got = ::pread(fd_, first, sizeof first, 0);
    if (got < 0) throw LogRefused(kExitUnexpected, cannotWrite(path, std::strerror(errno)));
    const std::string start(first, static_cast<std::size_t>(got));
    const std::size_t end = start.find('\n');
    // Without a line end, the text has to be a beginning of the present header line. An empty file
    // passes, and so does one holding just time,sec, which is emptied and given the full header;
    // other text is refused before the file is changed.
    if (end == std::string::npos) {
      // Empty, or a header cut short: the log begins again.
      if (headerLine.compare(0, start.size(), start) != 0) throw LogRefused(kExitUsage, notALog(path));
      if (::ftruncate(fd_, 0) != 0) throw LogRefused(kExitUnexpected, cannotWrite(path, std::strerror(errno)));
      if (std::optional<std::string> why = appendLine(progressLogHeader()))
        throw LogRefused(kExitUnexpected, cannotWrite(path, *why));
      // layout_ still holds the current layout from its initialiser, which is the one the header
      // just written names.
      return;
    }
    std::optional<ProgressLayout> layout = progressLayout(start.substr(0, end));
    if (!layout) throw LogRefused(kExitUsage, notALog(path));
    // From here on append writes rows in this file's column order, not the table's.
    layout_ = std::move(*layout);
    // The file ends with a line end, or its last line is cut off.
    off_t size = st.st_size;
    char last = '\n';
    if (size > 0 && ::pread(fd_, &last, 1, size - 1) != 1)
      throw LogRefused(kExitUnexpected, cannotWrite(path, std::strerror(errno)));
    if (last != '\n') {
      // Searches backwards for the last line end, one chunk at a time: a size of 10000 is read
      // from 5904, then 1808, then 0. A line end at offset 9990 gives a keep of 9991, so the line
      // end itself stays. The header's line end was found above, so the search has one to stop at
      // and the header survives.
      char chunk[4096];
      off_t keep = 0;
      for (off_t to = size; to > 0 && keep == 0;) {
        const off_t from = to > static_cast<off_t>(sizeof chunk) ? to - static_cast<off_t>(sizeof chunk) : 0;
        const ssize_t n = ::pread(fd_, chunk, static_cast<std::size_t>(to - from), from);
        if (n <= 0) throw LogRefused(kExitUnexpected, cannotWrite(path, std::strerror(errno)));
        for (ssize_t i = n - 1; i >= 0; --i)
          if (chunk[i] == '\n') {
            keep = from + i + 1;
            break;
          }
        // The next chunk ends where this one began, so no byte is passed over.
        to = from;
      }
      if (::ftruncate(fd_, keep) != 0) throw LogRefused(kExitUnexpected, cannotWrite(path, std::strerror(errno)));
    }
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

ProgressLogFile::~ProgressLogFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> ProgressLogFile::append(const ProgressRow& row) {
  return appendLine(progressRowText(row, layout_));
}

// Writes the header as well as the rows. It answers with the reason instead of throwing, so the
// constructor can turn a failure into LogRefused while the recorder carries on.
std::optional<std::string> ProgressLogFile::appendLine(const std::string& line) {
  const std::string text = line + "\r\n";
  // The length to return to has to be taken before the write; if it cannot be had, nothing is
  // written.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::string(std::strerror(errno));
  const ssize_t n = ::write(fd_, text.data(), text.size());
  if (n == static_cast<ssize_t>(text.size())) return std::nullopt;
  // Taken before the ftruncate below, which may overwrite errno.
  const std::string why = n < 0 ? std::strerror(errno) : "the disk is full";
  // Whatever part of the row reached the file goes again: the log holds whole rows only.
  if (n != 0 && ::ftruncate(fd_, st.st_size) != 0) return why + " (and the part written could not be cut off)";
  return why;
}

// The recorder owns the file but only refers to the tally, the run's state and the extras. These
// have to outlive it, and each row takes their values as they are at that moment.
ProgressRecorder::ProgressRecorder(std::unique_ptr<ProgressLogFile> file, double every, PopulationTally& tally,
                                   const RunState& run, const RunExtras& extras, std::function<void()> saveCounters)
    : file_(std::move(file)),
      every_(every),
      tally_(tally),
      run_(run),
      extras_(extras),
      saveCounters_(std::move(saveCounters)) {}

// Both times have to be set before row uses them. The first row then shows 0 seconds and a rate of
// 0, and row sets next_, which tick compares against.
void ProgressRecorder::start(Clock::time_point now) {
  started_ = lastRow_ = now;
  row(now, false);
}

void ProgressRecorder::row(Clock::time_point now, bool saveFirst) {
  // Counted from this row and not from when it was due: at 60 seconds between rows, a tick at 65
  // puts the next row at 125. A long pause therefore gives one late row, not several in a burst.
  next_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(every_));
  if (saveFirst && saveCounters_) {
    try {
      saveCounters_();
      saveFailing_ = false;
    } catch (const std::exception& e) {
      // A failed save does not hold the row back. It has a flag apart from failing_, so trouble
      // with the counters does not silence a later message about the log.
      if (!saveFailing_) say("kestrune: cannot save the counters beside the log's row: " + std::string(e.what()));
      saveFailing_ = true;
    }
  }
  // Has to come before the mean lines and the distinct codes are taken below, or the warriors born
  // since the last row would be missing from both.
  tally_.refreshLines();
  ProgressRow r;
  // The stamp comes from the system clock and the durations from the steady one, so a change of
  // the system time moves the stamp but not the seconds or the rate.
  r.time = isoUtcTime(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  r.seconds = std::chrono::duration<double>(now - started_).count();
  r.iteration = run_.iteration;
  r.survivalScore = run_.currentSurvivalScore;
  r.warriors = tally_.warriors();
  r.births = tally_.births();
  r.removals = tally_.removals();
  r.battles = tally_.battles();
  // With 600 more battles than at the row before and 60 seconds between them, the rate is 10. An
  // interval of 0, as in the row from start, gives 0 instead of a division by zero.
  const double interval = std::chrono::duration<double>(now - lastRow_).count();
  r.battlesPerSecond = interval > 0 ? static_cast<double>(r.battles - lastBattles_) / interval : 0;
  r.meanInstructionLines = tally_.meanInstructionLines();
  r.lineages = tally_.lineages();
  r.largestLineageShare = tally_.largestLineageShare();
  r.distinctCodes = tally_.distinctCodes();
  r.bestHallScore = extras_.hallScore();
  // Calling an unset std::function throws, hence the test; hallScore makes the same test itself.
  if (extras_.meanHallScore) r.meanHallScore = extras_.meanHallScore();
  r.hallOpponents = extras_.hallOpponents;
  r.hallMask = extras_.hallMask;
  r.hallRounds = extras_.hallRounds;
  // Moved on before the append and whatever its outcome, so after a failed row the next rate
  // covers the time since this attempt.
  lastRow_ = now;
  lastBattles_ = r.battles;
  if (std::optional<std::string> why = file_->append(r)) {
    if (!failing_) say("kestrune: cannot write the log " + file_->path() + ": " + *why + "; the evolution goes on");
    failing_ = true;
  } else {
    failing_ = false;
  }
}

void ProgressRecorder::say(const std::string& line) {
  // Until setSay has supplied a function, messages go to stderr.
  if (say_)
    say_(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace kestrune
