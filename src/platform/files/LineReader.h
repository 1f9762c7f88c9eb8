#pragma once
// Reading files a line at a time through a fixed buffer, and reading only the start of a file: the
// memory used stays small whatever a file's size (a file of 100 MB costs its reader no more than one
// of 100 bytes).
#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

namespace kestrune {

// The longest line the line reader keeps whole: far beyond any line of Redcode (21 characters as the
// program writes them; pMARS itself reads at most 255 characters of a line).
inline constexpr std::size_t kLongestLine = 4096;

// Reads a regular file line by line. Lines end as splitLines ends them: at LF, at CR LF, or at a CR
// alone; a final line end does not start another line. A line longer than `longestLine` bytes keeps
// its first `longestLine` bytes; the rest of it is read past without being kept, and lastLineCut()
// tells so. A path that is missing, unreadable or not a regular file (a directory, a FIFO: never
// opened for reading, never waited on) gives no lines and isOpen() is false.
class LineReader {
 public:
  explicit LineReader(const std::string& path, std::size_t longestLine = kLongestLine);
  // Reads the lines of a text already in memory (a file's content read before), by the same rules.
  struct FromText {};
  LineReader(FromText, const std::string& text, std::size_t longestLine = kLongestLine);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool isOpen() const { return fd_ >= 0 || text_ != nullptr; }
  // Puts the next line (without its line end) into `line`, reusing its storage. False at the end of
  // the file, and after a read error (then failed() is true).
  bool next(std::string& line);
  bool lastLineCut() const { return cut_; }
  bool failed() const { return failed_; }

 private:
  bool fill();

  static constexpr std::size_t kBufferSize = 16384;
  int fd_ = -1;
  const std::string* text_ = nullptr;  // the text read from instead of a file
  std::size_t textPos_ = 0;
  std::size_t longest_;
  char buffer_[kBufferSize];
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool cut_ = false;
  bool failed_ = false;
  bool afterCr_ = false;  // the last line ended at a CR: an LF right after it belongs to that end
};

// At most the first `limit` bytes of a regular file, or nothing when it is missing, not a regular
// file or unreadable (as readFile). `status`, when given, gets the file's status as it was opened.
std::optional<std::string> readFileStart(const std::string& path, std::size_t limit, struct stat* status = nullptr);

}  // namespace kestrune
