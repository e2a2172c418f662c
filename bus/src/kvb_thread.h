#pragma once
// Base of a library thread object: the thread is created only when resumed, so an object whose
// thread never ran ends without running anything.
#include <thread>

namespace kvb {

class KVB_Thread {
public:
  KVB_Thread() = default;
  KVB_Thread(const KVB_Thread &) = delete;
  KVB_Thread &operator=(const KVB_Thread &) = delete;
  // A derived destructor must call join() (after telling run() to end) before its members go.
  virtual ~KVB_Thread() = 0;

  // Starts run() in the thread; a second call does nothing.
  void resume();
  bool resumed() const { return mThread.joinable(); }
  // True in the thread that runs this object's run().
  bool inThread() const;

protected:
  virtual int run() = 0;
  // Waits for run() to return; nothing when the thread never started or already ended.
  void join();

private:
  static int threadStart(KVB_Thread *self);

  std::thread mThread;
};

} // namespace kvb
