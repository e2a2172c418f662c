#pragma once
// The controller's date and time for the command line ("--writetime", "--readdatetime").
#include <cstdint>

#include "shell/core/batch_texts.h"

enum class BatchDateTimeResult { Done, Failed, Unavailable };

inline constexpr const char *kDateTimeUnavailable =
    "Setting and reading the controller's date and time is not available in this build yet.\n";

// The PC's local date ("MM-DD-YYYY") and time ("hh:mm:ss").
DateTimeTexts PcDateTime();

// Sets the controller's date, then its time. On failure error holds the controller's write result, or
// 0 when it gave none.
BatchDateTimeResult WriteControllerDateTime(const DateTimeTexts &texts, int32_t &error);

// Reads the controller's date and time into ctr_date and ctr_time.
BatchDateTimeResult ReadControllerDateTime();
