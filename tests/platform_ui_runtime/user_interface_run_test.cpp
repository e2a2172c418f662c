// A run of the window run-time owns its panels, bindings, timers, popup script and quit; a fresh run
// sees none of the one before, and its end takes them all, the views on the window's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/user_interface_run.h"

namespace ui {
namespace {

constexpr const char *kUir = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<uir>
  <panel number="1" title="Main">
    <control number="3" kind="numeric" label="Port" callback="OnPort"/>
  </panel>
  <panel number="2" title="Page"/>
</uir>)";

int OnPort(int, int, int, void *, int, int) {
  return 0;
}

int OnIdleTick(int, int, void *, int, int) {
  return 0;
}

class UserInterfaceRunTest : public ::testing::Test {
protected:
  void SetUp() override { std::ofstream("MainGUI.uir") << kUir; }
};

TEST_F(UserInterfaceRunTest, AFreshRunSeesNothingOfTheOneBeforeWhichComesBackWhole) {
  RegisterCtrlCallback("OnPort", OnPort);
  const int main = LoadPanel(0, "MainGUI.uir", 1);
  ASSERT_GT(main, 0) << LastLoadError();
  ASSERT_EQ(SetCtrlVal(main, 3, 1), UI_OK);
  int asked = 0;
  SetPopupResponder([&](const PopupRequest &) {
    ++asked;
    return PopupAnswer{1, {}};
  });
  const int timer = NewAsyncTimer(10.0, -1, 0, OnIdleTick, nullptr);
  ASSERT_GT(timer, 0);

  {
    const UserInterfaceRun fresh;
    EXPECT_FALSE(IsCallbackRegistered("OnPort"));
    EXPECT_EQ(PanelNumber(main), UI_ERR_NO_PANEL);
    EXPECT_EQ(LoadPanel(0, "MainGUI.uir", 1), UI_ERR_NO_CALLBACK) << "the bindings are the run's own";
    double enabled = 0;
    EXPECT_EQ(GetAsyncTimerAttribute(timer, ASYNC_ATTR_ENABLED, &enabled), ASYNC_ERR_ID);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ConfirmPopup("t", "unscripted"), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(asked, 0) << "the popup script is the run's own";
  }

  EXPECT_TRUE(IsCallbackRegistered("OnPort"));
  int value = 0;
  EXPECT_EQ(GetCtrlVal(main, 3, value), UI_OK);
  EXPECT_EQ(value, 1);
  double enabled = 1;
  EXPECT_EQ(GetAsyncTimerAttribute(timer, ASYNC_ATTR_ENABLED, &enabled), ASYNC_OK);
  EXPECT_EQ(ConfirmPopup("t", "scripted"), 1);
  EXPECT_EQ(asked, 1);
}

// Handles and timer ids name one thing for the process's life: an old run's handle is not a new run's.
TEST_F(UserInterfaceRunTest, AnEndedRunsHandlesAndTimerIdsReachNothingLater) {
  int oldPanel = 0;
  int oldTimer = 0;
  {
    const UserInterfaceRun run;
    oldPanel = LoadPanel(0, "MainGUI.uir", 2);
    oldTimer = NewAsyncTimer(10.0, -1, 0, OnIdleTick, nullptr);
    ASSERT_GT(oldPanel, 0) << LastLoadError();
    ASSERT_GT(oldTimer, 0);
  }
  const UserInterfaceRun run;
  const int panel = LoadPanel(0, "MainGUI.uir", 2);
  const int timer = NewAsyncTimer(10.0, -1, 0, OnIdleTick, nullptr);
  EXPECT_NE(panel, oldPanel);
  EXPECT_NE(timer, oldTimer);
  EXPECT_EQ(PanelNumber(oldPanel), UI_ERR_NO_PANEL);
  EXPECT_EQ(DiscardAsyncTimer(oldTimer), ASYNC_ERR_ID);
  EXPECT_EQ(PanelNumber(panel), 2);
}

struct SlowTick {
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<int> ended{0};
};

int OnSlowTick(int, int, void *data, int, int) {
  auto &tick = *static_cast<SlowTick *>(data);
  tick.started = true;
  while (!tick.release) {
    std::this_thread::yield();
  }
  ++tick.ended;
  return 0;
}

// A tick may still reach the panels: the run's end waits for it, and no tick comes after.
TEST_F(UserInterfaceRunTest, TheEndOfARunWaitsForARunningTickAndEndsItsTimers) {
  SlowTick tick;
  auto run = std::make_unique<UserInterfaceRun>();
  ASSERT_GT(NewAsyncTimer(0.001, -1, 1, OnSlowTick, &tick), 0);
  while (!tick.started) {
    std::this_thread::yield();
  }
  std::atomic<bool> ended{false};
  std::thread ender([&] {
    run.reset();
    ended = true;
  });
  // The end cannot pass the tick that runs, however long it takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ended.load());
  tick.release = true;
  ender.join();
  const int ticks = tick.ended.load();
  EXPECT_GE(ticks, 1);
  std::this_thread::yield();
  EXPECT_EQ(tick.ended.load(), ticks) << "the timer's thread has ended with the run";
}

// The window's queue: work posted to it runs when the main thread serves it.
class QueuedWindow {
public:
  QueuedWindow() {
    SetUiThreadHooks(UiThreadHooks{[this] { return std::this_thread::get_id() == mWindowThread; }, [] {},
                                   [this](std::function<void()> work) {
                                     std::lock_guard lock(mMutex);
                                     mQueue.push_back(std::move(work));
                                     return true;
                                   }});
  }
  ~QueuedWindow() { ClearUiThreadHooks(); }
  QueuedWindow(const QueuedWindow &) = delete;
  QueuedWindow &operator=(const QueuedWindow &) = delete;

