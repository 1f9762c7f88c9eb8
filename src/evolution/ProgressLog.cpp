/*
 * Turns the state of a running evolution into rows of a CSV log and reads such rows back.
 * ProgressLogFile brings the file into a known state on opening, with the header first and a line
 * end last, and the later appends build on that. ProgressRecorder gathers a row from the tally,
 * the run's counters and the extras, then hands it to the file; its start has to come first,
 * because it sets the times that later rows are measured from. Writing and parsing share one
 * column order.
 */
#include "evolution/ProgressLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "base/Failures.h"
#include "base/Settings.h"
#include "base/Text.h"
#include "evolution/PopulationTally.h"
#include "platform/files/Files.h"
#include "simulator/Ranking.h"

namespace kestrune {

namespace {

// The columns of a row. A new column has to go into the header, progressRowText and the indexes in
// parseProgressRow at the same position, and this count has to follow.
constexpr std::size_t kFields = 13;

std::string optionalText(const std::optional<double>& v, int decimals) {
  return v ? fixedText(*v, decimals) : std::string();
}

// Empty fields are kept, so "a,,b" gives three fields and a comma at the end gives an empty last
// one. The optional columns depend on this.
std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == ',')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

// An empty field is nothing; anything else must be a number.
bool optionalField(const std::string& text, std::optional<double>& out) {
  if (text.empty()) {
    out.reset();
    return true;
  }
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
  // The checks above come first because converting a double outside T's range is undefined
  // behaviour. For an int, 2147483648 is turned down by the last of them.
  out = static_cast<T>(*v);
  return true;
}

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

const std::string& progressLogHeader() {
  static const std::string header =
      "time,seconds,iteration,survival_score,warriors,births,removals,battles,battles_per_second,mean_lines,lineages,"
      "largest_lineage_share,best_hall_score";
  return header;
}

// The result has 20 characters, the length parseProgressRow demands: 0 gives 1970-01-01T00:00:00Z.
std::string isoUtcTime(std::int64_t secondsSinceEpoch) {
  const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm parts{};
  ::gmtime_r(&t, &parts);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buf;
}

std::string progressRowText(const ProgressRow& r) {
  std::string text = r.time;
  for (const std::string& field :
       {fixedText(r.seconds, 1), plainNumberText(r.iteration), plainNumberText(r.survivalScore),
        std::to_string(r.warriors), std::to_string(r.births), std::to_string(r.removals), std::to_string(r.battles),
        fixedText(r.battlesPerSecond, 1), optionalText(r.meanInstructionLines, 2), std::to_string(r.lineages),
        optionalText(r.largestLineageShare, 3), r.bestHallScore ? plainNumberText(*r.bestHallScore) : std::string()}) {
    text += ',';
    text += field;
  }
  return text;
}

std::optional<ProgressRow> parseProgressRow(const std::string& line) {
  const std::vector<std::string> f = splitFields(withoutLineEnd(line));
  if (f.size() != kFields) return std::nullopt;
  ProgressRow r;
  // The time is checked by its shape only: its length, the 'T' after the ten characters of the
  // date and the closing 'Z'.
  if (f[0].size() != 20 || f[0][10] != 'T' || f[0].back() != 'Z') return std::nullopt;
  r.time = f[0];
  std::optional<double> seconds = fieldNumber(f[1]), iteration = fieldNumber(f[2]), score = fieldNumber(f[3]),
                        rate = fieldNumber(f[8]);
  if (!seconds || !iteration || !score || !rate) return std::nullopt;
  r.seconds = *seconds;
  r.iteration = *iteration;
  r.survivalScore = *score;
  r.battlesPerSecond = *rate;
  if (!countField(f[4], r.warriors) || !countField(f[5], r.births) || !countField(f[6], r.removals) ||
      !countField(f[7], r.battles) || !countField(f[10], r.lineages))
    return std::nullopt;
  if (!optionalField(f[9], r.meanInstructionLines) || !optionalField(f[11], r.largestLineageShare) ||
      !optionalField(f[12], r.bestHallScore))
    return std::nullopt;
  return r;
}

// A text with nothing but the header gives no rows and a skipped count of 0.
std::vector<ProgressRow> readProgressRows(const std::string& path, const std::string& text, int* skipped) {
  const std::vector<std::string> lines = splitLines(text);
  if (lines.empty() || lines.front() != progressLogHeader()) throw LogRefused(kExitUsage, notALog(path));
  std::vector<ProgressRow> rows;
  int passed = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (std::optional<ProgressRow> r = parseProgressRow(lines[i]))
      rows.push_back(std::move(*r));
    else
      ++passed;
  }
  if (skipped) *skipped = passed;
  return rows;
}

