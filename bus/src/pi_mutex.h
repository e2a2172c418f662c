#pragma once
// A mutex that lends its holder the priority of its highest waiter. The port thread runs at real-time
// priority where it may and shares its locks with the caller's threads, which do not: with a plain
// mutex a caller preempted while holding one would hold the port thread off for as long as the
// machine's other work takes.
#include <pthread.h>

namespace kvb {

class PiMutex {
public:
  PiMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&mMutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~PiMutex() { pthread_mutex_destroy(&mMutex); }
  PiMutex(const PiMutex &) = delete;
  PiMutex &operator=(const PiMutex &) = delete;

  // The names the standard's locks and condition variables call.
  void lock() { pthread_mutex_lock(&mMutex); }                    // NOLINT(readability-identifier-naming)
  void unlock() { pthread_mutex_unlock(&mMutex); }                // NOLINT(readability-identifier-naming)
  bool try_lock() { return pthread_mutex_trylock(&mMutex) == 0; } // NOLINT(readability-identifier-naming)

private:
  pthread_mutex_t mMutex;
};

} // namespace kvb
