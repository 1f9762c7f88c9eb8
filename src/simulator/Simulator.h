#pragma once
// Every run of the outside simulators: scored battles with pMARS, display runs with pMARSV, the
// benchmark command line, the score file, and the test warrior file they fight.
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/processes/Command.h"

namespace kestrune {

struct App;
struct Settings;

enum class ScoredRunKind { StartTest, BirthTest, Battle };

// Scores per 100 rounds, 0 to 300.
struct BattleScores {
  int firstScore = 0;
  int secondScore = 0;
  bool operator==(const BattleScores&) const = default;
};

inline constexpr const char* kScoreFile = "score$.out";

// The test warrior file could not be written outside a creation: the program is to end (the screen
// program says "Writing restart file..." and why); nothing is deleted. what() is the reason.
class TestWarriorUnwritten : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the test warrior file when a testing flag is on and the file is missing. Throws
// TestWarriorUnwritten when it cannot be written.
void ensureTestWarrior(App& app);
// The same inside the creation of a starting population, where a failure to write the file is a
// failure of that creation: CreationFailure is thrown (the restart path takes over).
enum class TestWarriorScope { Start, Creation };
void ensureTestWarrior(App& app, TestWarriorScope scope);

// Runs one scored battle (for the tests the second warrior is the test warrior file) and reads the
// score file back. Nothing when the score file is missing or short, or could not be written for this
// run (the caller's failure path).
std::optional<BattleScores> runScoredBattle(App& app, ScoredRunKind kind, const std::string& firstPath,
                                            const std::string& secondPath);
// Reads "score$.out" for a run of `rounds` rounds (only a regular file by that name; a link is not
// followed).
std::optional<BattleScores> readScoreFile(App& app, double rounds);
// Shows the warrior in pMARSV on the terminal, as the screen stands (the caller clears it first);
// nothing is read back. With keepOutput what pMARSV prints stays on the screen afterwards, and text
// printed next follows it.
void runDisplay(App& app, const std::string& warriorPath, bool keepOutput = false);
// The benchmark's pMARS command for the evaluated warrior against one opponent file:
// "pmars -b -l 200 -d 200 -s 8000  -c 80000  -p 8000  -r 20  warcode/Ab.red opp.red>>temp$tst.out".
Command benchmarkCommand(const Settings& settings, const std::string& warriorPath, const std::string& opponentPath);

// The rounds a scored run of this kind fights.
double scoredRunRounds(const Settings& settings, ScoredRunKind kind);
// The scored-battle command: "pmars -b -r 10 -s 8000 -c 80000 -p 8000 a.red b.red>score$.out".
Command scoredBattleCommand(const Settings& settings, ScoredRunKind kind, const std::string& firstPath,
                            const std::string& secondPath);
// The display command: "pmarsv -b -s 8000 -c 80000 -p 8000 -v 404 warcode/AB.RED".
Command displayCommand(const Settings& settings, const std::string& warriorPath);
// The scores in the text of a score file, or nothing when it ends before its third item.
std::optional<BattleScores> parseScoreText(const std::string& text, double rounds);
// The score of one score-file item per 100 rounds: the number its last two characters begin with,
// times 100, divided by the rounds, rounded down.
int normalisedScore(const std::string& item, double rounds);

}  // namespace kestrune
