/*
 * Runs Run() in a thread made on the first Resume(), and records the running object thread-locally
 * so InThread() can tell its own thread.
 */
#include "bus/src/kvb_thread.h"

namespace kvb {
namespace {
thread_local const KVB_Thread *tRunning = nullptr;
}

int KVB_Thread::ThreadStart(KVB_Thread *self) {
  tRunning = self;
  return self->Run();
}

bool KVB_Thread::InThread() const {
  return tRunning == this;
}

KVB_Thread::~KVB_Thread() {
  Join();
}

void KVB_Thread::Resume() {
  if (!mThread.joinable()) {
    mThread = std::thread(&KVB_Thread::ThreadStart, this);
  }
}

void KVB_Thread::Join() {
  // A join from inside Run() would wait on itself, so it is skipped.
  if (mThread.joinable() && !InThread()) {
    mThread.join();
  }
}

} // namespace kvb
