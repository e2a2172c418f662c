#pragma once
// State that the program makes once for its run and each test makes fresh, instead of globals that tests
// reset. T derives from RunObject<T>: the newest live T is current, and when it ends the one before is
// current again. Before the first and after the last an idle T is current, so that code running outside
// the run still finds one. A T is made and ended while no other thread uses T.
//
// T's source defines the current pointer and the idle T once (RUN_OBJECT_STORAGE), and T's header
// declares them (RUN_OBJECT_DECLARE): the program and the modules it loads then share one of each.
#include <atomic>

template <class T> class RunObject {
public:
  RunObject(const RunObject &) = delete;
  RunObject &operator=(const RunObject &) = delete;

  static T &Current() {
    if (RunObject *current = mNewest.load(); current != nullptr) {
      return static_cast<T &>(*current);
    }
    return Idle();
  }

protected:
  struct IdleTag {};

  // Becomes current.
  RunObject() : mBefore(mNewest.exchange(this)) {}
  // The idle object is never current.
  explicit RunObject(IdleTag) {}
  // The one before is current again; objects end in the reverse order of their making.
  ~RunObject() {
    RunObject *self = this;
    mNewest.compare_exchange_strong(self, mBefore);
  }

private:
  static std::atomic<RunObject *> mNewest;
  static T &Idle();

  RunObject *mBefore = nullptr;
};

#define RUN_OBJECT_DECLARE(T)                                                                                \
  template <> std::atomic<RunObject<T> *> RunObject<T>::mNewest;                                             \
  template <> T &RunObject<T>::Idle()

#define RUN_OBJECT_STORAGE(T)                                                                                \
  template <> std::atomic<RunObject<T> *> RunObject<T>::mNewest{nullptr};                                    \
  template <> T &RunObject<T>::Idle() {                                                                      \
    static T idle{IdleTag{}};                                                                                \
    return idle;                                                                                             \
  }
