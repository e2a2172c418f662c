// Converts generated controller folders with the whole command, `Servicekit --convert-logs`, from its
// process's start to its exit, and sets it beside an honest anchor: the workbook library alone, a whole
// process of its own that reads the same rows and writes them into the same workbooks, with the same
// deduplicated formats, the same header grid, filter, panes and column widths. For N workbooks the
// anchor is N such processes in parallel, each one workbook. Printed for each case:
//   conv wall / cpu / MiB     the command's wall time, CPU time (user + system, all threads) and peak
//                             resident memory, start-up included
//   anchor wall / cpu / MiB   the N writers from the start of the first to the end of the last, their
//                             CPU time and their peak memory summed (they run at once)
//   wall x / cpu x            anchor / command: 1.00 is as fast as the writers alone; above 1 faster
//   ev/s                      the command's events per second, wall
// Each process is measured by /usr/bin/time, which starts it from a process of its own: a child of
// this one would count this process's memory as its own.
// Scenarios: 1, 4 and 8 workbooks from logs of 6552 events, one single log of 500,000 events, and
// "large", one log of 8,000,000 events (123 workbooks), for which only the command is measured: 123
// writers at once would measure the machine's memory instead.
//
// Usage: bench_logconv [--best-of N] [scenario...] with scenarios 1, 4, 8, single and large (default:
// all but large). Pin it to cores with taskset: the command uses the cores it is allowed.
// With --best-of, the command and the anchor run N times and the fastest counts (wall
// and CPU each their own best; the highest peak memory): on a machine that others share, the figures
// then show the program rather than the neighbours. One anchor writer alone, for a profiler:
// --write-alone HEADER ROWS WORKBOOK.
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
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "logconv/core/csv_rows.h"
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
// The settings the command reads from its folder: the key selector of the key byte above.
constexpr const char *kSettings = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                                  "<config log_conv_tab=\"1\" encryption_key=\"-761439562\"/>\n";

struct Scenario {
  std::string name;
  int logs;
  int eventsPerLog;
  bool anchor = true; // the writers alone are measured too
};

// One log of `events` events as GeneratedLog makes them (from midnight, so that they fit in its day),
// written as it is made: the entries of a large log would not fit in memory as lines of their own.
std::string LargePlainLog(int events) {
  sk::test::LogSpec head = sk::test::GeneratedLog(2015, 1, 1, 0, 0, "para.xml");
  head.entries.clear();
  head.closed = false;
  std::string text = sk::test::PlainLog(head);
  text.reserve(static_cast<std::size_t>(events) * 46);
  text += sk::test::Entry("C", "1000") + "\n";
  for (int i = 0; i < events; ++i) {
    if (i % 100 == 0) {
      text += sk::test::TimeStamp(2015, 1, 1, static_cast<std::uint32_t>(i) * 10) + "\n";
    }
    text += sk::test::Entry("I", std::to_string(i % 4096), std::to_string(i % 2), "input",
                            static_cast<std::uint32_t>(i % 100) * 10,
                            i % 7 == 0 ? std::optional<int>(i % 500) : std::nullopt);
    text += "\n";
  }
  return text + "</kvb-log>\n";
}

// A controller folder of `logs` logs in LOG, one day each, with the parameter file they name.
void Generate(const fs::path &controller, const Scenario &scenario) {
  sk::test::LogFolderFixture fixture(controller, kKey);
  for (int log = 0; log < scenario.logs; ++log) {
    const fs::path folder = fixture.LogFolder("LOG", static_cast<std::uint32_t>(log / 10 + 1));
    const std::string name = "log" + std::to_string(log) + ".log";
    const int day = 1 + log % 28;
    const int month = 1 + log / 28 % 12;
    const std::string plain =
        scenario.anchor ? sk::test::PlainLog(sk::test::GeneratedLog(2015, month, day, 6 * 3600 * 1000,
                                                                    scenario.eventsPerLog, "para.xml"))
                        : LargePlainLog(scenario.eventsPerLog);
    fixture.AddScrambled(folder, name, plain, sk::test::LocalTime(2015, month, day, 23, 0, 0));
    fixture.AddScrambled(folder, "para.xml", "<?xml version=\"1.0\"?>\n<parameterlist />\n");
    std::ofstream(folder / "logs.idx", std::ios::app) << name << "\r\n";
  }
}

// One whole process as /usr/bin/time saw it, with the wall time taken around it.
struct Measured {
  double seconds = 0;
  double cpu = 0;
  long peakKiB = 0;
};

