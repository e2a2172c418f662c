#pragma once
// The bus lock taken on the window's thread. The timer thread may hold it for an exchange whose reply
// only the window's thread delivers, so the wait keeps serving the window's events.

// False when the lock cannot be taken at all (not made, or gone).
bool TakeBusLockServingEvents();

// Holds the bus lock for a scope, taken as above; a lock that cannot be taken is not waited for.
class WindowBusLock {
public:
  WindowBusLock() : mHeld(TakeBusLockServingEvents()) {}
  ~WindowBusLock();
  WindowBusLock(const WindowBusLock &) = delete;
  WindowBusLock &operator=(const WindowBusLock &) = delete;

private:
  bool mHeld;
};
