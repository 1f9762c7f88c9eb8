// `kestrune rank` against a recorded simulator: the table's order and totals, the CSV file, the
// failures that end it with one line, stopping it, and its agreement with B for every warrior.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/RankCommand.h"
#include "base/DefaultsFile.h"
#include "base/Text.h"
#include "platform/files/Files.h"
#include "simulator/Benchmark.h"
#include "simulator/Ranking.h"
#include "support/Fakes.h"
#include "ui/BenchmarkScreen.h"

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

void writeRaw(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

void writeWarrior(const std::string& cell, int instructions) {
  std::string text = ";Kestrune Warrior\r\n;name " + cell + cell + "\r\n;assert 1\r\n";
  for (int i = 0; i < instructions; ++i) text += "mov.i  $ 0   , $ 1   \r\n";
  writeRaw("warcode/" + cell + ".red", text + "end\r\n");
}

// What pMARS reports for a warrior (first) against an opponent.
std::string report(const std::string& name, int own, int wins, int losses, int ties) {
  return name + " by Kestrune scores " + std::to_string(own) + "\nOpp by X scores 7\nResults: " + std::to_string(wins) +
         " " + std::to_string(losses) + " " + std::to_string(ties) + "\n";
}

// A population of four warriors against three opponent files, and the reports of every pair:
//   Aa  30 45 15  total  90  -> 150
//   Ab  60  0 30  total  90  -> 150 (ties with Aa: cell order puts Aa first)
//   Ba  60 60 60  total 180  -> 300
//   Cd  the last report ends inside its group: no scores, listed last
struct Population {
  fakes::TempDir dir;
  std::map<std::pair<std::string, std::string>, std::string> reports;  // (warrior, opponent) -> output
  std::vector<std::string> out, errors;
  int stopAsked = 0;
  std::optional<int> stopAfter;

  Population() {
    makeDirectory("warcode");
    writeWarrior("Aa", 1);
    writeWarrior("Ab", 3);
    writeWarrior("Ba", 2);
    writeWarrior("Cd", 5);
    writeRaw("warcode/kestrune.dat", " 0 \r\n 0 \r\n");
    writeRaw("warcode/Bb.red", "not a warrior\r\n");  // no name line: an empty cell
    for (const char* o : {"o1.red", "o2.red", "o3.red"}) writeRaw(o, ";redcode\n");
    const int own[3][3] = {{30, 45, 15}, {60, 0, 30}, {60, 60, 60}};
    const char* cells[] = {"Aa", "Ab", "Ba"};
    for (int w = 0; w < 3; ++w)
      for (int o = 0; o < 3; ++o)
        reports[{cells[w], "o" + std::to_string(o + 1) + ".red"}] =
            report(std::string(cells[w]) + cells[w], own[w][o], own[w][o] / 3, o, w + o);
    reports[{"Cd", "o1.red"}] = report("CdCd", 20, 1, 1, 1);
    reports[{"Cd", "o2.red"}] = report("CdCd", 20, 1, 1, 1);
    reports[{"Cd", "o3.red"}] = "CdCd scores 5\n";
  }

  // The recorded simulator: the run's output by its warrior and opponent.
  std::function<std::string(const Command&)> simulator() {
    return [this](const Command& c) {
      std::string warrior = c.pieces[c.pieces.size() - 3].text;  // "warcode/Ab.red"
      std::string cell = warrior.substr(warrior.size() - 6, 2);
      auto it = reports.find({cell, c.pieces.back().text});
      return it == reports.end() ? std::string() : it->second;
    };
  }

  int rank(fakes::FakeRunPool& pool, CommandLine c = {}) {
    c.mode = CommandLine::Mode::Rank;
    pool.act = simulator();
    RankOutput output;
    output.out = [this](const std::string& line) { out.push_back(line); };
    output.error = [this](const std::string& line) { errors.push_back(line); };
    output.stop = [this] { return stopAfter && ++stopAsked > *stopAfter; };
    return rankInWorkingDirectory(c, pool, output);
  }
};

CommandLine rankLine() {
  CommandLine c;
  c.mode = CommandLine::Mode::Rank;
  c.mask = "o*.red";
  return c;
}

}  // namespace

