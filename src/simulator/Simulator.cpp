#include "simulator/Simulator.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

#include "base/App.h"
#include "base/Failures.h"
#include "base/Text.h"
#include "platform/files/Files.h"

namespace kestrune {

namespace {

// Reads the items of a score file: an item begins after any blanks; one that begins with a double
// quote is the text up to the next double quote (the rest up to the next comma or line end is passed
// over); any other runs up to the next comma or line end (CR, LF or CR LF), with tabs dropped. A
// Ctrl-Z marks the end of the file.
class ScoreItems {
 public:
  explicit ScoreItems(const std::string& text) : text_(text.substr(0, text.find('\x1a'))) {}

  std::optional<std::string> next() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    if (pos_ >= text_.size()) return std::nullopt;
    std::string item;
    if (text_[pos_] == '"') {
      std::size_t close = text_.find('"', pos_ + 1);
      if (close == std::string::npos) close = text_.size();
      item = text_.substr(pos_ + 1, close - pos_ - 1);
      pos_ = close < text_.size() ? close + 1 : close;
      while (pos_ < text_.size() && !endsItem(text_[pos_])) ++pos_;
    } else {
      while (pos_ < text_.size() && !endsItem(text_[pos_])) {
        if (text_[pos_] != '\t') item += text_[pos_];
        ++pos_;
      }
    }
    skipEnd();
    return item;
  }

 private:
  static bool endsItem(char c) { return c == ',' || c == '\r' || c == '\n'; }
  void skipEnd() {
    if (pos_ >= text_.size()) return;
    char c = text_[pos_++];
    if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  }

  std::string text_;
  std::size_t pos_ = 0;
};

bool isWhole(double v) { return std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1e15; }

}  // namespace

double scoredRunRounds(const Settings& s, ScoredRunKind kind) {
  return kind == ScoredRunKind::Battle ? s.roundsPerBattle : s.roundsForTest;
}

namespace {

// The options of a scored run, " -r10 -s8000 -c80000 -p8000 ", for the numbers they are written
// from. An evolution asks for the same ones at every battle and birth test, so the last text of each
// kind of run is kept with its numbers.
const std::string& scoredRunOptions(const Settings& s, ScoredRunKind kind) {
  struct Kept {
    std::array<double, 4> numbers{};
    std::string text;
  };
  thread_local std::array<Kept, 2> kept;
  const std::array<double, 4> numbers{scoredRunRounds(s, kind), s.coreSize, s.maxCycles, s.maxProcesses};
  Kept& k = kept[kind == ScoredRunKind::Battle ? 0 : 1];
  if (k.text.empty() || k.numbers != numbers) {
    k.numbers = numbers;
    k.text = " -r" + numberText(numbers[0]) + " -s" + numberText(numbers[1]) + " -c" + numberText(numbers[2]) + " -p" +
             numberText(numbers[3]) + " ";
  }
  return k.text;
}

}  // namespace

Command scoredBattleCommand(const Settings& s, ScoredRunKind kind, const std::string& firstPath,
                            const std::string& secondPath) {
  Command c;
  c.pieces.reserve(5);
  c.fragment(s.pmarsBaseCommand)
      .text(scoredRunOptions(s, kind))
      .argument(firstPath)
      .text(" ")
      .argument(secondPath)
      .output(kScoreFile);
  return c;
}

Command displayCommand(const Settings& s, const std::string& warriorPath) {
  Command c;
  c.fragment(s.pmarsvBaseCommand)
      .text(" -s" + numberText(s.coreSize) + " -c" + numberText(s.maxCycles) + " -p" + numberText(s.maxProcesses) + " ")
      .fragment(s.pmarsvGraphics != 0 ? s.graphicsModeParm : s.textModeParm)
      .text(" ")
      .argument(warriorPath);
  return c;
}

Command benchmarkCommand(const Settings& s, const std::string& warriorPath, const std::string& opponentPath) {
  Command c;
  c.fragment(s.testPmarsCommand)
      .text(" -s" + writtenNumberText(s.coreSize) + " -c" + writtenNumberText(s.maxCycles) + " -p" +
            writtenNumberText(s.maxProcesses) + " -r" + writtenNumberText(s.benchmarkRounds) + " ")
      .argument(warriorPath)
      .text(" ")
      .argument(opponentPath)
      .output(s.tempBaseName + ".out", true);
  return c;
}

int normalisedScore(const std::string& item, double rounds) {
  std::string tail = item.size() <= 2 ? item : item.substr(item.size() - 2);
  double raw = parseNumber(tail);
  if (!(rounds > 0)) return 0;
  if (isWhole(raw) && isWhole(rounds)) {
    auto n = static_cast<std::int64_t>(raw) * 100;
    auto d = static_cast<std::int64_t>(rounds);
    std::int64_t q = n / d;
    if (n % d != 0 && n < 0) --q;  // rounded down, also below zero
    return static_cast<int>(q);
  }
  return static_cast<int>(std::floor(raw * 100 / rounds));
}

std::optional<BattleScores> parseScoreText(const std::string& text, double rounds) {
  ScoreItems items(text);
  auto first = items.next();
  auto second = first ? items.next() : std::nullopt;
  auto results = second ? items.next() : std::nullopt;
  if (!results) return std::nullopt;
  return BattleScores{normalisedScore(*first, rounds), normalisedScore(*second, rounds)};
}

std::optional<BattleScores> readScoreFile(App&, double rounds) {
  auto text = readOwnFile(kScoreFile);
  if (!text) return std::nullopt;
  return parseScoreText(*text, rounds);
}

std::optional<BattleScores> runScoredBattle(App& app, ScoredRunKind kind, const std::string& firstPath,
                                            const std::string& secondPath) {
  // A run that never starts must not leave an earlier battle's scores to be read as its own. The
  // file is emptied rather than deleted: that costs far less than a delete and a new file per battle.
  emptyFile(kScoreFile);
  try {
    app.runner.run(scoredBattleCommand(app.settings, kind, firstPath, secondPath));
  } catch (const RunFailure&) {
    return std::nullopt;  // no score file of this run: whatever is there is an earlier battle's
  }
  return readScoreFile(app, scoredRunRounds(app.settings, kind));
}

void runDisplay(App& app, const std::string& warriorPath, bool keepOutput) {
  Command command = displayCommand(app.settings, warriorPath);
  if (keepOutput) command.keepingOutput();
  app.runner.run(command);
}

void ensureTestWarrior(App& app) { ensureTestWarrior(app, TestWarriorScope::Start); }

void ensureTestWarrior(App& app, TestWarriorScope scope) {
  const Settings& s = app.settings;
  if (s.startTesting == 0 && s.birthTesting == 0) return;
  if (canOpenForReading(s.testWarriorFile)) return;
  std::vector<std::string> lines{";assert 1"};
  lines.insert(lines.end(), s.testWarriorCode.begin(), s.testWarriorCode.end());
  try {
    // Something that exists under the name but cannot be read is never replaced.
    if (entryExists(s.testWarriorFile)) throw IoError(kErrorPathAccess, s.testWarriorFile + ": cannot be read");
    writeLinesAtomic(s.testWarriorFile, lines);
  } catch (const ProgramEnd&) {
    throw;
  } catch (const std::exception& e) {
    if (scope == TestWarriorScope::Creation) throw CreationFailure();
    throw TestWarriorUnwritten(e.what());
  }
}

}  // namespace kestrune