ProgressLogFile::ProgressLogFile(const std::string& path) : path_(path) {
  // Never waited on: a FIFO without a reader is refused at once, and so is one with a reader below.
  fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0) throw LogRefused(kExitUnexpected, cannotWrite(path, std::strerror(errno)));
  // The destructor does not run for an object whose constructor throws, so the handler at the end
  // has to close the descriptor itself.
  try {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw LogRefused(kExitUnexpected, cannotWrite(path, std::strerror(errno)));
    // Once the file is known to be regular, O_NONBLOCK has done its work and is dropped. F_SETFL
    // replaces the status flags, so O_APPEND is named again to keep it.
    if (!S_ISREG(st.st_mode)) throw LogRefused(kExitUnexpected, cannotWrite(path, "not a regular file"));
    ::fcntl(fd_, F_SETFL, O_APPEND);
    const std::string lineEnd = "\r\n";
    const std::string headerLine = progressLogHeader() + lineEnd;
    // The header and its line end fit well within this buffer, so a start without '\n' is either a
    // piece of the header or the beginning of some other file.
    char first[512];
    const ssize_t got = ::pread(fd_, first, sizeof first, 0);
    if (got < 0) throw LogRefused(kExitUnexpected, cannotWrite(path, std::strerror(errno)));
    const std::string start(first, static_cast<std::size_t>(got));
    const std::size_t end = start.find('\n');
    // A file holding just "time,sec" matches the beginning of the header line, so it is emptied
    // and given a full header; one holding "hello" is refused and left untouched.
    if (end == std::string::npos) {
      // Empty, or a header cut short: the log begins again.
      if (headerLine.compare(0, start.size(), start) != 0) throw LogRefused(kExitUsage, notALog(path));
      if (::ftruncate(fd_, 0) != 0) throw LogRefused(kExitUnexpected, cannotWrite(path, std::strerror(errno)));
      if (std::optional<std::string> why = appendLine(progressLogHeader()))
        throw LogRefused(kExitUnexpected, cannotWrite(path, *why));
      return;
    }
    if (withoutLineEnd(start.substr(0, end)) != progressLogHeader()) throw LogRefused(kExitUsage, notALog(path));
    // The file ends with a line end, or its last line is cut off.
    off_t size = st.st_size;
    char last = '\n';
    if (size > 0 && ::pread(fd_, &last, 1, size - 1) != 1)
      throw LogRefused(kExitUnexpected, cannotWrite(path, std::strerror(errno)));
    if (last != '\n') {
      char chunk[4096];
      off_t keep = 0;
      // Searches backwards in chunks for the last '\n' and keeps everything up to and including
      // it. With 10000 bytes the reads start at 5904, 1808 and 0; a '\n' found at offset 9000 ends
      // the search with keep = 9001. The header's own line end is there to be found, so the header
      // survives the cut.
      for (off_t to = size; to > 0 && keep == 0;) {
        const off_t from = to > static_cast<off_t>(sizeof chunk) ? to - static_cast<off_t>(sizeof chunk) : 0;
        const ssize_t n = ::pread(fd_, chunk, static_cast<std::size_t>(to - from), from);
        if (n <= 0) throw LogRefused(kExitUnexpected, cannotWrite(path, std::strerror(errno)));
        for (ssize_t i = n - 1; i >= 0; --i)
          if (chunk[i] == '\n') {
            keep = from + i + 1;
            break;
          }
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

std::optional<std::string> ProgressLogFile::append(const ProgressRow& row) { return appendLine(progressRowText(row)); }

// The length is taken before the write, as the point to go back to. If a file of 1000 bytes
// receives 40 bytes of a 90-byte row, it is cut back to 1000.
std::optional<std::string> ProgressLogFile::appendLine(const std::string& line) {
  const std::string text = line + "\r\n";
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::string(std::strerror(errno));
  const ssize_t n = ::write(fd_, text.data(), text.size());
  if (n == static_cast<ssize_t>(text.size())) return std::nullopt;
  // A short write sets no errno, hence the fixed words. The reason is copied here, before
  // ftruncate can change errno.
  const std::string why = n < 0 ? std::strerror(errno) : "the disk is full";
  // Whatever part of the row reached the file goes again: the log holds whole rows only.
  if (n != 0 && ::ftruncate(fd_, st.st_size) != 0) return why + " (and the part written could not be cut off)";
  return why;
}

// The tally, the run's state and the extras are held by reference and read anew for each row, so
// they must outlive the recorder.
ProgressRecorder::ProgressRecorder(std::unique_ptr<ProgressLogFile> file, double every, PopulationTally& tally,
                                   const RunState& run, const RunExtras& extras, std::function<void()> saveCounters)
    : file_(std::move(file)),
      every_(every),
      tally_(tally),
      run_(run),
      extras_(extras),
      saveCounters_(std::move(saveCounters)) {}

void ProgressRecorder::start(Clock::time_point now) {
  started_ = lastRow_ = now;
  row(now, false);
}

void ProgressRecorder::row(Clock::time_point now, bool saveFirst) {
  // The next row is counted from this one, not from when this one was due: with an interval of 60,
  // a row written at second 65 puts the next at 125. Late rows are not made up for.
  next_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(every_));
  if (saveFirst && saveCounters_) {
    try {
      saveCounters_();
      saveFailing_ = false;
    } catch (const std::exception& e) {
      // A save that throws is contained here, so the row is still written. The flag keeps a
      // lasting failure to one message until a save succeeds.
      if (!saveFailing_) say("kestrune: cannot save the counters beside the log's row: " + std::string(e.what()));
      saveFailing_ = true;
    }
  }
  // This has to come before the mean is taken below, or warriors born since the last row would be
  // left out of it.
  tally_.refreshLines();
  ProgressRow r;
  r.time = isoUtcTime(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  r.seconds = std::chrono::duration<double>(now - started_).count();
  r.iteration = run_.iteration;
  r.survivalScore = run_.currentSurvivalScore;
  r.warriors = tally_.warriors();
  r.births = tally_.births();
  r.removals = tally_.removals();
  r.battles = tally_.battles();
  // The rate covers only the time since the previous row: 1200 more battles in 60 seconds give 20.
  // In the first row the interval is 0, and the rate is set to 0 instead of dividing by it.
  const double interval = std::chrono::duration<double>(now - lastRow_).count();
  r.battlesPerSecond = interval > 0 ? static_cast<double>(r.battles - lastBattles_) / interval : 0;
  r.meanInstructionLines = tally_.meanInstructionLines();
  r.lineages = tally_.lineages();
  r.largestLineageShare = tally_.largestLineageShare();
  r.bestHallScore = extras_.hallScore();
  // These move on even when the append below fails, so the next rate still covers just its own
  // interval.
  lastRow_ = now;
  lastBattles_ = r.battles;
  if (std::optional<std::string> why = file_->append(r)) {
    if (!failing_) say("kestrune: cannot write the log " + file_->path() + ": " + *why + "; the evolution goes on");
    failing_ = true;
  } else {
    failing_ = false;
  }
}

// Until setSay has supplied a receiver, messages go to standard error.
void ProgressRecorder::say(const std::string& line) {
  if (say_)
    say_(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace kestrune
