#pragma once
// The production test's log: the lines of the tab's text box (control 2) and its colour.
#include <string>
#include <vector>

// Appends a line; returns its index.
int AddTestLogLine(const std::string &text);
void ReplaceTestLogLine(int index, const std::string &text);
std::string TestLogLine(int index);
std::vector<std::string> TestLogLines();
// Empties the box and gives it a background colour (0xRRGGBB).
void ResetTestLog(int colour);
void SetTestLogColour(int colour);
// A fixed-width font, so that the padded result columns line up.
void UseTestLogFont();
