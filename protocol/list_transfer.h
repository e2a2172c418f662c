#pragma once
// Reading the controller's whole parameter list into the program's list, and writing every entry of
// the list to the controller, with progress, a stop control and the write-error report.
#include <cstdint>
#include <string>

#include "protocol/request_retry.h" // TIMEOUT_COUNT

// 1 when the list was read to its end or the user stopped it (then *stopped := 1), 0 on failure.
[[nodiscard]] int32_t ReadKelmController(int32_t *stopped);
// 1 when every entry was written and no entry has a non-zero status, 0 otherwise.
[[nodiscard]] int32_t WriteKelmController();
// Shows the write-error report; 0 when no entry has a non-zero status.
[[nodiscard]] int32_t ShowParaWriteErrors();
// The report's text for the entries with a non-zero status; empty when there is none.
std::string ParaWriteErrorText();
// One line of a write report for a number and a write result (also used by the time-switch report).
std::string ParaWriteErrorLine(int32_t number, int32_t status);

void InitProgressBar(int32_t reading);
void HideProgressBar();
// Percent of a read from the parameter number; -1 resets the estimate.
int32_t EstimateReadProgress(int32_t number);
float LastReadProgressEstimate();
void ShowTransferProgress(int32_t percent, int32_t number, int32_t reading);
