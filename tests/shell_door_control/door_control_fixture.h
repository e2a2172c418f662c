#pragma once
// The door-control tab on the real panels, a simulated controller behind the fake bus library, a
// controller present and the display requests allowed. The test thread plays both the timer thread
// (poll) and the window's thread (buttons, switches); replies run on the fake's loop thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ctr_data.h"
#include "protocol/ctr_requests.h"
#include "protocol/run_settings.h"
#include "protocol/settings_file.h"
#include "shell/gui/door_control.h"
#include "shell/gui/door_control_state.h"
#include "state/window_state.h"
#include "tests/shell_link/window_test_bed.h"

namespace door_test {

// Another thread holds a lock (as the timer's poll holds the bus lock during an exchange) until
// Release or the end of the scope.
class LockHolder {
public:
  explicit LockHolder(int lock)
      : mThread([this, lock] {
          EXPECT_EQ(ui::CmtGetLock(lock), ui::LOCK_OK);
          mHeld.set_value();
          mRelease.get_future().wait();
          EXPECT_EQ(ui::CmtReleaseLock(lock), ui::LOCK_OK);
        }) {
    mHeld.get_future().wait();
  }
  ~LockHolder() {
    Release();
    mThread.join();
  }
  LockHolder(const LockHolder &) = delete;
  LockHolder &operator=(const LockHolder &) = delete;
  void Release() {
    if (!mReleased.exchange(true)) {
      mRelease.set_value();
    }
  }

private:
  std::promise<void> mHeld;
  std::promise<void> mRelease;
  std::atomic<bool> mReleased{false};
  std::thread mThread;
};

class DoorControlTest : public ::testing::Test {
protected:
  DoorControlTest() {
    SetCapsLockSource([this] { return capsLock.load(); });
    SetBusPrtlState(-1, 1);
    Settings().displaymode = "LCD "; // as Config.xml gives it
    Main().ctr_present = 1;
    fake::ClearSent();
  }
  ~DoorControlTest() override { Settle(); }

  static int Door() { return Win().doorcontrol_handleG; }

  // One tick of the tab's poll with every reply handled.
  void Poll() {
    HandleTimerDC(0, 0, 0, nullptr, 0, 0);
    bed.link.loop.Drain();
  }

  // Until the window-event mode has ended (busy repeats chain further replies).
  void Settle() {
    for (int i = 0; i < 200 && getWinEvent() != WINEVENT_NONE; ++i) {
      bed.link.loop.Drain();
    }
    bed.link.loop.Drain();
  }

  void Event(int control, int event) {
    ui::DispatchCtrlEvent(Door(), control, event, 0, 0);
    Settle();
  }

  void Switch(int control, int value) {
    ui::SetCtrlVal(Door(), control, value);
    Event(control, ui::EVENT_VAL_CHANGED);
  }

  // The data of every frame sent with this command, in order.
  static std::vector<std::vector<uint8_t>> SentData(uint8_t command) {
    std::vector<std::vector<uint8_t>> frames;
    for (const auto &frame : fake::Sent()) {
      if (frame.cmd == command) {
        frames.push_back(frame.data);
      }
    }
    return frames;
  }

  static std::vector<uint8_t> SentCommands() {
    std::vector<uint8_t> commands;
    for (const auto &frame : fake::Sent()) {
      commands.push_back(frame.cmd);
    }
    return commands;
  }

  static int Value(int control) {
    int value = -1;
    ui::GetCtrlVal(Door(), control, value);
    return value;
  }

  static std::string Text(int control) {
    std::string text;
    ui::GetCtrlVal(Door(), control, text);
    return text;
  }

  static bool Visible(int control) {
    return testbed::WindowTestBed::Attribute(Door(), control, ui::ATTR_VISIBLE) == 1;
  }

  static std::string Cell(int table, int column, int row) {
    ui::Value value;
    ui::GetTableCellVal(Door(), table, ui::CellPoint{column, row}, value);
    return ui::ValueAsText(value);
  }

  DoorControlState doorControl; // the fixture's own, with its Caps Lock source; ends last
  sim::SimController controller;
  testbed::WindowTestBed bed{&controller};
  std::atomic<bool> capsLock{false};
};

} // namespace door_test
