/*
 * Builds the parameter report into the file-level `buffer`, then writes it to a file (WriteTXTLog)
 * or hands it to the registered printer (PrintParameterlist). Both callers rebuild it through
 * MakeLog first, and neither uses it when MakeLog fails. The printer pointer is atomic, so it may
 * be registered and read from different threads.
 */
#include "protocol/text_report.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "protocol/file_names.h"
#include "protocol/file_ui.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "protocol/text_file_writer.h"

namespace {

std::string buffer;
std::atomic<ReportPrinter *> gPrinter{nullptr};

std::string ReportLine(const ParaEntry &entry) {
  // The value field need not end in NUL; strnlen keeps the read inside the field.
  const std::string value(entry.value, strnlen(entry.value, sizeof entry.value));
  char line[64];
  // For example, id 0x1a with value "12" gives "P.01a =      12\n": the id is three hex digits,
  // and the value is right-aligned in 7 columns. snprintf cuts anything past 63 characters.
  std::snprintf(line, sizeof line, "P.%03x = %7s\n", static_cast<unsigned>(entry.id), value.c_str());
  return line;
}

} // namespace

const std::string &ReportText() {
  return buffer;
}

int32_t MakeLog() {
  const int32_t count = GetCurrentParaCount();
  // Returns before touching `buffer`, so the previous report stays.
  if (Files().info_version_pc[0] == 0 || count == 0)
    return 1;
  buffer = "*** Door-Manufacturer ********************************\n"
           "  Editor:  " +
           std::string(Files().editor) + "\n  Serial:  " + std::string(Files().serial) +
           "\n  Date:    " + std::string(Files().date) +
           "\n******************************************************\n\n\n"
           "*** Controller-Software ******************************\n"
           "  Version: " +
           std::string(Files().info_version_pc) +
           "\n******************************************************\n\n";
  for (int32_t i = 0; i < count; ++i) {
    const std::string line = ReportLine(GetParaFromList(i));
    // The reserve check of the buffer, and the line's own length, which may exceed the reserve.
    if (buffer.size() + kReportLineReserve >= kReportBufferSize ||
        buffer.size() + line.size() >= kReportBufferSize)
      return -1;
    buffer += line;
  }
  return 0;
}

int32_t SelectTXTFile() {
  const auto chosen = SelectFileFromUser(
      {Files().directory.Get(), Files().defaultnametxt.Get(), "*.txt", "Select File", true, true});
  if (!chosen)
    return 1;
  if (chosen->empty())
    return 2;
  Files().filenametxt = *chosen;
  RememberFileName(Files().filenametxt, Files().defaultnametxt);
  return 0;
}

int32_t WriteTXTLog(const std::optional<std::string> &name) {
  // Cleared first so that a failure from an earlier write cannot appear in this message. A failing
  // MakeLog returns before any write.
  ForgetWriteFailure();
  const int32_t built = MakeLog();
  if (built != 0) {
    ShowFileMessage(FileMessage::kError, "Error while writing file!\n");
    return built;
  }
  // A given name, "-" included, skips the dialog.
  if (name)
    Files().filenametxt = *name;
  else if (SelectTXTFile() != 0)
    return 1;
  const int32_t code = WriteTextFile(Files().filenametxt, buffer);
  if (code != 0)
    ShowFileMessage(FileMessage::kError, "Error while writing file!\n" + WriteFailureLine());
  return code;
}

void SetReportPrinter(ReportPrinter *printer) {
  gPrinter.store(printer);
}

int32_t PrintParameterlist() {
  ReportPrinter *printer = gPrinter.load();
  // Short-circuit order: the report is built before the printer is checked, and nothing is printed
  // when the build fails.
  if (MakeLog() != 0 || printer == nullptr || printer->PrintText(buffer) != 0) {
    ShowFileMessage(FileMessage::kError, "Error while printing!\n");
    return 1;
  }
  return 0;
}
