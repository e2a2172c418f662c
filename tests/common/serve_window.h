#pragma once
// Waiting in a window test on the window's own thread: the window goes on serving its events meanwhile.
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <functional>

namespace sk::test {

// False after the time-out. The loop sleeps between events: a test that turned it without waiting kept
// a core busy for its whole run, which the library's and the simulator's threads then lacked.
inline bool ServeWindowUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // What is waited for may change on another thread without an event to tell it: a tick looks again.
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.start(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // A wait inside a posted call (a test's script is one) sees the calls posted before it only once
    // something new is posted; the window's first showing is one of them.
    QCoreApplication::sendPostedEvents();
  }
  return true;
}

} // namespace sk::test