// Starts `command` in `folder` under /usr/bin/time, writing its figures to `figures`; its pid.
pid_t Start(const std::vector<std::string> &command, const fs::path &folder, const fs::path &figures) {
  std::vector<std::string> words = {"/usr/bin/time", "-f", "%U %S %M", "-o", figures.string()};
  words.insert(words.end(), command.begin(), command.end());
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char *> argv;
    for (auto &word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    if (chdir(folder.c_str()) != 0 || freopen("/dev/null", "w", stdout) == nullptr ||
        freopen("/dev/null", "w", stderr) == nullptr) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// Waits for a started process; false when it failed.
bool Finish(pid_t child, const fs::path &figures, Measured &measured) {
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return false;
  }
  std::ifstream in(figures);
  double user = 0, system = 0;
  if (!(in >> user >> system >> measured.peakKiB)) {
    return false;
  }
  measured.cpu = user + system;
  return true;
}

// The whole command, from its start to its exit.
bool MeasureCommand(const fs::path &root, Measured &measured) {
  fs::remove_all(root / "out");
  fs::create_directories(root / "out");
  const auto start = Clock::now();
  const pid_t child =
      Start({SK_SERVICEKIT, "--convert-logs", "00012345", "--out", "out/bench"}, root, root / "command.time");
  const bool ok = Finish(child, root / "command.time", measured);
  measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok;
}

// The rows the command writes, and the header of the log read last, as the anchor's input: a header
// file of label and value lines and, for each workbook, its rows in the conversion file's form. Made
// outside the timed part. Returns the number of events.
std::size_t PrepareAnchor(const fs::path &root, std::size_t &books) {
  const std::string index = (root / "index.tmp").string();
  fs::remove(index);
  if (!SearchIdxFiles((root / "00012345").string(), index)) {
    return 0;
  }
  std::ifstream lines(index, std::ios::binary);
  EventFilter filter;
  std::atomic<std::uint32_t> state{CONV_READING}, read{0};
  FileHeader last = NewFileHeader();
  std::size_t rows = 0;
  std::ofstream out;
  books = 0;
  for (std::string line; std::getline(lines, line);) {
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
    // A log with nothing usable adds no rows; the command's one problem row for it is no load.
    (void)LoadEventsFromLogBytes(bytes, line, &header, lists, events, context);
    last = header;
    std::string text;
    for (const auto &event : events) {
      if (rows % kRowsPerWorkbook == 0) {
        out.close();
        out.open(root / ("rows" + std::to_string(books++) + ".csv"), std::ios::binary | std::ios::trunc);
      }
      EventRow row;
      for (std::size_t column = 0; column < kColumnCount; ++column) {
        row[column] = atpfGetEventAttribute[column](event, lists);
      }
      text.clear();
      AppendCsvRow(text, row);
      out << text;
      ++rows;
    }
  }
  std::ofstream grid(root / "header.txt", std::ios::binary | std::ios::trunc);
  for (const auto &entry : last) {
    if (entry.value && !entry.value->empty()) {
      grid << entry.label << '\t' << *entry.value << '\n';
    }
  }
  return rows;
}

// The anchor: one whole writer process a workbook, all started together.
bool MeasureAnchor(const fs::path &root, std::size_t books, Measured &measured) {
  fs::remove_all(root / "alone");
  fs::create_directories(root / "alone");
  std::vector<pid_t> writers;
  const auto start = Clock::now();
  for (std::size_t book = 0; book < books; ++book) {
    const std::string number = std::to_string(book);
    writers.push_back(Start({fs::read_symlink("/proc/self/exe").string(), "--write-alone",
                             (root / "header.txt").string(), (root / ("rows" + number + ".csv")).string(),
                             (root / "alone" / ("alone" + number + ".xlsx")).string()},
                            root, root / ("alone" + number + ".time")));
  }
  bool ok = true;
  measured = Measured{};
  for (std::size_t book = 0; book < books; ++book) {
    Measured one;
    ok = Finish(writers[book], root / ("alone" + std::to_string(book) + ".time"), one) && ok;
    measured.cpu += one.cpu;
    measured.peakKiB += one.peakKiB;
  }
  measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok;
}

// The time column's text as the spreadsheet's fraction of a day.
double DayFraction(const std::string &text) {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  std::sscanf(text.c_str(), "%d:%d:%d.%d", &hour, &minute, &second, &millisecond);
  return ((hour * 3600.0 + minute * 60.0 + second) + millisecond / 1000.0) / 86400.0;
}

// The workbook library alone, as a whole process: one workbook of the rows in `rowsPath`, with the
// head, header grid, formats (each look made once, as the product makes them), filter, panes and
// widths of the product's workbooks.
int WriteAlone(const std::string &headerPath, const std::string &rowsPath, const std::string &path) {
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
  std::ifstream header(headerPath, std::ios::binary);
  for (std::string line; std::getline(header, line);) {
    const std::size_t tab = line.find('\t');
    const HeaderCell cell = FileHeaderPlacement(present++);
    grid[cell.row][cell.column] = line.substr(0, tab);
    grid[cell.row][static_cast<std::uint16_t>(cell.column + 1)] = line.substr(tab + 1);
  }
  for (const auto &[row, cells] : grid) {
    for (const auto &[column, text] : cells) {
      worksheet_write_string(sheet, row - 1, static_cast<lxw_col_t>(column - 1), text.c_str(), nullptr);
    }
  }
  for (lxw_col_t column = 0; column < kColumnCount; ++column) {
    worksheet_write_string(sheet, 7, column, atsColumnConfigC[column].header, head);
  }
  // Each row is written once the next is read: the last row's borders close the groups.
  std::ifstream rows(rowsPath, std::ios::binary);
  EventRow row, next;
  bool more = ReadCsvRow(rows, row);
  std::size_t count = 0;
  for (; more; ++count) {
    more = ReadCsvRow(rows, next);
    const int place = (count == 0 ? 1 : 0) | (!more ? 2 : 0);
    const auto sheetRow = static_cast<lxw_row_t>(8 + count);
    for (lxw_col_t column = 0; column < kColumnCount; ++column) {
      lxw_format *format = body[column][static_cast<std::size_t>(place)];
      const std::string &text = row[column];
      if (text.empty()) {
        worksheet_write_blank(sheet, sheetRow, column, format);
      } else if (column == 1) {
        worksheet_write_number(sheet, sheetRow, column, DayFraction(text), format);
      } else if (column == 2 || column == 4) {
        worksheet_write_number(sheet, sheetRow, column, std::strtod(text.c_str(), nullptr), format);
      } else {
        worksheet_write_string(sheet, sheetRow, column, text.c_str(), format);
      }
    }
    std::swap(row, next);
  }
  worksheet_autofilter(sheet, 7, 0, static_cast<lxw_row_t>(7 + count), kColumnCount - 1);
  worksheet_freeze_panes(sheet, 8, 0);
  for (lxw_col_t column = 0; column < kColumnCount; ++column) {
    worksheet_set_column(sheet, column, column, 12.0, nullptr);
  }
  if (workbook_close(workbook) != LXW_NO_ERROR) {
    std::fprintf(stderr, "writer alone failed\n");
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "--write-alone") == 0) {
    return WriteAlone(argv[2], argv[3], argv[4]);
  }
  const std::vector<Scenario> all = {{"1", 10, kEventsPerLog},
                                     {"4", 40, kEventsPerLog},
                                     {"8", 80, kEventsPerLog},
                                     {"single", 1, 500000},
                                     {"large", 1, 8000000, false}};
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
    if (names.empty() ? scenario.anchor
                      : std::find(names.begin(), names.end(), scenario.name) != names.end()) {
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
  std::printf("%-7s %5s %8s %9s %8s %8s %11s %10s %10s %6s %6s %8s\n", "case", "books", "events", "conv wall",
              "conv cpu", "conv MiB", "anchor wall", "anchor cpu", "anchor MiB", "wall x", "cpu x", "ev/s");
  std::fflush(stdout); // not again from the processes it starts
  for (const auto &scenario : chosen) {
    const fs::path root = base / scenario.name;
    Generate(root / "00012345", scenario);
    std::ofstream(root / "Config.xml") << kSettings;
    std::size_t books = 0;
    std::size_t events = 0;
    if (scenario.anchor) {
      events = PrepareAnchor(root, books);
    } else {
      events = static_cast<std::size_t>(scenario.eventsPerLog);
      books = (events + kRowsPerWorkbook - 1) / kRowsPerWorkbook;
    }
    Measured command, anchor;
    bool ok = events > 0;
    for (int run = 0; run < bestOf && ok; ++run) {
      Measured once, alone;
      ok = MeasureCommand(root, once) && (!scenario.anchor || MeasureAnchor(root, books, alone));
      command.seconds = run == 0 ? once.seconds : std::min(command.seconds, once.seconds);
      command.cpu = run == 0 ? once.cpu : std::min(command.cpu, once.cpu);
      command.peakKiB = std::max(command.peakKiB, once.peakKiB);
      anchor.seconds = run == 0 ? alone.seconds : std::min(anchor.seconds, alone.seconds);
      anchor.cpu = run == 0 ? alone.cpu : std::min(anchor.cpu, alone.cpu);
      anchor.peakKiB = std::max(anchor.peakKiB, alone.peakKiB);
    }
    std::size_t written = 0;
    if (ok) {
      for (const auto &entry : fs::directory_iterator(root / "out" / "bench")) {
        written += entry.path().extension() == ".xlsx" ? 1 : 0;
      }
    }
    if (!ok || written != books) {
      std::fprintf(stderr, "%s: the command or the writers alone failed\n", scenario.name.c_str());
      ++failed;
      fs::remove_all(root);
      continue;
    }
    if (scenario.anchor) {
      std::printf("%-7s %5zu %8zu %9.2f %8.2f %8.1f %11.2f %10.2f %10.1f %6.2f %6.2f %8.0f\n",
                  scenario.name.c_str(), books, events, command.seconds, command.cpu,
                  command.peakKiB / 1024.0, anchor.seconds, anchor.cpu, anchor.peakKiB / 1024.0,
                  anchor.seconds / command.seconds, anchor.cpu / command.cpu,
                  static_cast<double>(events) / command.seconds);
    } else {
      std::printf("%-7s %5zu %8zu %9.2f %8.2f %8.1f %11s %10s %10s %6s %6s %8.0f\n", scenario.name.c_str(),
                  books, events, command.seconds, command.cpu, command.peakKiB / 1024.0, "-", "-", "-", "-",
                  "-", static_cast<double>(events) / command.seconds);
    }
    std::fflush(stdout);
    fs::remove_all(root);
  }
  fs::remove_all(base);
  return failed == 0 ? 0 : 1;
}
