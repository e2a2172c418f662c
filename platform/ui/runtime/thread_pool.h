#pragma once
// The program's default thread pool: work that must not run on the window's thread (the log
// conversion, for one). An end callback, if given, runs on the window's thread after the work.
#include <functional>

namespace ui {

using ThreadFunction = int (*)(void *functionData);
using ThreadEndCallback = void (*)(int threadFunctionId, int returnValue, void *functionData);

// 0 and an id in *threadFunctionId (may be null), or a negative result.
[[nodiscard]] int CmtScheduleThreadPoolFunctionAdv(ThreadFunction function, void *functionData,
                                                   ThreadEndCallback onEnd, int *threadFunctionId);
// Waits until the function has returned; 0, or negative for an unknown id. The window's thread keeps
// handling its events while it waits.
int CmtWaitForThreadPoolFunctionCompletion(int threadFunctionId);
// The function's return value once it has ended; negative while it runs or for an unknown id.
[[nodiscard]] int CmtGetThreadPoolFunctionReturnValue(int threadFunctionId, int *returnValue);
// Waits for every scheduled function (at shutdown).
void CmtWaitForAllThreadPoolFunctions();

} // namespace ui
