#include "base/DefaultsFile.h"

#include "base/App.h"
#include "base/Failures.h"
#include "base/Text.h"
#include "platform/files/Files.h"
#include "platform/files/LineReader.h"

namespace kestrune {

namespace {

// The number of entry lines that follow a list's count line.
std::size_t entryLineCount(float count, int capacity) {
  if (!(count > 0)) return 0;
  if (count >= static_cast<float>(capacity)) return static_cast<std::size_t>(capacity);
  return static_cast<std::size_t>(count);
}

}  // namespace

// The file holds every setting of the table in its order, a list as its count line followed by its
// entries.
std::vector<std::string> defaultsFileLines(const Settings& s) {
  std::vector<std::string> lines;
  for (const SettingEntry& e : settingsTable()) {
    switch (e.kind) {
      case SettingEntry::Kind::Number:
      case SettingEntry::Kind::Toggle: lines.push_back(writtenNumberText(s.*e.number)); break;
      case SettingEntry::Kind::Text: lines.push_back(s.*e.text); break;
      case SettingEntry::Kind::List: {
        // Exactly as many entry lines as the count announces, so that every later item stays on its
        // line when the file is read back.
        const VocabularyList& l = s.*e.list;
        lines.push_back(writtenNumberText(l.count));
        const std::size_t n = entryLineCount(l.count, e.shape.capacity);
        for (std::size_t i = 0; i < n; ++i) lines.push_back(i < l.entries.size() ? l.entries[i] : std::string());
        break;
      }
    }
  }
  return lines;
}

namespace {

// Reads the items over the settings, line by line: see readDefaultsText.
bool readDefaultsLines(LineReader& reader, Settings& s) {
  // Every item stands on a line of its own: reading line by line keeps a text that holds a comma
  // from shifting the items after it. A line past the bound is no line the program writes.
  std::string line;
  auto nextLine = [&]() -> std::optional<bool> {
    if (!reader.next(line)) {
      if (reader.failed()) return false;
      return std::nullopt;
    }
    return !reader.lastLineCut();
  };
  for (const SettingEntry& e : settingsTable()) {
    std::optional<bool> read = nextLine();
    if (!read) return true;
    if (!*read) return false;
    switch (e.kind) {
      case SettingEntry::Kind::Number:
      case SettingEntry::Kind::Toggle: s.*e.number = static_cast<float>(parseNumber(line)); break;
      case SettingEntry::Kind::Text: s.*e.text = parseTextItem(line); break;
      case SettingEntry::Kind::List: {
        VocabularyList& l = s.*e.list;
        const int capacity = e.shape.capacity;
        l.count = static_cast<float>(parseNumber(line));
        if (l.count > static_cast<float>(capacity)) return false;
        const std::size_t n = entryLineCount(l.count, capacity);
        std::vector<std::string> previous = std::move(l.entries);
        l.entries.clear();
        for (std::size_t i = 0; i < n; ++i) {
          read = nextLine();
          if (!read) {
            // The file ended inside the list: the entries not read keep their values, and entries the
            // list never had are empty.
            for (std::size_t k = i; k < n; ++k) l.entries.push_back(k < previous.size() ? previous[k] : std::string());
            return true;
          }
          if (!*read) return false;
          l.entries.push_back(e.shape.wholeLines ? line : parseTextItem(line));
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace

bool readDefaultsText(const std::string& text, Settings& s) {
  LineReader reader(LineReader::FromText{}, text, kLongestDefaultsLine);
  return readDefaultsLines(reader, s);
}

namespace {

// Reads the defaults file over the settings and validates them: the line that ends the start, or
// nothing when the settings may be used.
std::optional<std::string> readAndCheck(Settings& s) {
  // Line by line through a bounded buffer: a huge file costs no more memory than a small one.
  LineReader reader(s.defaultsFile, kLongestDefaultsLine);
  const bool sound = !reader.isOpen() || readDefaultsLines(reader, s);
  if (sound && validateSettings(s)) return std::nullopt;
  return "Bad data in " + s.defaultsFile + " file - correct or delete";
}

}  // namespace

std::optional<std::string> defaultsFileProblem() {
  Settings s;
  setBuiltInDefaults(s);
  return readAndCheck(s);
}

void loadDefaults(App& app) {
  if (std::optional<std::string> bad = readAndCheck(app.settings)) endProgramWithLine(*bad, kExitBadDefaults);
}

bool saveDefaults(App& app) {
  if (!validateSettings(app.settings)) return false;
  // A defaults file kept elsewhere behind a link (with the user's other settings, say) is written
  // where it is; the link stays.
  writeLinesAtomic(app.settings.defaultsFile, defaultsFileLines(app.settings),
                   WriteOptions{.durable = true, .throughLinks = true});
  return true;
}

void restoreDefaults(App& app) {
  // Through a link the file it leads to goes, and the link stays for the next save to write through.
  std::string file = resolvePath(app.settings.defaultsFile);
  try {
    file = followLinks(file);
  } catch (const IoError&) {
    // A loop of links: the link itself goes.
  }
  removeFile(file);
}

}  // namespace kestrune
