#pragma once
// The program table's cell texts: how a program's fields are shown, and how an edited cell's text is
// validated and taken into the program. No window here, so the rules can be tested on their own.
#include <array>
#include <cstdint>
#include <string>

#include "timeswitch/core/switch_program.h"

// Columns of the program table; rows 1 to 50 are programs 1 to 50.
enum PrgTableColumn : int {
  PRG_COL_NUMBER = 1,
  PRG_COL_CHANNELS = 2,
  PRG_COL_STATE = 3,
  PRG_COL_PRIORITY = 4,
  PRG_COL_START = 5,
  PRG_COL_END = 6,
  PRG_COL_DAYS = 7,
  PRG_COL_TIME = 8,
};
inline constexpr int kPrgTableColumns = 8;

// The column that shows each program field (PrgField 0 to 9); the time column shows fields 4 to 6.
inline constexpr std::array<int, 10> g_fieldColumn = {1, 2, 3, 7, 8, 8, 8, 4, 5, 6};

inline constexpr int kStateOnColour = 0x008000;
inline constexpr int kStateOffColour = 0x000000;

// The longest cell text that is taken: the table's text buffers hold 19 characters.
inline constexpr size_t kCellTextMax = 19;

// "ABCD" letters in any order, each at most once, '-' for nothing; the caller upper-cases. The mask 0
// to 15, or -1.
int32_t ParseChannelLetters(const std::string &text);
// Four characters: "ABCD"[k] when bit k is set, else '-'.
std::string FormatChannelLetters(LogicChannelMask mask);

// The text a column shows for a program (row = program number).
std::string PrgCellText(const SwitchProgram &program, int prgNumber, int column);
// The text colour of the state column.
int PrgStateColour(const SwitchProgram &program);

enum CellCheck : int32_t { CELL_REJECTED = -1, CELL_TAKEN = 0, CELL_REWRITTEN = 1 };

// Validates an edited cell of a column and takes it into the program: rejected (the program is
// unchanged), taken as typed, or taken and the text rewritten to its normal form.
CellCheck CheckCellText(SwitchProgram &program, int column, std::string &text);
