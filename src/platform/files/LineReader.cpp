#include "platform/files/LineReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/Files.h"

namespace kestrune {

namespace {

// Opens a regular file for reading: O_NONBLOCK keeps a FIFO from blocking the open, and anything
// that is not a regular file is closed again at once. -1 when the file cannot be read.
int openRegular(const std::string& path) { return openRegularFile(path, 0); }

// read() past interruptions: the bytes read, 0 at the end of the file, -1 on an error.
ssize_t readSome(int fd, char* into, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, into, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

LineReader::LineReader(const std::string& path, std::size_t longestLine)
    : fd_(openRegular(path)), longest_(longestLine) {}

LineReader::LineReader(FromText, const std::string& text, std::size_t longestLine)
    : text_(&text), longest_(longestLine) {}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineReader::fill() {
  if (text_ != nullptr) {
    const std::size_t n = std::min(kBufferSize, text_->size() - textPos_);
    if (n == 0) return false;
    std::copy_n(text_->data() + textPos_, n, buffer_);
    textPos_ += n;
    pos_ = 0;
    end_ = n;
    return true;
  }
  if (fd_ < 0 || failed_) return false;
  ssize_t n = readSome(fd_, buffer_, kBufferSize);
  if (n < 0) failed_ = true;
  if (n <= 0) return false;
  pos_ = 0;
  end_ = static_cast<std::size_t>(n);
  return true;
}

bool LineReader::next(std::string& line) {
  line.clear();
  cut_ = false;
  bool any = false;  // characters seen since the last line end
  for (;;) {
    if (pos_ == end_ && !fill()) return any && !failed_;
    if (afterCr_) {
      afterCr_ = false;
      if (buffer_[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    const char* from = buffer_ + pos_;
    const char* to = buffer_ + end_;
    const char* stop = std::find_if(from, to, [](char c) { return c == '\n' || c == '\r'; });
    const std::size_t length = static_cast<std::size_t>(stop - from);
    const std::size_t room = longest_ - line.size();
    if (length > room) cut_ = true;
    line.append(from, std::min(length, room));
    any = any || length > 0;
    pos_ += length;
    if (stop != to) {
      afterCr_ = *stop == '\r';
      ++pos_;
      return true;
    }
  }
}

std::optional<std::string> readFileStart(const std::string& path, std::size_t limit, struct stat* status) {
  struct stat own;
  struct stat& st = status ? *status : own;
  const int fd = openRegularFile(path, 0, &st);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out = readOpenFile(fd, limit, st);
  ::close(fd);
  return out;
}

}  // namespace kestrune
