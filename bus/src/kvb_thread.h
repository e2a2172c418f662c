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
  // A derived destructor must call Join() (after telling Run() to end) before its members go.
  virtual ~KVB_Thread() = 0;

  // Starts Run() in the thread; a second call does nothing.
  void Resume();
  bool Resumed() const { return mThread.joinable(); }
  // True in the thread that runs this object's Run().
  bool InThread() const;

protected:
  virtual int Run() = 0;
  // Waits for Run() to return; nothing when the thread never started or already ended.
  void Join();

private:
  static int ThreadStart(KVB_Thread *self);

  std::thread mThread;
};

} // namespace kvb
