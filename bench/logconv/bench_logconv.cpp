// Converts generated controller folders headless and prints, for the same rows in the same run: the
// product's events per second, the workbook library's own rows per second writing the same rows with
// the same formats on one thread, their ratio, the product's speed-up over the one-workbook case of
// the same run, and the conversion's peak resident memory. Scenarios:
// 1, 4 and 8 workbooks from logs of 6552 events, and one single log of 500,000 events.
//
// Usage: bench_logconv [--best-of N] [scenario...] with scenarios 1, 4, 8 and single (default: all).
// Each conversion runs in a fresh process of its own, so that its peak memory is its own. With
// --best-of, each conversion and each writer-alone pass runs N times and the fastest counts (the
// highest peak memory): on a machine that others share, the figures then show the program rather
// than the neighbours.
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>
#include <vector>

#include "logconv/core/conversion_worker.h"
#include "logconv/core/event_columns.h"
#include "logconv/core/event_sheet.h"
#include "logconv/core/log_folder_scan.h"
#include "logconv/core/log_reader.h"
#include "protocol/file_scrambling.h"
#include "tests/logconv/log_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace sk::logconv;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kKey = 0xBD;
constexpr int kEventsPerLog = 6552; // ten logs fill one workbook (65527 rows) nearly

// Shows nothing; answers the save dialog with a fixed name.
class HeadlessView : public ConversionView {
public:
  explicit HeadlessView(std::string saveName) : saveName_(std::move(saveName)) {}
  void SetPhaseText(const std::string &) override {}
  void ResetProgress(Progress) override {}
  void SetProgressMax(Progress, std::uint32_t) override {}
  void SetProgressValue(Progress, std::uint32_t) override {}
  void SetProgressLabel(Progress, const std::string &) override {}
  void ResetStatus() override { status_.clear(); }
  void SetStatus(const std::string &text) override { status_ = text; }
  void ShowStatus() override {}
  std::string StatusText() const override { return status_; }
  void SetOutputPattern(const std::string &pattern) override { pattern_ = pattern; }
  std::string OutputPattern() const override { return pattern_; }
  void EnableOpenFolder() override {}
  void ReadFilter(EventFilter &) override {}
  SaveAnswer AskSaveName(const std::string &) override { return {SaveAnswer::Chosen, saveName_}; }
  void ShowParseError(const std::string &title, const std::string &) override {
    std::fprintf(stderr, "parse error: %s\n", title.c_str());
  }

private:
  std::string saveName_, status_, pattern_;
};

struct Scenario {
  std::string name;
  int logs;
  int eventsPerLog;
};

// A controller folder of `logs` logs in LOG, one day each, with the parameter file they name.
void Generate(const fs::path &controller, const Scenario &scenario) {
  sk::test::LogFolderFixture fixture(controller, kKey);
  for (int log = 0; log < scenario.logs; ++log) {
    const fs::path folder = fixture.LogFolder("LOG", static_cast<std::uint32_t>(log / 10 + 1));
    const std::string name = "log" + std::to_string(log) + ".log";
    const int day = 1 + log % 28;
    const int month = 1 + log / 28 % 12;
    const auto generated =
        sk::test::GeneratedLog(2015, month, day, 6 * 3600 * 1000, scenario.eventsPerLog, "para.xml");
    fixture.AddScrambled(folder, name, sk::test::PlainLog(generated),
                         sk::test::LocalTime(2015, month, day, 23, 0, 0));
    fixture.AddScrambled(folder, "para.xml", "<?xml version=\"1.0\"?>\n<parameterlist />\n");
    std::ofstream(folder / "logs.idx", std::ios::app) << name << "\r\n";
  }
}

// This process's own peak resident memory. A forked child's maximum from getrusage would include the
// pages it shared with the parent before its exec (the generated logs), so the child reads its own.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) {
      return std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  return -1;
}

// The conversion alone, in this (fresh) process: prints events, seconds and its peak memory.
int ConvertOnly(const fs::path &root) {
  ubEncKeyG = kKey;
  ConversionContext context;
  context.logDir = (root / "00012345").string();
  context.serialNumber = 12345;
  context.tmpIndexPath = (root / "index.tmp").string();
  fs::remove(context.tmpIndexPath);
  if (!SearchIdxFiles(context.logDir, context.tmpIndexPath)) {
    std::fprintf(stderr, "scan failed\n");
    return 1;
  }
  fs::remove_all(root / "out");
  fs::create_directories(root / "out");
  context.state = CONV_READING;
  HeadlessView view((root / "out" / "bench.xlsx").string());
  const auto start = Clock::now();
  const int result = ConvertLog2Excel(context, view);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (result != 0) {
    std::fprintf(stderr, "conversion failed: %s\n", view.StatusText().c_str());
    return 1;
  }
  std::printf("%u %.6f %ld\n", context.eventsRead.load(), seconds, PeakResidentKiB());
  return 0;
}

