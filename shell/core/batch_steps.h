#pragma once
// The steps of the command-line job, each printing its own texts and returning its exit code
// (EXIT_OK to go on). Shared by the job and its file actions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/command_line.h"

inline constexpr const char *kBatchFailed = "Failed!\n";

enum class Exchanged { Done, Lost, Failed };
// Sends one request, repeating it after 100 ms while the controller answers busy (at most 30 sends).
// Lost: the library gave the request up, so no answer can come any more.
Exchanged ExchangeOnce(uint8_t command, const std::vector<uint8_t> &data, int32_t expected);
// ExchangeOnce, sent again at once after each lost reply until a run of LOST_REPLY_LIMIT misses ends
// (see MissRun); true when the expected event came.
[[nodiscard]] bool BusyRetryExchange(uint8_t command, const std::vector<uint8_t> &data, int32_t expected);

// Reads the controller's software version; failedText is the error text of a failure.
[[nodiscard]] int32_t ReadControllerVersion(const char *failedText);

// The header fields given on the command line go into the parameter-set header.
void CopyHeaderFields(const CommandLine &commandLine);

// "--fileinfo".
[[nodiscard]] int32_t ShowFileInfo(const std::string &file);
// "--writectrl": nullopt when the job goes on with the next actions (no "--logfile").
[[nodiscard]] std::optional<int32_t> WriteListFromFile(const CommandLine &commandLine);
// "--readctrl".
[[nodiscard]] int32_t ReadListToFile(const CommandLine &commandLine);
