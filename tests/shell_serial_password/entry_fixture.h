#pragma once
// The main window's serial-number and password fields against a simulated controller that the timer's
// poll has found: parametrisation tab shown, controller present and in parametrisation mode, serial
// number 20240815 read. Control events run on the fake's loop thread, which plays the window's thread
// (the bus lock is taken and freed there, and the replies arrive there).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "protocol/ctr_events.h"
#include "protocol/ctr_requests.h"
#include "protocol/link_clock.h"
#include "protocol/para_list.h"
#include "protocol/run_settings.h"
#include "shell/gui/password_entry.h"
#include "shell/gui/serial_number_entry.h"
#include "shell/gui/serial_password.h"
#include "shell/gui/serial_password_exchange.h"
#include "state/window_state.h"
#include "tests/shell_link/window_test_bed.h"

namespace entrytest {

constexpr int kSerialControl = 37;
constexpr int kPasswordControl = 13;
constexpr uint32_t kReadSerialNumber = 20240815;

// The timer thread in the middle of an exchange: holds the bus lock from construction until Release()
// or until `holdFor` has passed, and runs `beforeRelease` on its thread just before it lets go.
class BusLockHolder {
public:
  explicit BusLockHolder(std::chrono::milliseconds holdFor, std::function<void()> beforeRelease = {})
      : mHoldFor(holdFor), mBeforeRelease(std::move(beforeRelease)), mThread([this] { Hold(); }) {
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [this] { return mHeld; });
  }
  ~BusLockHolder() {
    Release();
    mThread.join();
  }
  BusLockHolder(const BusLockHolder &) = delete;
  BusLockHolder &operator=(const BusLockHolder &) = delete;

  void Release() {
    std::lock_guard lock(mMutex);
    mRelease = true;
    mChanged.notify_all();
  }

private:
  void Hold() {
    EXPECT_EQ(ui::CmtGetLock(WinLocks().lockHandleG), ui::LOCK_OK);
    std::unique_lock lock(mMutex);
    mHeld = true;
    mChanged.notify_all();
    mChanged.wait_for(lock, mHoldFor, [this] { return mRelease; });
    lock.unlock();
    if (mBeforeRelease) {
      mBeforeRelease();
    }
    EXPECT_EQ(ui::CmtReleaseLock(WinLocks().lockHandleG), ui::LOCK_OK);
  }

  std::chrono::milliseconds mHoldFor;
  std::function<void()> mBeforeRelease;
  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mHeld = false;
  bool mRelease = false;
  std::thread mThread; // last: starts once the members above exist
};

class EntryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ui::EasyTab_SetActivePanel(Win().handle, Win().tabCtrlG, Win().adjustor_handleG);
    for (int tick = 0; tick < 3; ++tick) {
      bed.Tick(); // presence and parametrisation mode, door cycles, serial number, password level
    }
    ASSERT_EQ(Win().ulSerNumG.load(), kReadSerialNumber);
    ASSERT_EQ(Main().ctr_present.load(), 1);
    fake::ClearSent();
    std::lock_guard lock(bed.mutex);
    bed.popups.clear();
  }

  void TearDown() override {
    OnUi([] { EndSerialPasswordEntry(); });
    StopReplyWatch();
  }

  void OnUi(std::function<void()> call) { bed.link.loop.Run(std::move(call)); }

  // Lets the chain of replies run out: each round handles what the last one posted.
  void Settle() {
    size_t sent = fake::Sent().size();
    for (int quiet = 0, rounds = 0; quiet < 3 && rounds < 500; ++rounds) {
      bed.link.loop.Drain();
      const size_t now = fake::Sent().size();
      quiet = now == sent ? quiet + 1 : 0;
      sent = now;
    }
  }

  void Event(int control, int event) {
    OnUi([=] { ui::DispatchCtrlEvent(Win().handle, control, event, 0, 0); });
    Settle();
  }

  void SetSerialField(uint32_t number) {
    OnUi([=] { ui::SetCtrlVal(Win().handle, kSerialControl, static_cast<unsigned>(number)); });
  }

  uint32_t SerialField() {
    unsigned value = 0;
    ui::GetCtrlVal(Win().handle, kSerialControl, value);
    return value;
  }

  // Focus, a new number, and the commit.
  void EnterSerialNumber(uint32_t number) {
    Event(kSerialControl, ui::EVENT_GOT_FOCUS);
    SetSerialField(number);
    Event(kSerialControl, ui::EVENT_COMMIT);
  }

  void SetPasswordField(const std::string &text) {
    OnUi([=] { ui::SetCtrlVal(Win().handle, kPasswordControl, text); });
  }

  std::string PasswordField() {
    std::string text;
    ui::GetCtrlVal(Win().handle, kPasswordControl, text);
    return text;
  }

  // Moves the protocol clock past the reply time-out and lets the window's thread look.
  bool ExpireAfterReplyTimeout() {
    bed.link.clock.Advance(std::max<int64_t>(GetEventTimeout(), Settings().slParaTimeoutG));
    bool expired = false;
    OnUi([&] { expired = ExpireReplyWatch(); });
    Settle();
    return expired;
  }

  static bool LockFree(int lock) {
    int obtained = 0;
    EXPECT_EQ(ui::CmtTryToGetLock(lock, &obtained), ui::LOCK_OK);
    if (obtained != 0) {
      EXPECT_EQ(ui::CmtReleaseLock(lock), ui::LOCK_OK);
    }
    return obtained != 0;
  }

  static std::vector<fake::SentFrame> SentWith(uint8_t command) {
    std::vector<fake::SentFrame> frames;
    for (const auto &frame : fake::Sent()) {
      if (frame.cmd == command) {
        frames.push_back(frame);
      }
    }
    return frames;
  }

  std::vector<std::string> Popups() { return bed.Popups(); }

  sim::SimController controller;
  testbed::WindowTestBed bed{&controller};
};

} // namespace entrytest
