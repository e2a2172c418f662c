#pragma once
// The time-switch tab's program table: Para, the logic channels and the activation shown in their
// controls, and the table's cell editing (remember the old text, check the edited cell, put the old
// text back on Escape or a rejected input, Enter moves on).
#include <cstdint>
#include <string>

inline constexpr int kPrgTableRows = 50;

// Shows Para, the logic channels and the activation in the tab's controls.
void FillPrgTableTS();
// Appends the table's rows up to one per program; the rows are made once and reused.
void CreatePrgTableRows();

// The table's callback.
int HandleProgrammTable(int panel, int control, int event, void *callbackData, int eventData1,
                        int eventData2);

// Checks an edited cell (row 1 to 50, column 2 to 8) and takes it into Para: -1 rejected (the caller
// puts the old text back), 0 taken as typed, 1 taken with the text rewritten (the caller shows it).
// A taken cell marks the data changed and unsaved; the calendar is redrawn in every case.
[[nodiscard]] int32_t CheckPrgTableCell(int row, int column, std::string &text);
