#pragma once
// The time span a log covers: its first and last time stamps, the end moved on by the offset of the
// event that follows the last one.
#include <optional>
#include <string_view>

#include "logconv/core/log_types.h"
#include "logconv/core/plain_source.h"

namespace sk::logconv {

struct LogTimeSpan {
  CalDate from{2000, 1, 1};
  CalDate to{2099, 12, 31};
  TimeOfDay fromTime{0, 0, 0, 0};
  TimeOfDay toTime{23, 59, 59, 999};
};

// The span of a plain log: read in one pass over its pieces when it is in the plain form the
// controller writes, otherwise read whole (a cut end repaired first). Defaults when it does not load.
LogTimeSpan TimeSpanOfLog(PlainSource &source);

// The two readings TimeSpanOfLog chooses between, which must agree wherever the first reads a log.
namespace span_readings {
// None when the log is not in the plain form.
std::optional<LogTimeSpan> Streamed(PlainSource &source);
// Defaults when the bytes do not load.
LogTimeSpan Whole(std::string_view bytes);
} // namespace span_readings

} // namespace sk::logconv
