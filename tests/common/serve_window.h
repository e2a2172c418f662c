#pragma once
// Waiting in a window test on the window's own thread: the window goes on serving its events meanwhile.
#include <QApplication>

#include <chrono>
#include <functional>

namespace sk::test {

// False after the time-out.
inline bool ServeWindowUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    // A wait inside a posted call (a test's script is one) sees the calls posted before it only once
    // something new is posted; the window's first showing is one of them.
    QCoreApplication::sendPostedEvents();
  }
  return true;
}

} // namespace sk::test
