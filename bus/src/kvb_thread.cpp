#include "bus/src/kvb_thread.h"

namespace kvb {
namespace {
thread_local const KVB_Thread *tRunning = nullptr;
}

int KVB_Thread::threadStart(KVB_Thread *self) {
  tRunning = self;
  return self->run();
}

bool KVB_Thread::inThread() const {
  return tRunning == this;
}

KVB_Thread::~KVB_Thread() {
  join();
}

void KVB_Thread::resume() {
  if (!mThread.joinable()) {
    mThread = std::thread(&KVB_Thread::threadStart, this);
  }
}

void KVB_Thread::join() {
  if (mThread.joinable() && !inThread()) {
    mThread.join();
  }
}

} // namespace kvb
