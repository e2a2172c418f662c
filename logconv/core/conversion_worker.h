#pragma once
// The conversion run: every log of the temporary index becomes rows of one temporary file, filtered
// (phase 1), and the rows are saved as workbooks of at most 65527 rows in an output folder that the
// user names, together with copies of the parameter files that the logs name (phase 2).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "logconv/core/conversion_status.h"
#include "logconv/core/conversion_view.h"
#include "logconv/core/log_reader.h"
#include "logconv/core/log_segments.h"
#include "logconv/core/log_time_span.h"
#include "logconv/core/log_types.h"
#include "platform/workbook/workbook.h"

namespace sk::logconv {

// What a run shares with the tab that starts it.
struct ConversionContext {
  std::string tmpIndexPath;       // the temporary index of the chosen folder
  std::string logDir;             // the controller folder it was scanned from
  std::uint32_t serialNumber = 0; // read from that folder's name
  std::string outDir; // where the last output folder was made, ending in '/'; the dialog opens there
  EventFilter filter;
  std::atomic<std::uint32_t> state{CONV_IDLE}; // ConvState; CONV_READING when a run starts
  std::atomic<std::uint32_t> eventsRead{0};
  // Starts a thread of the run; throws std::system_error when the system has none to give (the
  // work is then done in the run's own thread). Tests replace it.
  std::function<std::thread(std::function<void()>)> startThread = [](std::function<void()> work) {
    return std::thread(std::move(work));
  };
  // A log of at least two segments is read by the run's helper threads in segments of this size.
  std::size_t segmentBytes = kSegmentBytes;
};

// The time span of the log that an index line names, read as the conversion reads it; the default
// span when the log cannot be used.
LogTimeSpan SpanOfIndexedLog(const std::string &logDir, const std::string &line);

// Runs one conversion with the key byte of the settings. Returns 0 when phase 2 ended by its own
// condition, -1 otherwise.
int ConvertLog2Excel(ConversionContext &context, ConversionView &view);

} // namespace sk::logconv
