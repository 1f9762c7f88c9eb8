#pragma once
// A private working directory for fuzz targets that read files: made once per process, entered, and
// removed at exit.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrune::fuzzing {

inline const std::filesystem::path& fuzzDirectory() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrune-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    std::filesystem::current_path(tmpl);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::current_path("/", ec);
      std::filesystem::remove_all(fuzzDirectory(), ec);
    });
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

// Writes `content` to `name` in the fuzz directory (made the working directory).
inline void putFile(const std::string& name, const std::string& content) {
  fuzzDirectory();
  std::filesystem::path p(name);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) std::abort();
}

}  // namespace kestrune::fuzzing
