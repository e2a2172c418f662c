// The time-switch tab's dimming and marks from the link's state and the tab's data.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "protocol/file_names.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/timeswitch_gui/ts_panel_fixture.h"
#include "timeswitch/core/program_file.h"
#include "timeswitch/core/ts_data.h"
#include "timeswitch/gui/ts_visibility.h"

namespace {

using tstab::Dimmed;
using tstab::Tab;
using tstab::Visible;

// A fresh set of panels for each test.
class TsVisibility : public ::testing::Test {
protected:
  testbed::WindowPanels panels;
};

// Read and clock are dimmed while busy or absent. Write is dimmed while busy, absent or without a
// program list. Load is dimmed only while busy. The editing controls are dimmed while busy or
// without a program list.
TEST_F(TsVisibility, DimmingFollowsBusyAbsentAndProgramList) {
  struct Case {
    bool busy, absent, ok;
    bool readAndClock, write, load, editing;
  };
  const Case cases[] = {
      {false, false, true, false, false, false, false}, {false, false, false, false, true, false, true},
      {false, true, true, true, true, false, false},    {true, false, true, true, true, true, true},
      {true, true, false, true, true, true, true},
  };
  for (const Case &c : cases) {
    // Labels a case by its three flags, e.g. busy false, absent true, ok true gives "011".
    SCOPED_TRACE(std::to_string(c.busy) + std::to_string(c.absent) + std::to_string(c.ok));
    SetCtrComm(c.busy ? 1 : 0);
    SetCtrPresent(c.absent ? 0 : 1);
    TsTab().g_prgListOk = c.ok ? 1 : 0;
    HandleVisibilityTS();
    EXPECT_EQ(Dimmed(Tab(), TS_READ_BUTTON), c.readAndClock);
    EXPECT_EQ(Dimmed(Tab(), TS_CLOCK_BUTTON), c.readAndClock);
    EXPECT_EQ(Dimmed(Tab(), TS_WRITE_BUTTON), c.write);
    EXPECT_EQ(Dimmed(Tab(), TS_LOAD_BUTTON), c.load);
    for (const int control : std::initializer_list<int>{TS_SAVE_BUTTON, TS_PRG_TABLE, TS_RESET_BUTTON,
                                                        TS_MONTH_RING, TS_YEAR, TS_CHANNEL_A, TS_CHANNEL_B,
                                                        TS_CHANNEL_C, TS_CHANNEL_D, TS_ACTIVATION_SWITCH}) {
      EXPECT_EQ(Dimmed(Tab(), control), c.editing) << control;
    }
    EXPECT_EQ(Visible(Tab(), TS_VERSION_TEXT), !c.busy);
    // These main-window controls follow only the busy state.
    for (const int control : {2, 4, 5, 13, 15, 21, 34}) {
      EXPECT_EQ(Dimmed(Win().handle, control), c.busy) << "main window " << control;
    }
  }
}

// The unsaved mark and the file name take turns: the mark shows while there is something to save,
// and the name shows otherwise.
TEST_F(TsVisibility, UnsavedMarkAndFileName) {
  SetCtrPresent(1);
  TsTab().g_prgListOk = 1;
  Ts().ubAmountProgLoadedG = 3;
  SetShownProgramFile("timetable.xml");
  TsTab().g_needtosave = 1;
  HandleVisibilityTS();
  EXPECT_TRUE(Visible(Tab(), TS_UNSAVED_MARK));
  EXPECT_FALSE(Visible(Tab(), TS_FILE_NAME));
  TsTab().g_needtosave = 0;
  HandleVisibilityTS();
  EXPECT_FALSE(Visible(Tab(), TS_UNSAVED_MARK));
  EXPECT_TRUE(Visible(Tab(), TS_FILE_NAME));
  std::string shown;
  ui::GetCtrlVal(Tab(), TS_FILE_NAME, shown);
  EXPECT_EQ(shown, "timetable.xml");

  // No program from the last file: the name is not renewed, and without a program list it is hidden.
  Ts().ubAmountProgLoadedG = 0;
  // The refresh below must keep "timetable.xml", because no program was loaded from "other.xml".
  SetShownProgramFile("other.xml");
  TsTab().g_prgListOk = 0;
  HandleVisibilityTS();
  ui::GetCtrlVal(Tab(), TS_FILE_NAME, shown);
  EXPECT_EQ(shown, "timetable.xml");
  EXPECT_FALSE(Visible(Tab(), TS_FILE_NAME));
}

// Names of up to 27 characters stay whole. Longer ones keep their last 24 characters behind "...".
// For example, the 31-character name drops its first 7 characters, and the 28-character one drops
// its first 4.
TEST_F(TsVisibility, LongFileNamesShowTheirEnd) {
  const std::string name31 = "abcdefghijklmnopqrstuvwxyz01234"; // 31 characters
  EXPECT_EQ(ShortFileName(name31), "..." + name31.substr(7));
  EXPECT_EQ(ShortFileName(name31.substr(0, 28)), "..." + name31.substr(4, 24));
  EXPECT_EQ(ShortFileName(name31.substr(0, 27)), name31.substr(0, 27));
  EXPECT_EQ(ShortFileName(""), "");
}

// This thread holds the bus lock, so the refresh on the other thread must wait. The 20 ms pause
// only catches a refresh that finishes within that time.
TEST_F(TsVisibility, RunsOnlyWhenTheBusLockIsFree) {
  SetCtrComm(1);
  std::atomic<bool> done{false};
  EXPECT_EQ(ui::CmtGetLock(WinLocks().lockHandleG), ui::LOCK_OK);
  std::thread other([&] {
    HandleVisibilityTS();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done.load()) << "waits while an exchange holds the bus lock";
  EXPECT_EQ(ui::CmtReleaseLock(WinLocks().lockHandleG), ui::LOCK_OK);
  other.join();
  EXPECT_TRUE(done.load());
  // Load is dimmed because communication was marked busy before the refresh.
  EXPECT_TRUE(Dimmed(Tab(), TS_LOAD_BUTTON));
}

} // namespace

namespace {

// The exchange thread keeps the lock until `release` is set, and that only happens after the
// refresh returns. A refresh that waited for the lock on the window's thread would therefore never
// end.
TEST_F(TsVisibility, WindowThreadDoesNotWaitForTheBusLock) {
  // An exchange holds the bus lock and waits for a reply that only the window's thread delivers.
  std::promise<void> held;
  std::promise<void> release;
  std::thread exchange([&] {
    EXPECT_EQ(ui::CmtGetLock(WinLocks().lockHandleG), ui::LOCK_OK);
    held.set_value();
    release.get_future().wait();
    EXPECT_EQ(ui::CmtReleaseLock(WinLocks().lockHandleG), ui::LOCK_OK);
  });
  held.get_future().wait();
  ui::UiThreadHooks hooks;
  hooks.isUiThread = [] { return true; };
  ui::SetUiThreadHooks(hooks);
  SetCtrComm(1);
  HandleVisibilityTS(); // would never return if it waited
  // The hooks are cleared before the lock is released, so later code again asks the default
  // whether it runs on the window's thread.
  ui::ClearUiThreadHooks();
  release.set_value();
  exchange.join();
  EXPECT_TRUE(Dimmed(Tab(), TS_LOAD_BUTTON));
}

} // namespace

namespace {

// Because the hook reports a thread other than the window's, each redraw is posted through
// `postToUi`. The hook counts each post and runs its work at once.
TEST_F(TsVisibility, AnUnchangedStateRedrawsNothing) {
  // Counts what the refresh asks the window to redraw.
  int redraws = 0;
  ui::UiThreadHooks hooks;
  hooks.isUiThread = [] { return false; };
  hooks.postToUi = [&](std::function<void()> work) {
    ++redraws;
    work();
    return true;
  };
  ui::SetUiThreadHooks(hooks);
  SetCtrPresent(1);
  TsTab().g_prgListOk = 1;
  Ts().ubAmountProgLoadedG = 1;
  SetShownProgramFile("a.xml");
  HandleVisibilityTS();
  EXPECT_GT(redraws, 0);
  redraws = 0;
  // The same state a second time: nothing may be posted.
  HandleVisibilityTS();
  EXPECT_EQ(redraws, 0);
  SetCtrComm(1);
  HandleVisibilityTS();
  EXPECT_GT(redraws, 0) << "a change is drawn";
  ui::ClearUiThreadHooks();
}

} // namespace
