#include "shell/gui/report_printer.h"

#include <QFontDatabase>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>

#include <utility>

QtReportPrinter::QtReportPrinter(std::optional<std::string> pdfFile) : mPdfFile(std::move(pdfFile)) {}

// Runs on the window's thread: the print button calls it there.
int32_t QtReportPrinter::PrintText(const std::string &text) {
  std::optional<QPrinter> printer;
  if (mPdfFile) {
    printer.emplace(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromLocal8Bit(mPdfFile->c_str()));
  } else {
    const QPrinterInfo standard = QPrinterInfo::defaultPrinter();
    if (standard.isNull()) {
      return 1;
    }
    printer.emplace(standard, QPrinter::HighResolution);
  }
  if (!printer->isValid()) {
    return 1;
  }
  // The report is laid out in columns: a fixed-pitch font keeps them.
  QTextDocument document;
  document.setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  document.setPlainText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  document.print(&*printer);
  return printer->printerState() == QPrinter::Error ? 1 : 0;
}
