#pragma once
// The port's send lock, taken by the caller's threads and the port thread. Priority-inheriting, as the
// port thread shares it with threads that have no real-time priority; the lines its holder traces are
// gathered and go to the trace's queue once it is let go, so no holder ever waits for the trace's lock,
// nor makes the port thread wait while it does.
#include "bus/src/pi_mutex.h"
#include "bus/src/trace_log.h"

namespace kvb {

class SendLock {
public:
  // The names the standard's locks call.
  void lock() { // NOLINT(readability-identifier-naming)
    mMutex.lock();
    TraceLog::GatherLines();
  }
  void unlock() { // NOLINT(readability-identifier-naming)
    mMutex.unlock();
    TraceLog::QueueGatheredLines();
  }
  bool try_lock() { // NOLINT(readability-identifier-naming)
    if (!mMutex.try_lock()) {
      return false;
    }
    TraceLog::GatherLines();
    return true;
  }

private:
  PiMutex mMutex;
};

} // namespace kvb
