// Converts generated controller folders headless and sets the product beside an honest anchor: the
// workbook library alone writing the same rows into the same workbooks, with the same deduplicated
// formats, the same header grid, filter, panes and column widths. For N workbooks the anchor is N
// writers in N processes in parallel, each one workbook. Printed for each case:
//   conv wall / conv cpu   the conversion's wall time and CPU time (user + system, all threads), from
//                          the run's start to its end, in a fresh process of its own
//   anchor wall / cpu      the N writers from the start of the first to the end of the last; their
//                          CPU time summed
//   wall x / cpu x         anchor / conversion: 1.00 is as fast as the writers alone; above 1 faster
//   ev/s                   the conversion's events per second, wall
//   peak MiB               the conversion's peak resident memory
// Scenarios: 1, 4 and 8 workbooks from logs of 6552 events, and one single log of 500,000 events.
//
// Usage: bench_logconv [--best-of N] [scenario...] with scenarios 1, 4, 8 and single (default: all).
// The conversion alone of a generated folder: --convert ROOT; the anchor alone: --anchor ROOT.
// With --best-of, each conversion and each anchor runs N times and the fastest counts (wall and CPU
// each their own best; the highest peak memory): on a machine that others share, the figures then
// show the program rather than the neighbours.
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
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

// This process's CPU time so far, all its threads: user and system.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The conversion alone, in this (fresh) process: prints events, wall and CPU seconds and its peak
// memory.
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
  const double cpuBefore = CpuSeconds();
  const auto start = Clock::now();
  const int result = ConvertLog2Excel(context, view);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSeconds() - cpuBefore;
  if (result != 0) {
    std::fprintf(stderr, "conversion failed: %s\n", view.StatusText().c_str());
    return 1;
  }
  std::printf("%u %.6f %.6f %ld\n", context.eventsRead.load(), seconds, cpu, PeakResidentKiB());
  return 0;
}

struct Measured {
  unsigned events = 0;
  double seconds = 0;
  double cpu = 0;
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
  return std::sscanf(text, "%u %lf %lf %ld", &measured.events, &measured.seconds, &measured.cpu,
                     &measured.peakKiB) == 4;
}

// One cell as the product writes it: a number, a text or a blank.
using CellValue = std::variant<std::monostate, double, std::string>;
using Row = std::array<CellValue, kColumnCount>;

// The same rows as the conversion writes, typed the same way, and the header of the log read last,
// read from the logs (outside the timed part).
struct Rows {
  std::vector<Row> rows;
  FileHeader header = NewFileHeader();
};
Rows RowsOf(const fs::path &root) {
  Rows all;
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
    // A log with nothing usable adds no rows; the conversion's one problem row for it is no load.
    (void)LoadEventsFromLogBytes(bytes, line, &header, lists, events, context);
    all.header = header;
    for (const auto &event : events) {
      Row row;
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
      all.rows.push_back(std::move(row));
    }
  }
  return all;
}