TEST(Rank, TableSortedByAdjustedScoreWithTotals) {
  Population p;
  fakes::FakeRunPool pool(3);
  pool.order = fakes::FakeRunPool::Order::Shuffled;
  ASSERT_EQ(p.rank(pool, rankLine()), 0) << (p.errors.empty() ? "" : p.errors[0]);
  EXPECT_TRUE(p.errors.empty());
  const std::vector<std::string> expected = {
      "Rank  Cell  Warrior  Adjusted  Wins  Losses  Ties  Lines",
      "   1  Ba    BaBa          300    60       3     9      2",
      "   2  Aa    AaAa          150    30       3     3      1",
      "   3  Ab    AbAb          150    30       3     6      3",
      "   4  Cd    CdCd            -     -       -     -      5",
  };
  EXPECT_EQ(p.out, expected);
  // Every warrior against every opponent, the warrior first, with the benchmark's command line.
  ASSERT_EQ(pool.commands.size(), 12u);
  EXPECT_EQ(pool.commands[0].line(),
            "pmars -b -l 200 -d 200 -s 8000  -c 80000  -p 8000  -r 20  warcode/Aa.red o1.red>>temp$tst.out");
  EXPECT_EQ(pool.commands[11].pieces.back().text, "o3.red");
  EXPECT_EQ(pool.mostActive, 3);
  // Nothing is written in the working directory.
  EXPECT_FALSE(fs::exists("temp$tst.out"));
  EXPECT_FALSE(fs::exists("score$.out"));
}

TEST(Rank, TopAndCsv) {
  Population p;
  fakes::FakeRunPool pool(4);
  CommandLine c = rankLine();
  c.top = 2;
  c.csv = "table.csv";
  ASSERT_EQ(p.rank(pool, c), 0);
  ASSERT_EQ(p.out.size(), 3u);
  EXPECT_EQ(p.out[1].substr(0, 12), "   1  Ba    ");
  EXPECT_EQ(p.out[2].substr(0, 12), "   2  Aa    ");
  EXPECT_EQ(readFile("table.csv").value_or(""),
            "rank,cell,name,adjusted,wins,losses,ties,lines\r\n"
            "1,Ba,BaBa,300,60,3,9,2\r\n"
            "2,Aa,AaAa,150,30,3,3,1\r\n"
            "3,Ab,AbAb,150,30,3,6,3\r\n"
            "4,Cd,CdCd,,,,,5\r\n");
}

// The mask, the rounds and the simulator's command line come from the defaults file as B uses them;
// --mask and --rounds take their place.
TEST(Rank, SettingsFromTheDefaultsFile) {
  Population p;
  Settings s;
  setBuiltInDefaults(s);
  s.benchmarkMask = "O?.RED";
  s.benchmarkRounds = 10;
  s.testPmarsCommand = "pmars -b -P";
  writeLinesAtomic("kestrune.def", defaultsFileLines(s));
  fakes::FakeRunPool pool;
  ASSERT_EQ(p.rank(pool), 0);
  ASSERT_EQ(pool.commands.size(), 12u);
  EXPECT_EQ(pool.commands[0].line(),
            "pmars -b -P -s 8000  -c 80000  -p 8000  -r 10  warcode/Aa.red o1.red>>temp$tst.out");
  EXPECT_EQ(p.out[1], "   1  Ba    BaBa          600    60       3     9      2");  // 60 a battle over 10 rounds

  Population q;
  writeLinesAtomic("kestrune.def", defaultsFileLines(s));
  fakes::FakeRunPool pool2;
  CommandLine c;
  c.mask = "o3.red";
  c.rounds = 40;
  ASSERT_EQ(q.rank(pool2, c), 0);
  ASSERT_EQ(pool2.commands.size(), 4u);
  EXPECT_EQ(pool2.commands[0].line(),
            "pmars -b -P -s 8000  -c 80000  -p 8000  -r 40  warcode/Aa.red o3.red>>temp$tst.out");
  EXPECT_EQ(q.out[1], "   1  Ba    BaBa          150    20       2     4      2");
}

