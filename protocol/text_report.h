#pragma once
// The text report of the parameter set: a header block with editor, serial, date and software
// version, then one line "P.%03x = %7s" per parameter. Built in one bounded buffer, written to a file
// (CR LF line ends) or to standard output.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The report buffer holds this many characters including the terminator.
inline constexpr std::size_t kReportBufferSize = 65952;
// Room that each line is checked for before it is added.
inline constexpr std::size_t kReportLineReserve = 16;

// The last report built (with "\n" line ends).
const std::string &ReportText();

// 0 built; 1 nothing to report (no version or an empty list; the buffer then stays); -1 the report does
// not fit the buffer (it holds the lines that fit).
[[nodiscard]] int32_t MakeLog();
// 0 written; 1 nothing to report, dialog cancelled or the file cannot be opened; -1 the report does not
// fit; otherwise the negative code of the failing write or close. "-" writes to standard output.
[[nodiscard]] int32_t WriteTXTLog(const std::optional<std::string> &name = std::nullopt);
// The report's save dialog: 0 with filenametxt set; 1 cancelled; 2 an empty name.
[[nodiscard]] int32_t SelectTXTFile();

// The standard printer, registered by the window.
class ReportPrinter {
public:
  virtual ~ReportPrinter() = default;
  // Prints a text on the standard printer; 0 when printed.
  [[nodiscard]] virtual int32_t PrintText(const std::string &text) = 0;
};
void SetReportPrinter(ReportPrinter *printer);
// 0 printed; 1 nothing to report, the report does not fit, no printer or printing failed
// ("Error while printing!\n").
[[nodiscard]] int32_t PrintParameterlist();
