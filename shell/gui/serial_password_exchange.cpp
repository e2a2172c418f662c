#include "shell/gui/serial_password_exchange.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/ui_thread.h"
#include "protocol/ctr_events.h"
#include "protocol/link_clock.h"
#include "protocol/run_settings.h"
#include "protocol/settings_file.h"
#include "state/main_state.h"
#include "state/window_state.h"

namespace {

// How often the watch looks at the protocol clock; a manual clock in tests moves only when told.
constexpr auto kCheckInterval = std::chrono::milliseconds(20);

// One thread while an exchange is watched; it only posts to the window's thread, which decides.
class ReplyWatch {
public:
  ~ReplyWatch() { Stop(); }

  void Start(std::function<void()> onTimeout) {
    std::lock_guard lock(mMutex);
    // Never shorter than the configured time-out: the short one of an absent controller is for pings.
    mDeadline = ProtocolClock().NowMs() + std::max<int64_t>(GetEventTimeout(), Settings().slParaTimeoutG);
    mOnTimeout = std::move(onTimeout);
    mArmed = true;
    mPosted = false;
    if (!mThread.joinable()) {
      mQuit = false;
      mThread = std::thread([this] { Run(); });
    }
    mChanged.notify_all();
  }

  void Stop() {
    std::thread thread;
    {
      std::lock_guard lock(mMutex);
      mArmed = false;
      mOnTimeout = nullptr;
      mQuit = true;
      thread = std::move(mThread);
    }
    mChanged.notify_all();
    if (thread.joinable()) {
      thread.join();
    }
  }

  bool Expire() {
    std::function<void()> onTimeout;
    {
      std::lock_guard lock(mMutex);
      if (!mArmed || ProtocolClock().NowMs() < mDeadline) {
        return false;
      }
      mArmed = false;
      onTimeout = std::move(mOnTimeout);
      mOnTimeout = nullptr;
    }
    if (onTimeout) {
      onTimeout();
    }
    return true;
  }

  bool Running() {
    std::lock_guard lock(mMutex);
    return mArmed;
  }

private:
  void Run() {
    std::unique_lock lock(mMutex);
    while (!mQuit) {
      if (mArmed && !mPosted && ProtocolClock().NowMs() >= mDeadline) {
        mPosted = true;
        lock.unlock();
        // Refused only while the window quits: no exchange is left to end then.
        (void)ui::PostToUiThread([] { ExpireReplyWatch(); });
        lock.lock();
        continue;
      }
      mChanged.wait_for(lock, kCheckInterval);
    }
  }

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::thread mThread;
  std::function<void()> mOnTimeout;
  int64_t mDeadline = 0;
  bool mArmed = false;
  bool mPosted = false;
  bool mQuit = false;
};

ReplyWatch &Watch() {
  static ReplyWatch watch;
  return watch;
}

} // namespace

void StartReplyWatch(std::function<void()> onTimeout) {
  Watch().Start(std::move(onTimeout));
}

void StopReplyWatch() {
  Watch().Stop();
}

bool ExpireReplyWatch() {
  return Watch().Expire();
}

bool ReplyWatchRunning() {
  return Watch().Running();
}

void ShowEntryMessage(const std::string &text) {
  if (isGui() != 0) {
    ui::MessagePopup(kWindowTitle, text);
  } else {
    std::fprintf(stderr, "%s", text.c_str());
    std::fflush(stderr);
  }
}

void WipeText(std::string &text) {
  volatile char *bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[i] = 0;
  }
  text.clear();
}