TEST(Rank, NothingToRankEndsWithOneLine) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    CommandLine line;
    std::string message;
    int status = 1;
  };
  CommandLine none = rankLine();
  none.mask = "nothing*.red";
  const Case cases[] = {
      {"no opponent", [] {}, none, "kestrune: no opponents: no file matches the mask nothing*.red"},
      {"empty population", [] { fs::remove_all("warcode"), makeDirectory("warcode"); }, rankLine(),
       "kestrune: no population to rank: warcode holds no warriors"},
      {"no warcode", [] { fs::remove_all("warcode"); }, rankLine(),
       "kestrune: no population to rank: there is no warcode directory here"},
      {"bad defaults",
       [] {
         Settings s;
         setBuiltInDefaults(s);
         s.pmarsvGraphics = 2;
         writeLinesAtomic("kestrune.def", defaultsFileLines(s));
       },
       rankLine(), "kestrune: Bad data in kestrune.def file - correct or delete", 3},
      {"no rounds",
       [] {
         Settings s;
         setBuiltInDefaults(s);
         s.benchmarkRounds = 0;
         writeLinesAtomic("kestrune.def", defaultsFileLines(s));
       },
       rankLine(), "kestrune: the benchmark rounds are 0: no battle to fight (give --rounds N)"},
  };
  for (const auto& c : cases) {
    Population p;
    c.arrange();
    fakes::FakeRunPool pool;
    CommandLine line = c.line;
    line.csv = "table.csv";
    EXPECT_EQ(p.rank(pool, line), c.status) << c.what;
    EXPECT_EQ(p.errors, std::vector<std::string>{c.message}) << c.what;
    EXPECT_TRUE(p.out.empty()) << c.what;
    EXPECT_TRUE(pool.commands.empty()) << c.what;
    EXPECT_FALSE(fs::exists("table.csv")) << c.what;
  }
}

// A CSV file named through a symbolic link (kept with the user's other results, say) is written
// where the link leads, as the shell's ">" would; the link stays.
TEST(Rank, CsvThroughALinkWritesWhereItLeads) {
  Population p;
  fs::create_directory("results");
  fs::create_symlink("results/table.csv", "table.csv");
  fakes::FakeRunPool pool(2);
  CommandLine c = rankLine();
  c.csv = "table.csv";
  ASSERT_EQ(p.rank(pool, c), 0);
  EXPECT_TRUE(fs::is_symlink("table.csv"));
  EXPECT_EQ(readFile("results/table.csv").value_or("").substr(0, 48),
            "rank,cell,name,adjusted,wins,losses,ties,lines\r\n");
}

TEST(Rank, StoppedRankingEndsEveryRunAndWritesNothing) {
  Population p;
  fakes::FakeRunPool pool(2);
  p.stopAfter = 4;
  CommandLine c = rankLine();
  c.csv = "table.csv";
  EXPECT_EQ(p.rank(pool, c), -1);
  EXPECT_EQ(pool.cancels, 1);
  EXPECT_EQ(pool.active(), 0);
  EXPECT_LT(pool.commands.size(), 12u);
  EXPECT_TRUE(p.out.empty());
  EXPECT_FALSE(fs::exists("table.csv"));
}

