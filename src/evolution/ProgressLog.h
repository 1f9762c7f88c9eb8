#pragma once
// The progress log of a long evolution: a CSV file that gets one row at every interval and one at
// the end, appended by each run in turn (a resumed run goes on in the same file). A row is written
// with one write and cut back off should that write fail part way, so the file holds whole rows
// only, whatever stops the program.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune {

class PopulationTally;
struct RunState;

// The seconds between rows when no other interval is asked for.
inline constexpr double kDefaultLogSeconds = 60;

// One row. The counts and the seconds are those of the run that wrote it, from its start.
struct ProgressRow {
  std::string time;  // UTC, ISO 8601: 2026-12-26T00:13:31Z
  double seconds = 0;
  double iteration = 0;
  double survivalScore = 0;
  int warriors = 0;
  std::uint64_t births = 0;
  std::uint64_t removals = 0;
  std::uint64_t battles = 0;
  double battlesPerSecond = 0;                 // over the time since the row before (of the same run)
  std::optional<double> meanInstructionLines;  // nothing without a warrior whose lines are known
  int lineages = 0;
  std::optional<double> largestLineageShare;  // 0..1; nothing without a warrior
  std::optional<int> distinctCodes;           // warriors of distinct instruction lines; nothing where not counted
  std::optional<double> bestHallScore;        // nothing without a hall
  std::optional<double> meanHallScore;        // nothing without a hall, or while it is empty
  std::optional<int> hallOpponents;           // the opponent files of the hall's scores; nothing without a hall
  std::string hallMask;                       // their mask; empty without a hall
  std::optional<double> hallRounds;           // the rounds of each of the hall's battles
};

// A column of the log. The columns are one table (ProgressLog.cpp); a log is read by its columns'
// names, so a log of an older column set (or with columns of its own) reads as well.
struct ProgressColumn {
  const char* name;     // in the header
  const char* meaning;  // its line in the README's table of the columns
  bool required;        // in every log's header (the columns of the first logs)
  std::string (*write)(const ProgressRow& row);
  // Reads the field into the row: false when it cannot be read.
  bool (*read)(ProgressRow& row, const std::string& field);
};
const std::vector<ProgressColumn>& progressColumns();

// The columns of a log's header in its order: each an index into progressColumns(), or -1 for a
// column this program does not know (left empty in the rows it appends).
using ProgressLayout = std::vector<int>;
// The columns of the header line, or nothing when it is no progress log's header (a name twice, or a
// required column missing).
std::optional<ProgressLayout> progressLayout(const std::string& headerLine);
// Every column of the table in its order: the form of a new log.
const ProgressLayout& currentProgressLayout();

// The header row of a new log (without its line end).
const std::string& progressLogHeader();
// A row as a log of those columns holds it (without its line end).
std::string progressRowText(const ProgressRow& row, const ProgressLayout& layout = currentProgressLayout());
// A row read back, or nothing when the line is not a whole row of a log of those columns.
std::optional<ProgressRow> parseProgressRow(const std::string& line,
                                            const ProgressLayout& layout = currentProgressLayout());

// A log that cannot be used: `status` is the exit status (2 for a file that is no progress log, 1
// for a place that cannot be written), the message one line.
class LogRefused : public std::runtime_error {
 public:
  LogRefused(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

// The log file, open for appending for as long as the object lives.
class ProgressLogFile {
 public:
  // Opens the file, creating it: a new or empty file gets the header row; a file whose first line is
  // no progress log's header is refused. A last line without its line end (a row cut short outside the program's
  // control) is cut off. A symbolic link is followed, as the shell's ">>" does. Throws LogRefused.
  // Rows are appended in the columns of the file's own header, so that a log begun by an older
  // version stays one table.
  explicit ProgressLogFile(const std::string& path);
  ~ProgressLogFile();
  ProgressLogFile(const ProgressLogFile&) = delete;
  ProgressLogFile& operator=(const ProgressLogFile&) = delete;

  // Appends the row and its line end with one write. On a failure the file is cut back to the
  // length it had, and the answer says why (the system's words); nothing on success.
  std::optional<std::string> append(const ProgressRow& row);
  const std::string& path() const { return path_; }

 private:
  std::optional<std::string> appendLine(const std::string& line);
  std::string path_;
  ProgressLayout layout_ = currentProgressLayout();
  int fd_ = -1;
};

// The rows of a log's text, in the order they stand; lines that are not whole rows are passed over
// and counted in `skipped`. An empty text has no rows. Throws LogRefused (status 2) when the text
// does not begin with the header of a progress log.
std::vector<ProgressRow> readProgressRows(const std::string& path, const std::string& text, int* skipped = nullptr);

// What the run knows besides the engine's events: shown on the status line, in the summary and in
// the progress log.
struct RunExtras {
  // Answers the best score in the hall of the strongest so far; not set without a hall.
  std::function<std::optional<double>()> bestHallScore;
  // Answers the mean score of the hall's warriors; not set without a hall.
  std::function<std::optional<double>()> meanHallScore;
  // What the hall's scores are taken against: its opponents' mask, their number and the rounds.
  std::string hallMask;
  std::optional<int> hallOpponents;
  std::optional<double> hallRounds;
  std::optional<double> hallScore() const { return bestHallScore ? bestHallScore() : std::nullopt; }
};

// The progress log of a run: a row at its start, one every `every` seconds and one at the end,
// from the tally, the run's counters and the extras. The counters are saved (`saveCounters`) before
// each row that falls due, so that a run killed in the middle goes on from the iteration of its last
// row rather than from where it began. A row or a save that fails is said in one line (`say`), once
// until one succeeds again; the evolution goes on.
class ProgressRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  ProgressRecorder(std::unique_ptr<ProgressLogFile> file, double every, PopulationTally& tally, const RunState& run,
                   const RunExtras& extras, std::function<void()> saveCounters);
  void setSay(std::function<void(const std::string&)> say) { say_ = std::move(say); }

  void start(Clock::time_point now);
  // A row when one is due.
  void tick(Clock::time_point now) {
    if (now >= next_) row(now, true);
  }
  void end(Clock::time_point now) { row(now, false); }
  const std::string& path() const { return file_->path(); }

 private:
  void row(Clock::time_point now, bool saveFirst);
  void say(const std::string& line);

  std::unique_ptr<ProgressLogFile> file_;
  double every_;
  PopulationTally& tally_;
  const RunState& run_;
  const RunExtras& extras_;
  std::function<void()> saveCounters_;
  std::function<void(const std::string&)> say_;
  Clock::time_point started_, lastRow_, next_;
  std::uint64_t lastBattles_ = 0;
  bool failing_ = false;
  bool saveFailing_ = false;
};

}  // namespace kestrune
