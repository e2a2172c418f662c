#pragma once
// The time switch's exchanges with the controller: reading the channels, the 50 programs and the
// activation into the program store, writing the pending store entries back with a report of the
// failed ones, setting the controller's clock and reading its date and time. Each blocks its thread
// until done; none runs on the user-interface thread.
#include <cstdint>
#include <string>

#include "protocol/para_list.h"

// 1 read done (*stopped := 1 when the user stopped it), 0 failed; *error is set only for the failures
// that name a code (the write result of a refused program selection, 3 or 4 when a field's replies
// kept another number). A lost or stray reply is read again from the wanted parameter on.
[[nodiscard]] int32_t ReadProgrammFromCtr(int32_t *error, int32_t *stopped);
// 1 write done (possibly stopped or with failed fields, which the report lists), 0 failed; *error is
// 2 or 3 when a field was refused with that result (the field is pending again). A program whose
// selection the controller refuses is not written: its fields stay pending and count as positions
// not written.
[[nodiscard]] int32_t WriteProgrammToCtr(int32_t *error);

// "hh:mm:ss" and "MM-DD-YYYY". 1 set, 0 failed. Every clock write's result is asked for; a write result
// 1 to 3 is passed on in *error, any other non-zero or missing result fails with *error unchanged.
[[nodiscard]] int32_t SetTime(const std::string &time, int32_t *error);
[[nodiscard]] int32_t SetDate(const std::string &date, int32_t *error);
// 1 when a complete date-and-time reply with a possible date and time came: its texts are in ctr_date
// and ctr_time. A reply outside the clock's ranges leaves both empty.
[[nodiscard]] int32_t GetDateTime();

// A parameter write (number low, number high, value characters) until acknowledged, under the list
// write's retry budget: busy answers, time-outs, lost replies and stray answers are repeated every 10 ms
// (a write names its parameter, so a repeat is harmless); the fifth miss in a row, a long run of busy
// answers or a refusal fails. 1 acknowledged, 0 failed.
[[nodiscard]] int32_t WriteParaTS(uint8_t length, const uint8_t *data);
// The write result of the last write, with the same rules; a result reply without its byte is asked
// again. 1 received, 0 failed.
[[nodiscard]] int32_t GetWriteResultTS();

void InitProgressBarTS(int32_t reading);
void HideProgressBarTS();
int32_t GetProgressPercentTS(int32_t count);
void ShowProgressTS(int32_t percent, int32_t prgNumber, int32_t reading);
// The write report of the failed program fields, with the counts of positions written.
void ShowPrgWriteErrors(int32_t positionsSent, int32_t positionsFailed);
// Its text.
std::string PrgWriteErrorText(int32_t positionsSent, int32_t positionsFailed);

// The command line's "--writetime" with the PC's date and time texts (already shifted): 0 done, else
// the exit code (the controller's write result 1 to 3, or 1).
[[nodiscard]] int32_t WriteControllerDateTime(const std::string &date, const std::string &time);

// Hands the program store to the reply dispatcher and the program file to the file front end: in
// time-switch mode parameter replies and write results go to the store, and files are program files.
// Called once at start-up.
void RegisterTimeSwitchHooks();