// B on the main screen and rank give every warrior the same adjusted score, however the runs end.
TEST(Rank, AgreesWithTheBenchmarkForEveryWarrior) {
  Population p;
  fakes::FakeRunPool pool(5);
  pool.order = fakes::FakeRunPool::Order::Reversed;
  p.rank(pool, rankLine());
  ASSERT_EQ(p.out.size(), 5u);
  for (std::size_t i = 1; i < p.out.size(); ++i) {
    const std::string cell = p.out[i].substr(6, 2);
    fakes::Harness h;
    h.app.settings.benchmarkMask = "o*.red";
    h.pool.act = p.simulator();
    h.console.onPoll = [] { return std::optional<Key>(); };
    h.console.press(Key::character(' '));
    benchmarkWarrior(h.app, "warcode/" + cell + ".red");
    std::string adjusted = p.out[i].substr(21, 8);
    adjusted.erase(0, adjusted.find_first_not_of(' '));
    const std::string screen = h.screen().dump();
    if (adjusted == "-") {
      EXPECT_NE(screen.find("No scores, check test directory"), std::string::npos) << cell << "\n" << screen;
    } else {
      EXPECT_NE(screen.find("Adjusted Score: " + adjusted + "   (press any key)"), std::string::npos) << cell << "\n"
                                                                                                      << screen;
    }
  }
}

TEST(Rank, SortAndCsvFields) {
  auto entry = [](int x, int y, std::optional<double> adjusted, std::string name = "Name") {
    RankEntry e;
    e.cell = Cell{x, y};
    e.cellCode = cellCode(x, y);
    e.name = std::move(name);
    e.adjusted = adjusted;
    return e;
  };
  std::vector<RankEntry> entries = {entry(3, 1, 10.5),
                                    entry(1, 2, std::nullopt),
                                    entry(2, 1, 99.9),
                                    entry(1, 3, 10.5),
                                    entry(1, 1, std::nullopt),
                                    entry(4, 4, -3),
                                    entry(2, 2, 10.5, "Odd, \"quoted\" name")};
  sortRanking(entries);
  std::vector<std::string> order;
  for (const auto& e : entries) order.push_back(e.cellCode);
  EXPECT_EQ(order, (std::vector<std::string>{"Ba", "Ac", "Bb", "Ca", "Dd", "Aa", "Ab"}));
  std::vector<std::string> csv = rankCsvLines(entries);
  EXPECT_EQ(csv[2], "2,Ac,Name,10.5,0,0,0,0");
  EXPECT_EQ(csv[3], "3,Bb,\"Odd, \"\"quoted\"\" name\",10.5,0,0,0,0");
  EXPECT_EQ(csv[5], "5,Dd,Name,-3,0,0,0,0");
  EXPECT_EQ(csv[6], "6,Aa,Name,,,,,0");
  std::vector<std::string> table = rankTableLines(entries, 100);
  EXPECT_EQ(table.size(), 8u);
  EXPECT_EQ(table[3], "   3  Bb    Odd, \"quoted\" name      10.5     0       0     0      0");
  EXPECT_EQ(rankTableLines(entries, 1).size(), 2u);
  // A name is printed as the screen would show it, never as terminal control.
  entries[0].name = "Esc\x1b[2Jape\tme";
  EXPECT_EQ(rankTableLines(entries, 1)[1].substr(12, 14), "Esc?[2Jape?me ");
  EXPECT_EQ(rankCsvLines(entries)[1].substr(0, 19), "1,Ba,Esc\x1b[2Jape\tme,");

  // Names that are no valid UTF-8, wide characters and combining ones keep the columns aligned; the
  // CSV keeps the bytes.
  entries.resize(4);
  entries[0].name = "\xE6\xBC\xA2\xE5\xAD\x97";  // two wide characters
  entries[1].name = "Cafe\xCC\x81";              // e and a combining accent
  entries[2].name =
      "Bad\xFF\xFE"
      "Bytes";  // no valid UTF-8
  entries[3].name = "Plain";
  EXPECT_EQ(rankTableLines(entries),
            (std::vector<std::string>{
                "Rank  Cell  Warrior     Adjusted  Wins  Losses  Ties  Lines",
                "   1  Ba    \xE6\xBC\xA2\xE5\xAD\x97            99.9     0       0     0      0",
                "   2  Ac    Cafe\xCC\x81            10.5     0       0     0      0",
                "   3  Bb    Bad\xEF\xBF\xBD\xEF\xBF\xBD"
                "Bytes      10.5     0       0     0      0",
                "   4  Ca    Plain           10.5     0       0     0      0",
            }));
  EXPECT_EQ(rankCsvLines(entries)[3],
            "3,Bb,Bad\xFF\xFE"
            "Bytes,10.5,0,0,0,0");
}

