#pragma once
// The grid screen with its frame and cell codes, the cell colour rule, the cells as they change,
// the pause line and the About screen.
#include <string>
#include <utility>

#include "genome/WarriorFile.h"

namespace kestrune {

struct App;

// Clears the screen, draws the frame and every occupied cell (reading the warrior files only when the
// grid cache is not valid), and marks the cache valid.
void drawGridScreen(App& app);
// (foreground, background) of a cell showing this two-character lineage code.
std::pair<int, int> cellColours(const std::string& code);
// A line feed, "       ---- press any key ----", and one key press (extended keys count).
void waitForKey(App& app);
// The About screen, until a key is pressed.
void showAbout(App& app);

// What the evolution shows of a removal: "Removing <name>", the blank cell, the grid cache.
void showRemoval(App& app, Cell c, const std::string& warriorName);
// Shows a warrior just written into the cell: "Creating <name>", its lineage code in the cell's
// colours, and the grid cache entry.
void showNewWarrior(App& app, Cell c, const std::string& warriorName);

}  // namespace kestrune