// The workbook library alone: one workbook of `count` rows from `first`, with the head, header grid,
// formats (each look made once, as the product makes them), filter, panes and widths of the
// product's workbooks.
void WriteOneBook(const Rows &all, std::size_t first, std::size_t count, const std::string &path) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook *workbook = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
  lxw_format *head = workbook_add_format(workbook);
  format_set_bold(head);
  format_set_font_color(head, 0xFFFFFF);
  format_set_pattern(head, LXW_PATTERN_SOLID);
  format_set_fg_color(head, 0x0000FF);
  format_set_border(head, LXW_BORDER_THICK);
  std::map<std::tuple<int, int, int, int, std::string>, lxw_format *> made;
  std::array<std::array<lxw_format *, 4>, kColumnCount> body{};
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    for (int place = 0; place < 4; ++place) {
      const int top = (place & 1) != 0 ? LXW_BORDER_THICK : LXW_BORDER_THIN;
      const int bottom = (place & 2) != 0 ? LXW_BORDER_THICK : LXW_BORDER_THIN;
      const int left = column == 0 || column == 4 || column == 5 ? LXW_BORDER_THICK : LXW_BORDER_THIN;
      const int right = column == 3 || column == 4 || column == 8 ? LXW_BORDER_THICK : LXW_BORDER_THIN;
      const char *number = atsColumnConfigC[column].numberFormat;
      auto &format = made[{top, bottom, left, right, number != nullptr ? number : ""}];
      if (format == nullptr) {
        format = workbook_add_format(workbook);
        format_set_top(format, static_cast<std::uint8_t>(top));
        format_set_bottom(format, static_cast<std::uint8_t>(bottom));
        format_set_left(format, static_cast<std::uint8_t>(left));
        format_set_right(format, static_cast<std::uint8_t>(right));
        if (number != nullptr) {
          format_set_num_format(format, number);
        }
      }
      body[column][static_cast<std::size_t>(place)] = format;
    }
  }
  std::map<std::uint32_t, std::map<std::uint16_t, std::string>> grid;
  std::size_t present = 0;
  for (const auto &entry : all.header) {
    if (entry.value && !entry.value->empty()) {
      const HeaderCell cell = FileHeaderPlacement(present++);
      grid[cell.row][cell.column] = entry.label;
      grid[cell.row][static_cast<std::uint16_t>(cell.column + 1)] = *entry.value;
    }
  }
  for (const auto &[row, cells] : grid) {
    for (const auto &[column, text] : cells) {
      worksheet_write_string(sheet, row - 1, static_cast<lxw_col_t>(column - 1), text.c_str(), nullptr);
    }
  }
  for (lxw_col_t column = 0; column < kColumnCount; ++column) {
    worksheet_write_string(sheet, 7, column, atsColumnConfigC[column].header, head);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Row &row = all.rows[first + i];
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

// The anchor: one writer process a workbook, all started together. Returns the wall time from the
// start to the end of the last, and the writers' CPU time summed.
bool RunAnchor(const Rows &all, const fs::path &folder, double &wall, double &cpu) {
  fs::create_directories(folder);
  int go[2];
  if (pipe(go) != 0) {
    return false;
  }
  std::vector<pid_t> writers;
  for (std::size_t first = 0, book = 0; first < all.rows.size(); first += kRowsPerWorkbook, ++book) {
    const std::size_t count = std::min<std::size_t>(kRowsPerWorkbook, all.rows.size() - first);
    const std::string path = (folder / ("alone" + std::to_string(book) + ".xlsx")).string();
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      char start = 0;
      if (read(go[0], &start, 1) < 0) {
        _exit(1);
      }
      WriteOneBook(all, first, count, path);
      _exit(0);
    }
    writers.push_back(child);
  }
  close(go[0]);
  const auto start = Clock::now();
  close(go[1]); // every writer starts now
  bool ok = true;
  cpu = 0;
  for (const pid_t writer : writers) {
    int status = 0;
    rusage usage{};
    if (writer < 0 || wait4(writer, &status, 0, &usage) != writer || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      ok = false;
      continue;
    }
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  wall = std::chrono::duration<double>(Clock::now() - start).count();
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--convert") == 0) {
    return ConvertOnly(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], "--anchor") == 0) { // the anchor alone, for a profiler
    double wall = 0, cpu = 0;
    const bool ok = RunAnchor(RowsOf(argv[2]), fs::path(argv[2]) / "alone", wall, cpu);
    std::printf("%.6f %.6f\n", wall, cpu);
    return ok ? 0 : 1;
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
  std::printf("%-7s %5s %8s %9s %8s %11s %10s %6s %6s %8s %8s\n", "case", "books", "events", "conv wall",
              "conv cpu", "anchor wall", "anchor cpu", "wall x", "cpu x", "ev/s", "peak MiB");
  for (const auto &scenario : chosen) {
    const fs::path root = base / scenario.name;
    Generate(root / "00012345", scenario);
    Measured measured;
    bool converted = true;
    for (int run = 0; run < bestOf && converted; ++run) {
      Measured once;
      converted = MeasureConversion(root, once);
      if (converted) {
        measured.events = once.events;
        measured.seconds = run == 0 ? once.seconds : std::min(measured.seconds, once.seconds);
        measured.cpu = run == 0 ? once.cpu : std::min(measured.cpu, once.cpu);
        measured.peakKiB = std::max(measured.peakKiB, once.peakKiB);
      }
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
    const Rows rows = RowsOf(root);
    double anchorWall = 0, anchorCpu = 0;
    bool anchored = true;
    for (int run = 0; run < bestOf && anchored; ++run) {
      double wall = 0, cpu = 0;
      anchored = RunAnchor(rows, root / "alone", wall, cpu);
      anchorWall = run == 0 ? wall : std::min(anchorWall, wall);
      anchorCpu = run == 0 ? cpu : std::min(anchorCpu, cpu);
    }
    if (!anchored) {
      std::fprintf(stderr, "%s: the writers alone failed\n", scenario.name.c_str());
      ++failed;
    }
    std::printf("%-7s %5zu %8u %9.2f %8.2f %11.2f %10.2f %6.2f %6.2f %8.0f %8.1f\n", scenario.name.c_str(),
                books, measured.events, measured.seconds, measured.cpu, anchorWall, anchorCpu,
                anchorWall / measured.seconds, anchorCpu / measured.cpu, measured.events / measured.seconds,
                measured.peakKiB / 1024.0);
    std::fflush(stdout);
    fs::remove_all(root);
  }
  fs::remove_all(base);
  return failed == 0 ? 0 : 1;
}
