#pragma once
// The report's printer: the system's default printer through Qt's print support, or a PDF file.
#include <optional>
#include <string>

#include "protocol/text_report.h"

class QtReportPrinter final : public ReportPrinter {
public:
  // Without a file the text goes to the system's default printer.
  explicit QtReportPrinter(std::optional<std::string> pdfFile = std::nullopt);
  // 0 printed; 1 no default printer, or the printer could not take the text.
  int32_t PrintText(const std::string &text) override;

private:
  std::optional<std::string> mPdfFile;
};
