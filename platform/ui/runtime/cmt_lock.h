#pragma once
// Recursive locks addressed by handle. A lock made with OPT_TL_PROCESS_EVENTS_WHILE_WAITING keeps the
// window's events flowing while the window's thread waits for it, so a reply that another thread
// waits for can still be dispatched.

namespace ui {

enum LockOption : int { OPT_TL_PROCESS_EVENTS_WHILE_WAITING = 1 };

// 0 and a handle in *handle, or a negative result.
[[nodiscard]] int CmtNewLock(const char *name, int options, int *handle);
[[nodiscard]] int CmtGetLock(int handle);
// 0 and *obtained = 1 when taken at once, 0 and *obtained = 0 when another thread holds it.
[[nodiscard]] int CmtTryToGetLock(int handle, int *obtained);
[[nodiscard]] int CmtReleaseLock(int handle);
int CmtDiscardLock(int handle);

enum LockResult : int { LOCK_OK = 0, LOCK_ERR_HANDLE = -1, LOCK_ERR_NOT_OWNER = -2 };

} // namespace ui
