// Every warrior the generator writes and every child the mutation makes must assemble in the real
// pMARS: thousands of random warriors and children, with the default and the full vocabulary, each
// run for one round against a published warrior.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/Text.h"
#include "genome/LineGenerator.h"
#include "genome/Reproduction.h"
#include "platform/files/Files.h"
#include "support/Fakes.h"

using namespace kestrune;

namespace {

struct Vocabulary {
  const char* name;
  const char* instructions;
  const char* modifiers;
  const char* modes;
  float coreSize;
};

// Entries are stored as the Instruction options menu stores them: padded to the list's width.
VocabularyList listOf(const std::string& words, int width) {
  VocabularyList list;
  ItemReader reader(words);
  while (auto word = reader.nextItem()) {
    if (word->empty()) continue;
    list.entries.push_back((*word + std::string(static_cast<std::size_t>(width), ' ')).substr(0, width));
  }
  list.count = static_cast<float>(list.entries.size());
  return list;
}

std::string pmarsCommandPath() {
  FILE* p = ::popen("command -v pmars", "r");
  if (!p) return {};
  char buf[4096];
  std::string out;
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

struct RunOutcome {
  int status = -1;
  std::string output;
};

RunOutcome runPmars(const std::string& args) {
  RunOutcome r;
  FILE* p = ::popen(("pmars " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) r.output += buf;
  r.status = ::pclose(p);
  return r;
}

// Writes a batch of warriors into `dir`: chains of a random warrior of the starting-population
// kind followed by up to three generations of its children. Returns their paths.
std::vector<std::string> writeBatch(App& app, const std::string& dir) {
  makeDirectory(dir);
  app.settings.warriorDir = dir;
  std::vector<std::string> paths;
  const int side = 21;
  int generation = 0;
  Cell previous{1, 1};
  std::string previousName;
  for (int i = 0; i < side * side; ++i) {
    Cell cell{1 + i % side, 1 + i / side};
    std::string path = warriorPath(app.settings, cell);
    if (generation == 0) {
      std::string name = cellCode(cell.x, cell.y) + cellCode(cell.x, cell.y);
      double localChance = newLocalChance(app.settings, app.random);
      int n = 1 + static_cast<int>(app.random.next() * app.settings.maxWarriorLength);
      std::vector<std::string> lines;
      writeWarriorHeader(lines, name);
      for (int k = 1; k <= n; ++k) lines.push_back(generateLine(app.settings, app.random, localChance, k, n));
      lines.push_back("end");
      writeLinesAtomic(path, lines);
      previousName = name;
    } else {
      // The child as the evolution writes it.
      std::optional<ChildCopy> child =
          copyChild(app.settings, app.random, warriorPath(app.settings, previous), previousName, cell);
      EXPECT_TRUE(child.has_value()) << path;
      if (child) writeLinesAtomic(path, child->lines);
      previousName = readWarriorName(path).value_or("");
    }
    paths.push_back(path);
    previous = cell;
    generation = (generation + 1) % 4;
  }
  return paths;
}

}  // namespace

TEST(GenomeWithPmars, EveryGeneratedAndMutatedWarriorAssembles) {
  ASSERT_FALSE(pmarsCommandPath().empty()) << "pmars is not on PATH";

  // The fixture warriors that pMARS accepts (the one it refuses is left out).
  std::vector<std::string> opponents;
  for (const char* name : {"imp.red", "stone.red", "seeker.red", "paper.red", "sitter.red", "tabbed.red",
                           "longname.red", "standby.red", "noname.red"})
    opponents.push_back(std::string(KESTRUNE_FIXTURES) + "/" + name);

  const std::string all = "dat,nop,mov,spl,jmz,jmn,jmp,djn,add,sub,cmp,slt,sne,seq,mod,mul,div,ldp,stp";
  const std::vector<Vocabulary> vocabularies = {
      {"default", nullptr, nullptr, nullptr, 8000},
      {"full", all.c_str(), "a,b,ab,ba,f,x,i", "#,$,@,*,<,>,{,}", 8000},
      {"full without modifiers", all.c_str(), "", "#,$,@,*,<,>,{,}", 8000},
      {"large core", all.c_str(), "a,b,ab,ba,f,x,i", "#,$,@,*,<,>,{,}", 55440},
  };
  const int batchesPerVocabulary[] = {3, 3, 2, 1};

  fakes::TempDir dir;
  // The fixture warriors are written for an 8000 core; other core sizes meet a plain imp.
  writeLinesAtomic("imp.red", {";name Imp", ";assert 1", "mov 0, 1", "end"});
  struct Job {
    std::string path;
    std::string coreSize;
    bool standardCore;
  };
  std::vector<Job> jobs;
  for (std::size_t v = 0; v < vocabularies.size(); ++v) {
    const Vocabulary& voc = vocabularies[v];
    fakes::Harness h;
    MersenneRandom random;
    random.seed(20240 + v);
    Platform platform{h.console, random, h.runner, h.clock, h.pool};
    App app(platform);
    setBuiltInDefaults(app.settings);
    setRunValues(app.run, app.settings);
    if (voc.instructions) {
      app.settings.instructionList = listOf(voc.instructions, kInstructionWidth);
      app.settings.modifierList = listOf(voc.modifiers, kModifierWidth);
      app.settings.addressModeList = listOf(voc.modes, kAddressModeWidth);
    }
    app.settings.coreSize = voc.coreSize;
    // Mutate hard so that every operator is met many times.
    app.settings.perfectCopyRate = 0;
    app.settings.lineChangeRate = 0.6f;
    for (int b = 0; b < batchesPerVocabulary[v]; ++b) {
      const std::string vocabulary = std::to_string(v), batch = std::to_string(b);
      for (const std::string& path : writeBatch(app, "v" + vocabulary + "b" + batch))
        jobs.push_back({path, numberText(voc.coreSize), voc.coreSize == 8000});
    }
  }
  ASSERT_GT(jobs.size(), 3000u);

  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::vector<std::string> failures;
  auto worker = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      const Job& job = jobs[i];
      const std::string opponent = job.standardCore ? opponents[i % opponents.size()] : "imp.red";
      RunOutcome r = runPmars("-b -r 1 -s" + job.coreSize + " " + job.path + " " + opponent);
      bool results = r.output.find("Results:") != std::string::npos;
      bool error = r.output.find("rror") != std::string::npos;
      if (r.status != 0 || !results || error) {
        std::lock_guard<std::mutex> guard(lock);
        failures.push_back(job.path + " (exit " + std::to_string(r.status) + "):\n" + r.output + "\n" +
                           readFile(job.path).value_or("<unreadable>"));
      }
    }
  };
  unsigned threads = std::max(2u, std::min(16u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();

  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << jobs.size() << " warriors failed; first:\n"
                                << (failures.empty() ? "" : failures.front());
}