// The table and the CSV give the same columns: every line has one field per heading, and a warrior
// without scores has "-" in the table exactly where the CSV leaves its field empty.
TEST(Rank, TableAndCsvHaveTheSameColumns) {
  std::vector<RankEntry> entries(2);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].cell = Cell{static_cast<int>(i) + 1, 1};
    entries[i].cellCode = cellCode(entries[i].cell.x, 1);
    entries[i].name = "W" + std::to_string(i);
    entries[i].lines = 7;
  }
  entries[0].adjusted = 42;
  entries[0].totals = {3, 2, 1};
  auto split = [](const std::string& line, char by) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string f;
    if (by == ',') {
      while (std::getline(in, f, ',')) fields.push_back(f);
      if (!line.empty() && line.back() == ',') fields.push_back("");
    } else {
      while (in >> f) fields.push_back(f);
    }
    return fields;
  };
  const std::vector<std::string> table = rankTableLines(entries);
  const std::vector<std::string> csv = rankCsvLines(entries);
  ASSERT_EQ(table.size(), csv.size());
  const std::size_t columns = split(table[0], ' ').size();
  EXPECT_EQ(split(csv[0], ',').size(), columns);
  for (std::size_t i = 1; i < table.size(); ++i) {
    const std::vector<std::string> shown = split(table[i], ' '), written = split(csv[i], ',');
    ASSERT_EQ(shown.size(), columns) << table[i];
    ASSERT_EQ(written.size(), columns) << csv[i];
    for (std::size_t f = 0; f < columns; ++f) EXPECT_EQ(shown[f], written[f].empty() ? "-" : written[f]) << f;
  }
  EXPECT_EQ(split(csv[2], ',')[3], "");  // the second warrior has no scores
}

// A line of the CSV reads back as the entry it was written from, scored or not, name quoted or not;
// a line cut short, a number that is none or scores only partly there read as nothing.
TEST(Rank, CsvLinesReadBackAsTheirEntries) {
  std::vector<RankEntry> entries(3);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].cellCode = cellCode(static_cast<int>(i) + 1, 2);
    entries[i].lines = 5 + static_cast<int>(i);
  }
  entries[0].name = "Odd, \"quoted\" name";
  entries[0].adjusted = 187.5;
  entries[0].totals = {12, 3.5, 4};
  entries[1].name = " blank edges ";
  entries[1].adjusted = -3;
  entries[2].name = "Unscored";
  const std::vector<std::string> lines = rankCsvLines(entries);
  std::vector<RankEntry> back;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::optional<RankEntry> e = rankEntryOfCsvFields(csvRecordFields(lines[i]));
    ASSERT_TRUE(e) << lines[i];
    back.push_back(*e);
  }
  EXPECT_EQ(rankCsvLines(back), lines);
  EXPECT_FALSE(back[2].adjusted);

  std::vector<std::string> fields = csvRecordFields(lines[1]);
  EXPECT_EQ(fields.size(), rankColumnCount());
  EXPECT_FALSE(rankEntryOfCsvFields({fields.begin(), fields.end() - 1}));
  for (std::size_t f = 0; f < fields.size(); ++f) {
    std::vector<std::string> emptied = fields;
    emptied[f].clear();
    // Text fields take anything and the rank is the row's place; a number must be a finite one, and
    // a score is not left out alone.
    const bool text = fieldNumber(fields[f]) == std::nullopt || f == 0;
    for (const char* bad : {"x1", "nan", "1e999"}) {
      std::vector<std::string> changed = fields;
      changed[f] = bad;
      EXPECT_EQ(rankEntryOfCsvFields(changed).has_value(), text) << f << " " << bad;
    }
    if (!text) {
      EXPECT_FALSE(rankEntryOfCsvFields(emptied)) << f;
    }
  }
}
