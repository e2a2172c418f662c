/*
 * Treats the production-test tab's text box (control 2 on the panel in
 * Win().zorvik_production_test_handleG) as a line log. Callers append lines and get back their
 * indices, read lines back singly or all at once, replace a line in place, and set the box's
 * background colour and font.
 */
#include "shell/gui/production_test_log.h"

#include "platform/ui/runtime/ui.h"
#include "state/window_state.h"

namespace {

constexpr int kTextBox = 2;

} // namespace

// Inserting at index -1 appends the line. Its index is the line count after the insert minus one,
// so the third line gives a count of 3 and returns 2.
int AddTestLogLine(const std::string &text) {
  const int panel = Win().zorvik_production_test_handleG;
  ui::InsertTextBoxLine(panel, kTextBox, -1, text);
  int count = 0;
  ui::GetNumTextBoxLines(panel, kTextBox, count);
  return count - 1;
}

void ReplaceTestLogLine(int index, const std::string &text) {
  ui::ReplaceTextBoxLine(Win().zorvik_production_test_handleG, kTextBox, index, text);
}

std::string TestLogLine(int index) {
  std::string text;
  ui::GetTextBoxLine(Win().zorvik_production_test_handleG, kTextBox, index, text);
  return text;
}

// Copies the box line by line from index 0 up to the current count, so the result keeps the
// on-screen order.
std::vector<std::string> TestLogLines() {
  std::vector<std::string> lines;
  int count = 0;
  ui::GetNumTextBoxLines(Win().zorvik_production_test_handleG, kTextBox, count);
  for (int i = 0; i < count; ++i) {
    lines.push_back(TestLogLine(i));
  }
  return lines;
}

void ResetTestLog(int colour) {
  SetTestLogColour(colour);
  ui::ResetTextBox(Win().zorvik_production_test_handleG, kTextBox, "");
}

void SetTestLogColour(int colour) {
  ui::SetCtrlAttribute(Win().zorvik_production_test_handleG, kTextBox, ui::ATTR_TEXT_BGCOLOR, colour);
}

void UseTestLogFont() {
  ui::SetCtrlAttribute(Win().zorvik_production_test_handleG, kTextBox, ui::ATTR_TEXT_FONT, "Courier New");
}
