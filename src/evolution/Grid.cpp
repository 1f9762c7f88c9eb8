#include "evolution/Grid.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/App.h"
#include "base/Text.h"
#include "platform/files/Files.h"

namespace kestrune {

namespace {

struct Step {
  int dx;
  int dy;
};

// Direction d: left, then clockwise.
constexpr Step kSteps[kDirectionCount] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};

int wrap(int v, int side) {
  if (v < 1) return side;
  if (v > side) return 1;
  return v;
}

// The numbers of a population file, one after the other. A number begins after any blanks and line
// ends and runs to the next blank, comma or line end; text that is no number reads as 0.
class NumberReader {
 public:
  explicit NumberReader(std::string_view text) : text_(text) {}

  std::optional<double> next() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;  // an empty item between commas
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
    if (pos_ >= text_.size() || text_[pos_] == '\x1a') return std::nullopt;
    std::size_t start = pos_;
    while (pos_ < text_.size() && !isSpace(text_[pos_]) && text_[pos_] != ',') ++pos_;
    double value = parseNumber(text_.substr(start, pos_ - start));
    // What follows the number on its item, up to the comma or line end, belongs to it.
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
    return value;
  }

 private:
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Cell randomCell(const Settings& s, RandomSource& random) {
  const int side = s.grid();
  Cell c;
  c.x = random.pick(side);
  c.y = random.pick(side);
  return c;
}

Cell neighbourCell(const Settings& s, Cell c, int d) {
  const int side = s.grid();
  const Step step = kSteps[((d % kDirectionCount) + kDirectionCount) % kDirectionCount];
  return Cell{wrap(c.x + step.dx, side), wrap(c.y + step.dy, side)};
}

void deleteWarriorFile(const Settings& s, Cell c, const std::function<bool(const std::string&)>& remove) {
  const std::string path = warriorPath(s, c);
  // A file that is already gone is as good as deleted; one that stays is a failure.
  errno = 0;
  if (remove ? remove(path) : removeFile(path)) return;
  const int e = errno;
  if (entryExists(path))
    throw IoError(kErrorPathAccess, path + ": " + (e != 0 ? std::strerror(e) : "cannot be deleted"));
}

void savePopulationFile(App& app) {
  // The count is written with all its digits: a seven-digit number text would stop a long run's
  // counter from growing once it was read back.
  writeLinesAtomic(app.settings.populationFile,
                   {writtenCountText(app.run.iteration), writtenNumberText(app.run.currentSurvivalScore)},
                   WriteOptions{.durable = true});
}

std::optional<std::string> savePopulationFileOrWhy(App& app) {
  try {
    savePopulationFile(app);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

void loadPopulationFile(App& app) {
  std::optional<std::string> text = readFile(app.settings.populationFile);
  if (!text) return;
  NumberReader reader(*text);
  // A number beyond single precision cannot be held as a counter, nor written back: it counts as a
  // value that cannot be read.
  auto held = [](const std::optional<double>& v) { return v && std::isfinite(static_cast<float>(*v)); };
  std::optional<double> iteration = reader.next();
  if (!held(iteration)) return;
  app.run.iteration = *iteration;
  std::optional<double> score = reader.next();
  if (!held(score)) return;
  app.run.currentSurvivalScore = static_cast<float>(*score);
}

}  // namespace kestrune
