#pragma once
// The window's panels from the real MainGUI.uir, no display, with the time-switch tab's state, Para
// and the program store fresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/ui/runtime/ui.h"
#include "protocol/protocol_hooks.h"
#include "sim/controller/sim_timeswitch.h"
#include "sim/controller/sim_timeswitch_responder.h"
#include "state/window_state.h"
#include "tests/shell_link/window_test_bed.h"
#include "timeswitch/core/program_store.h"
#include "timeswitch/core/ts_transfer.h"
#include "timeswitch/gui/program_table.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace tstab {

inline int Tab() {
  return Win().timeswitch_handleG.load();
}

inline std::string Cell(int column, int row) {
  ui::Value value;
  ui::GetTableCellVal(Tab(), TS_PRG_TABLE, {column, row}, value);
  return ui::ValueAsText(value);
}

inline int CellTextColour(int column, int row) {
  const auto cell = ui::FindControl(Tab(), TS_PRG_TABLE)->Cell({column, row});
  return cell ? cell->textColour : -1;
}

inline int Value(int panel, int control) {
  int value = -1;
  ui::GetCtrlVal(panel, control, value);
  return value;
}

inline bool Dimmed(int panel, int control) {
  return testbed::WindowTestBed::Attribute(panel, control, ui::ATTR_DIMMED) == 1;
}

inline bool Visible(int panel, int control) {
  return testbed::WindowTestBed::Attribute(panel, control, ui::ATTR_VISIBLE) == 1;
}

// What the table sends while the user works in it; events go through the callback bound by name.
struct TableUser {
  static void Event(int event, int eventData1 = 0, int eventData2 = 0) {
    ui::DispatchCtrlEvent(Tab(), TS_PRG_TABLE, event, eventData1, eventData2);
  }
  static void Select(int column, int row) { ui::SetActiveTableCell(Tab(), TS_PRG_TABLE, {column, row}); }
  static void DoubleClick(int column, int row) {
    Select(column, row);
    Event(4);
  }
  static void Key(int key) { Event(7, key); }
  // Types a text into a cell; the value-changed event follows.
  static void Type(int column, int row, const std::string &text) {
    Select(column, row);
    ui::SetTableCellVal(Tab(), TS_PRG_TABLE, {column, row}, text);
    Event(ui::EVENT_VAL_CHANGED, row, column);
  }
  static void Commit(int column, int row) { Event(ui::EVENT_COMMIT, row, column); }
  // A whole edit: double click, type, commit.
  static void Edit(int column, int row, const std::string &text) {
    DoubleClick(column, row);
    Type(column, row, text);
    Commit(column, row);
  }
};

inline constexpr int kEnter = 0x500;
inline constexpr int kEscape = 0x300;
inline constexpr int kF2 = 0x1000;

} // namespace tstab

namespace tstab {

// The simulated controller with its time switch, behind the fake bus of the window's test bed, and the
// time-switch tab shown (its mode on, the program store handed to the reply dispatcher).
class SimulatedTab : public ::testing::Test {
protected:
  SimulatedTab() {
    RegisterTimeSwitchHooks();
    SetFlagTS(1);
  }
  ~SimulatedTab() override { SetTimeSwitchHooks(nullptr); }

  struct Sim {
    sim::SimController controller;
    sim::SimTimeSwitch ts;
    sim::TimeSwitchResponder responder{controller, ts};
  } sim;
  testbed::WindowTestBed bed{&sim.responder};
};

} // namespace tstab
