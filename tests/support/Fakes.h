#pragma once
// Test doubles for the platform: a console with scripted keys, a scripted random stream, a command
// runner that records commands (and can act them out), a fixed clock whose time a test may set, and
// a temporary working directory.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakePool.h"
#include "base/App.h"

namespace kestrune::fakes {

// Thrown when a screen waits for a key and the script has none left: ends the code under test.
struct KeysExhausted : std::runtime_error {
  KeysExhausted() : std::runtime_error("scripted keys exhausted") {}
};

class FakeConsole : public Console {
 public:
  std::deque<Key> keys;  // consumed by waitKey, and by pollKey when pollKeysToo is set
  // Called by pollKey when set: answers what the poll sees (lets a test stop a loop after N polls).
  std::function<std::optional<Key>()> onPoll;
  // Called by refresh when set (lets a test see every screen that was shown).
  std::function<void()> onRefresh;
  // Called by waitKey when set, before it takes a key (lets a test see every screen a key ends).
  std::function<void()> onWaitKey;
  int refreshes = 0;
  int suspends = 0;
  int resumes = 0;
  int keptResumes = 0;  // resumes that leave a child's output on the terminal
  int polls = 0;
  int beeps = 0;

  void refresh() override {
    ++refreshes;
    if (onRefresh) onRefresh();
  }
  // Once the scripted keys are read, the terminal is gone (TerminalLost) instead of the script over;
  // with `signalAfterKeys` that signal came instead (SIGHUP: the terminal is gone).
  bool lostAfterKeys = false;
  int signalAfterKeys = SIGHUP;

  Key waitKey() override {
    if (onWaitKey) onWaitKey();
    if (keys.empty() && lostAfterKeys) throwEnding(signalAfterKeys);
    if (keys.empty()) throw KeysExhausted();
    Key k = keys.front();
    keys.pop_front();
    return k;
  }
  std::optional<Key> pollKey() override {
    ++polls;
    if (onPoll) return onPoll();
    if (keys.empty()) return std::nullopt;
    Key k = keys.front();
    keys.pop_front();
    return k;
  }
  void suspend() override { ++suspends; }
  void resume() override { ++resumes; }
  void resumeKeepingOutput() override { ++keptResumes; }
  void beep() override { ++beeps; }

  // What a console's key read throws once `sig` has come: TerminalLost for a SIGHUP.
  [[noreturn]] static void throwEnding(int sig) {
    if (sig == SIGHUP) throw TerminalLost();
    throw EndingSignal(sig);
  }

  // Appends keys for the characters of `text` ('\r' for Enter).
  void type(const std::string& text) {
    for (unsigned char c : text) keys.push_back(Key::character(c));
  }
  void press(Key k) { keys.push_back(k); }
};

class ScriptedRandom : public RandomSource {
 public:
  std::deque<double> values;
  double fallback = 0.0;  // returned when the script is empty, unless strict
  bool strict = false;
  int draws = 0;
  std::uint64_t seeded = 0;

  void seed(std::uint64_t v) override { seeded = v; }
  double next() override {
    ++draws;
    if (values.empty()) {
      if (strict) throw std::runtime_error("scripted random values exhausted");
      return fallback;
    }
    double v = values.front();
    values.pop_front();
    return v;
  }
};

class RecordingRunner : public CommandRunner {
 public:
  std::vector<Command> commands;
  // Called for each command when set (e.g. to write a score file).
  std::function<void(const Command&)> onRun;
  void run(const Command& c) override {
    commands.push_back(c);
    if (onRun) onRun(c);
  }
};

// The seed is fixed; the time runs as the real one unless the test sets `steady`.
class FixedClock : public Clock {
 public:
  std::uint64_t seed = 12345;
  std::function<std::chrono::steady_clock::time_point()> steady;
  std::uint64_t timeSeed() override { return seed; }
  std::chrono::steady_clock::time_point now() override { return steady ? steady() : Clock::now(); }
};

// A fresh temporary directory made the working directory for the test's lifetime.
class TempDir {
 public:
  TempDir() {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrune-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path old_;
  std::filesystem::path path_;
};

// Everything a unit test needs: fakes, a platform over them, and an App with the built-in defaults.
struct Harness {
  FakeConsole console;
  ScriptedRandom random;
  RecordingRunner runner;
  FixedClock clock;
  FakeRunPool pool;
  Platform platform{console, random, runner, clock, pool};
  App app{platform};

  Harness() {
    setBuiltInDefaults(app.settings);
    setRunValues(app.run, app.settings);
  }
  ScreenModel& screen() { return console.screen(); }
};

}  // namespace kestrune::fakes
