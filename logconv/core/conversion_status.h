#pragma once
// The texts a conversion run shows: its phases, how it ended, and the problem rows it writes in place
// of a log's events.
#include <string>

#include "logconv/core/event_sheet.h"
#include "logconv/core/folder_file.h"
#include "logconv/core/log_types.h"
#include "platform/workbook/workbook.h"

namespace sk::logconv {

inline constexpr const char *kPhase0 = "Phase 0 of 2";
inline constexpr const char *kPhase1 = "Phase 1 of 2";
inline constexpr const char *kPhase2 = "Phase 2 of 2";
inline constexpr const char *kConverted = "Events have been converted.";
inline constexpr const char *kInternalError = "An internal error has occurred.";
inline constexpr const char *kNothingConverted =
    "No events have been converted!\nExcel file will be discarded.";
inline constexpr const char *kCanceled = "Conversion canceled.";
inline constexpr const char *kParameterCopyFailed = "An error has occurred while saving parameter files.";

inline constexpr const char *asbMissingMsgC = " IS MISSING !!!";
inline constexpr const char *asbNotsupportedMsgC = " FILE VERSION OR FORMAT UNSUPPORTED !!!";
inline constexpr const char *asbEmptyMsgC = " FILE EMPTY OR EVENTS WERE FILTERED OUT!!!";
// A name that is no regular file (a FIFO, a device, a folder), a link that leads out of the log's
// folder, a file past the size bound: never read.
inline constexpr const char *asbNotRegularMsgC = " IS NOT A REGULAR FILE !!!";
inline constexpr const char *asbOutsideMsgC = " LINKS OUT OF ITS FOLDER !!!";
inline constexpr const char *asbTooLargeMsgC = " IS TOO LARGE !!!";

// The status text for a failed file-system step, by its system error number.
std::string FileErrorStatus(int systemError);
// The same with a second line that names the file and the system's reason.
std::string FileErrorStatus(int systemError, const std::string &path);
// The status text for a failed workbook named `path`: the system's cause, or an internal error when the
// library refused the work; the second line names the file and why.
std::string WorkbookErrorStatus(const sk::workbook::WorkbookError &error, const std::string &path);

// A problem row: the date and time of the last event written, six empty columns, then what and why.
EventRow ProblemRow(const LogEvent &last, const std::string &what, const char *message);
// The problem row's message for a file that is never read.
const char *ProblemMessage(FileProblem problem);
// Why such a file is not read, for a status that names it.
const char *ProblemReason(FileProblem problem);

} // namespace sk::logconv