  void ServeUntil(const std::atomic<bool> &done) {
    while (!done) {
      std::function<void()> work;
      {
        std::lock_guard lock(mMutex);
        if (!mQueue.empty()) {
          work = std::move(mQueue.front());
          mQueue.pop_front();
        }
      }
      if (work) {
        work();
      } else {
        std::this_thread::yield();
      }
    }
  }

private:
  const std::thread::id mWindowThread = std::this_thread::get_id();
  std::mutex mMutex;
  std::deque<std::function<void()>> mQueue;
};

struct ViewEnd {
  int panel = 0;
  bool onWindowThread = false;
};

class RecordingView final : public PanelView {
public:
  RecordingView(int panel, std::thread::id windowThread, std::vector<ViewEnd> &ends)
      : mPanel(panel), mWindowThread(windowThread), mEnds(ends) {}
  ~RecordingView() override { mEnds.push_back({mPanel, std::this_thread::get_id() == mWindowThread}); }
  void Refresh(int, unsigned) override {}
  void PanelChanged() override {}

private:
  int mPanel;
  std::thread::id mWindowThread;
  std::vector<ViewEnd> &mEnds;
};

// A parent's widget may own its children's: children end first, all on the window's thread, also when
// the run ends on another.
TEST_F(UserInterfaceRunTest, TheEndOfARunEndsItsViewsOnTheWindowsThreadChildrenFirst) {
  QueuedWindow window;
  std::vector<ViewEnd> ends;
  const auto windowThread = std::this_thread::get_id();
  SetViewFactory([&](int panel) { return std::make_unique<RecordingView>(panel, windowThread, ends); });
  auto run = std::make_unique<UserInterfaceRun>();
  const int top = LoadPanel(0, "MainGUI.uir", 2);
  const int child = LoadPanel(top, "MainGUI.uir", 2);
  const int grandchild = LoadPanel(child, "MainGUI.uir", 2);
  ASSERT_GT(LoadPanel(0, "MainGUI.uir", 2), 0) << "a second top-level panel";
  ASSERT_GT(grandchild, 0) << LastLoadError();

  std::atomic<bool> ended{false};
  std::thread ender([&] {
    run.reset();
    ended = true;
  });
  window.ServeUntil(ended);
  ender.join();
  SetViewFactory(nullptr);

  ASSERT_EQ(ends.size(), 4u);
  std::vector<int> order;
  for (const auto &end : ends) {
    EXPECT_TRUE(end.onWindowThread) << "panel " << end.panel;
    order.push_back(end.panel);
  }
  const auto at = [&](int panel) { return std::find(order.begin(), order.end(), panel) - order.begin(); };
  EXPECT_LT(at(grandchild), at(child));
  EXPECT_LT(at(child), at(top));
}

// The window may end before its run (one window for many tests' runs): its views go with it, before its
// application does; the panels stay as models.
TEST_F(UserInterfaceRunTest, TheWindowsEndTakesTheViewsItMade) {
  std::vector<ViewEnd> ends;
  const auto windowThread = std::this_thread::get_id();
  SetUiThreadHooks(UiThreadHooks{[] { return true; }, [] {}, [](std::function<void()>) { return true; }});
  SetViewFactory([&](int panel) { return std::make_unique<RecordingView>(panel, windowThread, ends); });
  const int top = LoadPanel(0, "MainGUI.uir", 2);
  const int child = LoadPanel(top, "MainGUI.uir", 2);
  ASSERT_NE(ViewOf(child), nullptr);

  SetViewFactory(nullptr);
  ClearUiThreadHooks();

  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].panel, child);
  EXPECT_EQ(ends[1].panel, top);
  EXPECT_EQ(ViewOf(top), nullptr);
  EXPECT_EQ(PanelNumber(child), 2);
}

// A window that quit turns down work for good, but only for its own run.
TEST_F(UserInterfaceRunTest, AQuitEndsWithItsRun) {
  SetUiThreadHooks(UiThreadHooks{[] { return false; }, [] {},
                                 [](std::function<void()> work) {
                                   work();
                                   return true;
                                 }});
  SetLoopBackend(LoopBackend{[] { return 0; }, [](int) {}});
  {
    const UserInterfaceRun quitting;
    ASSERT_EQ(QuitUserInterface(0), UI_OK);
    EXPECT_FALSE(RunOnUiAndWait([] {})) << "a window that quit begins nothing new";
  }
  EXPECT_TRUE(RunOnUiAndWait([] {})) << "the run before has not quit";
  SetLoopBackend(LoopBackend{});
  ClearUiThreadHooks();
}

} // namespace
} // namespace ui