struct Measured {
  unsigned events = 0;
  double seconds = 0;
  long peakKiB = 0;
};

// Runs the conversion in a new process of this program and takes its figures and peak memory.
bool MeasureConversion(const fs::path &root, Measured &measured) {
  int out[2];
  if (pipe(out) != 0) {
    return false;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl("/proc/self/exe", "bench_logconv", "--convert", root.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char text[128] = {};
  const ssize_t got = read(out[0], text, sizeof text - 1);
  close(out[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      got <= 0) {
    return false;
  }
  return std::sscanf(text, "%u %lf %ld", &measured.events, &measured.seconds, &measured.peakKiB) == 3;
}

// One cell as the product writes it: a number, a text or a blank, with its format.
using CellValue = std::variant<std::monostate, double, std::string>;
struct Cell {
  CellValue value;
  int place = 0; // first/last row bits, as the product frames the body
};

// The same rows as the conversion writes, typed and formatted the same way, read from the logs
// (outside the timed part).
std::vector<std::array<CellValue, kColumnCount>> RowsOf(const fs::path &root) {
  std::vector<std::array<CellValue, kColumnCount>> rows;
  std::ifstream index(root / "index.tmp", std::ios::binary);
  EventFilter filter;
  std::atomic<std::uint32_t> state{CONV_READING}, read{0};
  for (std::string line; std::getline(index, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    std::ifstream in(line, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes = DecodeBytes(kKey, std::move(bytes));
    FileHeader header = NewFileHeader();
    ConfigLists lists = NewConfigLists();
    std::vector<LogEvent> events;
    ReadContext context{filter, state, read, nullptr};
    LoadEventsFromLogBytes(bytes, line, &header, lists, events, context);
    for (const auto &event : events) {
      std::array<CellValue, kColumnCount> row;
      for (std::size_t column = 0; column < kColumnCount; ++column) {
        const std::string text = atpfGetEventAttribute[column](event, lists);
        if (text.empty()) {
          row[column] = std::monostate{};
        } else if (column == 1) {
          const TimeOfDay &t = event.time;
          row[column] = ((t.hour * 3600.0 + t.minute * 60.0 + t.second) + t.millisecond / 1000.0) / 86400.0;
        } else if (column == 2 || column == 4) {
          row[column] = std::strtod(text.c_str(), nullptr);
        } else {
          row[column] = text;
        }
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

// The workbook library alone on one thread: the same rows, cut into the same workbooks, with the
// same head, formats, filter and panes. Returns seconds.
double WriteAlone(const std::vector<std::array<CellValue, kColumnCount>> &rows, const fs::path &folder) {
  fs::create_directories(folder);
  const auto start = Clock::now();
  for (std::size_t first = 0, book = 0; first < rows.size(); first += kRowsPerWorkbook, ++book) {
    const std::size_t count = std::min<std::size_t>(kRowsPerWorkbook, rows.size() - first);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const std::string path = (folder / ("alone" + std::to_string(book) + ".xlsx")).string();
    lxw_workbook *workbook = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format *head = workbook_add_format(workbook);
    format_set_bold(head);
    format_set_font_color(head, 0xFFFFFF);
    format_set_pattern(head, LXW_PATTERN_SOLID);
    format_set_fg_color(head, 0x0000FF);
    format_set_border(head, LXW_BORDER_THICK);
    std::array<std::array<lxw_format *, 4>, kColumnCount> body{};
    for (std::size_t column = 0; column < kColumnCount; ++column) {
      for (int place = 0; place < 4; ++place) {
        lxw_format *format = workbook_add_format(workbook);
        format_set_top(format, (place & 1) != 0 ? LXW_BORDER_THICK : LXW_BORDER_THIN);
        format_set_bottom(format, (place & 2) != 0 ? LXW_BORDER_THICK : LXW_BORDER_THIN);
        format_set_left(format,
                        column == 0 || column == 4 || column == 5 ? LXW_BORDER_THICK : LXW_BORDER_THIN);
        format_set_right(format,
                         column == 3 || column == 4 || column == 8 ? LXW_BORDER_THICK : LXW_BORDER_THIN);
        if (const char *number = atsColumnConfigC[column].numberFormat) {
          format_set_num_format(format, number);
        }
        body[column][static_cast<std::size_t>(place)] = format;
      }
    }
    worksheet_write_string(sheet, 0, 0, "Unit", nullptr);
    worksheet_write_string(sheet, 0, 1, "KVB-S", nullptr);
    for (lxw_col_t column = 0; column < kColumnCount; ++column) {
      worksheet_write_string(sheet, 7, column, atsColumnConfigC[column].header, head);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const auto &row = rows[first + i];
      const int place = (i == 0 ? 1 : 0) | (i + 1 == count ? 2 : 0);
      const auto sheetRow = static_cast<lxw_row_t>(8 + i);
      for (lxw_col_t column = 0; column < kColumnCount; ++column) {
        lxw_format *format = body[column][static_cast<std::size_t>(place)];
        const CellValue &value = row[column];
        if (const auto *number = std::get_if<double>(&value)) {
          worksheet_write_number(sheet, sheetRow, column, *number, format);
        } else if (const auto *text = std::get_if<std::string>(&value)) {
          worksheet_write_string(sheet, sheetRow, column, text->c_str(), format);
        } else {
          worksheet_write_blank(sheet, sheetRow, column, format);
        }
      }
    }
    worksheet_autofilter(sheet, 7, 0, static_cast<lxw_row_t>(7 + count), kColumnCount - 1);
    worksheet_freeze_panes(sheet, 8, 0);
    for (lxw_col_t column = 0; column < kColumnCount; ++column) {
      worksheet_set_column(sheet, column, column, 12.0, nullptr);
    }
    if (workbook_close(workbook) != LXW_NO_ERROR) {
      std::fprintf(stderr, "writer alone failed\n");
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--convert") == 0) {
    return ConvertOnly(argv[2]);
  }
  const std::vector<Scenario> all = {
      {"1", 10, kEventsPerLog}, {"4", 40, kEventsPerLog}, {"8", 80, kEventsPerLog}, {"single", 1, 500000}};
  int bestOf = 1;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--best-of") == 0 && i + 1 < argc) {
      bestOf = std::max(1, std::atoi(argv[++i]));
    } else {
      names.emplace_back(argv[i]);
    }
  }
  std::vector<Scenario> chosen;
  for (const auto &scenario : all) {
    if (names.empty() || std::find(names.begin(), names.end(), scenario.name) != names.end()) {
      chosen.push_back(scenario);
    }
  }

  char pattern[] = "/tmp/sk-bench-logconv-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path base = pattern;
  int failed = 0;
  std::printf("%-8s %6s %9s %9s %12s %12s %7s %7s %10s\n", "case", "logs", "events", "books", "product ev/s",
              "writer row/s", "ratio", "vs 1", "peak MiB");
  double oneBook = 0; // the product's events per second with one workbook, when that case ran
  for (const auto &scenario : chosen) {
    const fs::path root = base / scenario.name;
    Generate(root / "00012345", scenario);
    Measured measured;
    bool converted = true;
    for (int run = 0; run < bestOf && converted; ++run) {
      Measured once;
      converted = MeasureConversion(root, once);
      if (converted && (run == 0 || once.seconds < measured.seconds)) {
        measured.events = once.events;
        measured.seconds = once.seconds;
      }
      measured.peakKiB = std::max(measured.peakKiB, once.peakKiB);
    }
    if (!converted) {
      std::fprintf(stderr, "%s: conversion failed\n", scenario.name.c_str());
      ++failed;
      continue;
    }
    std::size_t books = 0;
    for (const auto &entry : fs::directory_iterator(root / "out" / "bench")) {
      books += entry.path().extension() == ".xlsx" ? 1 : 0;
    }
    const auto rows = RowsOf(root);
    double alone = WriteAlone(rows, root / "alone");
    for (int run = 1; run < bestOf; ++run) {
      alone = std::min(alone, WriteAlone(rows, root / "alone"));
    }
    const double product = measured.events / measured.seconds;
    const double writer = static_cast<double>(rows.size()) / alone;
    if (scenario.name == "1") {
      oneBook = product;
    }
    char speedUp[16] = "-";
    if (oneBook > 0) {
      std::snprintf(speedUp, sizeof speedUp, "%.2f", product / oneBook);
    }
    std::printf("%-8s %6d %9u %9zu %12.0f %12.0f %7.2f %7s %10.1f\n", scenario.name.c_str(), scenario.logs,
                measured.events, books, product, writer, product / writer, speedUp,
                measured.peakKiB / 1024.0);
    std::fflush(stdout);
    fs::remove_all(root);
  }
  fs::remove_all(base);
  return failed == 0 ? 0 : 1;
}
