#include <gtest/gtest.h>

#include "base/Settings.h"
#include "genome/WarriorFile.h"
#include "platform/files/Files.h"
#include "support/Fakes.h"

using namespace kestrune;

TEST(WarriorFile, CellCodesAndPaths) {
  EXPECT_EQ(cellCode(1, 1), "Aa");
  EXPECT_EQ(cellCode(3, 2), "Cb");
  EXPECT_EQ(cellCode(21, 21), "Uu");
  Settings s;
  setBuiltInDefaults(s);
  EXPECT_EQ(warriorPath(s, 1, 1), "warcode/Aa.red");
  EXPECT_EQ(warriorPath(s, Cell{3, 2}), "warcode/Cb.red");
}

TEST(WarriorFile, ExactFileText) {
  fakes::TempDir dir;
  std::vector<std::string> lines;
  writeWarriorHeader(lines, "AaAa");
  lines.push_back("mov.i  $ 123 , @-4   ");
  lines.push_back("spl.ab <-2   , > 1   ");
  lines.push_back("end");
  writeLinesAtomic("Aa.red", lines);
  EXPECT_EQ(readFile("Aa.red"),
            ";Kestrune Warrior\r\n;name AaAa\r\n;assert 1\r\n"
            "mov.i  $ 123 , @-4   \r\nspl.ab <-2   , > 1   \r\nend\r\n");
  EXPECT_EQ(readWarriorName("Aa.red"), "AaAa");
  EXPECT_EQ(readInstructionLines("Aa.red"),
            (std::vector<std::string>{"mov.i  $ 123 , @-4   ", "spl.ab <-2   , > 1   "}));
}

TEST(WarriorFile, ReadingTheName) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
    std::optional<std::string> lineage;
  };
  const std::vector<Case> cases = {
      {";Kestrune Warrior\r\n;name AaCb\r\n;assert 1\r\nend\r\n", "AaCb", "Aa"},
      {";Kestrune Warrior\r\n;name AaCb", "AaCb", "Aa"},      // two items are enough
      {";Kestrune Warrior\r\n", std::nullopt, std::nullopt},  // one line: empty cell
      {"", std::nullopt, std::nullopt},
      {";Kestrune Warrior\n  ;name BbCc extra\n", "BbCc", "Bb"},  // leading blanks skipped
      {";Kestrune, Warrior\r\n;name AaCb\r\n", "r", "r"},         // items end at commas
  };
  for (const Case& c : cases) {
    fakes::TempDir dir;
    writeFileAtomic("Cb.red", c.text);
    EXPECT_EQ(readWarriorName("Cb.red"), c.name) << c.text;
    EXPECT_EQ(readLineageCode("Cb.red"), c.lineage) << c.text;
  }
  fakes::TempDir dir;
  EXPECT_EQ(readWarriorName("missing.red"), std::nullopt);
  makeDirectory("Dd.red");
  EXPECT_EQ(readWarriorName("Dd.red"), std::nullopt);
}

TEST(WarriorFile, NamesAreFoundWithoutRegardToCase) {
  fakes::TempDir dir;
  makeDirectory("warcode");
  writeLinesAtomic("warcode/Aa.red", {";Kestrune Warrior", ";name AaAa", ";assert 1", "jmp 0", "end"});
  EXPECT_EQ(readWarriorName("warcode/AA.RED"), "AaAa");
  EXPECT_EQ(readInstructionLines("WARCODE/aa.red"), std::vector<std::string>{"jmp 0"});
}

TEST(WarriorFile, ReadingInstructionLines) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* text;
    std::optional<Lines> lines;
  };
  const std::vector<Case> cases = {
      {"a\r\nb\r\nc\r\nx\r\nend\r\n", Lines{"x"}},
      {"a\nb\nc\nend\nafter\n", Lines{}},  // header lines are skipped whatever they hold
      {"a\r\nb\r\nc\r\nx\r\n end\r\nend \r\nEND\r\nend", Lines{"x", " end", "end ", "END"}},
      {"a\r\nb\r\nc\r\nx\r\ny\r\n", std::nullopt},  // no end line
      {"end\r\nend\r\n", std::nullopt},             // the end line cannot be a header line
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    fakes::TempDir dir;
    writeFileAtomic("w.red", c.text);
    EXPECT_EQ(readInstructionLines("w.red"), c.lines) << c.text;
  }
  fakes::TempDir dir;
  EXPECT_EQ(readInstructionLines("missing.red"), std::nullopt);
}

// A warrior holds at most kMostInstructionLines instructions, each no longer than kLongestLine: a
// file beyond either is no warrior to copy. The name is read from the start of the file only.
TEST(WarriorFile, WhatAWarriorCanHold) {
  using Lines = std::vector<std::string>;
  const std::string head = ";Kestrune Warrior\r\n;name AaAa\r\n;assert 1\r\n";
  auto body = [](std::size_t count, const std::string& line) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += line + "\r\n";
    return text;
  };
  fakes::TempDir dir;
  writeFileAtomic("w.red", head + body(kMostInstructionLines, "jmp 0") + "end\r\n");
  EXPECT_EQ(readInstructionLines("w.red"), Lines(kMostInstructionLines, "jmp 0"));
  writeFileAtomic("w.red", head + body(kMostInstructionLines + 1, "jmp 0") + "end\r\n");
  EXPECT_EQ(readInstructionLines("w.red"), std::nullopt);

  const std::string longest(kLongestLine, 'x');
  writeFileAtomic("w.red", head + longest + "\r\nend\r\n");
  EXPECT_EQ(readInstructionLines("w.red"), Lines{longest});
  writeFileAtomic("w.red", head + longest + "x\r\nend\r\n");
  EXPECT_EQ(readInstructionLines("w.red"), std::nullopt);
  // Header lines are skipped whatever their length.
  writeFileAtomic("w.red", longest + longest + "\r\n;name AaAa\r\n;assert 1\r\njmp 0\r\nend\r\n");
  EXPECT_EQ(readInstructionLines("w.red"), Lines{"jmp 0"});

  // The name's two items within the first kNameWindow bytes; a first line that fills them leaves
  // the cell empty.
  writeFileAtomic("w.red", std::string(kNameWindow - 14, 'x') + "\r\n;name AbCd\r\n");
  EXPECT_EQ(readWarriorName("w.red"), "AbCd");
  writeFileAtomic("w.red", std::string(kNameWindow, 'x') + "\r\n;name AbCd\r\n");
  EXPECT_EQ(readWarriorName("w.red"), std::nullopt);
}
