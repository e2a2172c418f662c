#pragma once
// The log conversion from the command line (Linux addition, for batch work): the conversion of the
// log-conversion tab on a controller folder, with progress on stderr and an exit code.
#include <cstdint>
#include <optional>
#include <string>

#include "logconv/core/log_types.h"

struct CommandLine;

// "2024-05-17", "2024-05-17 08:30" or "2024-05-17T08:30:15"; a date without a time is the start of the
// day for --from and its end for --to. None when the text is no such date and time.
struct FilterBound {
  sk::logconv::CalDate date;
  sk::logconv::TimeOfDay time;
};
std::optional<FilterBound> ParseFilterBound(const std::string &text, bool endOfDay);

// Sets the event kinds of the filter from letters such as "DIF" (each of D I F G A P S O on, the rest
// off); false, with the filter unchanged, for a letter that is no event kind.
[[nodiscard]] bool ApplyKinds(const std::string &letters, sk::logconv::EventFilter &filter);

// Runs "--convert-logs" with its options; returns the exit code.
[[nodiscard]] int32_t RunLogConversion(const CommandLine &commandLine);
