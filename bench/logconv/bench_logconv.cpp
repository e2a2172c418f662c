// Converts a generated controller folder (several logs in LOG and STARTUP) headless and prints events
// per second and the peak resident memory. Usage: bench_logconv [events [logs]] (default 500000 in 10
// logs); more logs of the same size make more workbooks, which must not take more memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

#include "logconv/core/conversion_worker.h"
#include "logconv/core/log_folder_scan.h"
#include "protocol/file_scrambling.h"
#include "tests/logconv/log_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace sk::logconv;

// Shows nothing; answers the save dialog with a fixed name.
class HeadlessView : public ConversionView {
public:
  explicit HeadlessView(std::string saveName) : saveName_(std::move(saveName)) {}
  void SetPhaseText(const std::string &text) override {
    if (text == "Phase 2 of 2") {
      phaseTwoAt = std::chrono::steady_clock::now();
    }
  }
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

  std::chrono::steady_clock::time_point phaseTwoAt;

private:
  std::string saveName_, status_, pattern_;
};

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv) {
  const int total = argc > 1 ? std::atoi(argv[1]) : 500000;
  const int kLogs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  constexpr std::uint8_t kKey = 0xBD;
  char pattern[] = "/tmp/sk-bench-logconv-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = pattern;
  ubEncKeyG = kKey;

  sk::test::LogFolderFixture fixture(root / "00012345", kKey);
  const int perLog = total / kLogs;
  for (int log = 0; log < kLogs; ++log) {
    const bool startup = log % 5 == 4;
    const std::string sub = startup ? "STARTUP" : "LOG";
    const fs::path folder = fixture.LogFolder(sub, static_cast<std::uint32_t>(log / 2 + 1));
    const std::string name = "log" + std::to_string(log) + ".log";
    const int day = 1 + log % 28;
    const int month = 1 + log / 28 % 12;
    auto logSpec = sk::test::GeneratedLog(2015, month, day, 6 * 3600 * 1000, perLog, "para.xml");
    fixture.AddScrambled(folder, name, sk::test::PlainLog(logSpec),
                         sk::test::LocalTime(2015, month, day, 23, 0, 0));
    fixture.AddScrambled(folder, "para.xml", "<?xml version=\"1.0\"?>\n<parameterlist />\n");
    std::ofstream(folder / "logs.idx", std::ios::app) << name << "\r\n";
  }

  ConversionContext context;
  context.logDir = fixture.Controller().string();
  context.serialNumber = 12345;
  context.tmpIndexPath = (root / "index.tmp").string();
  if (!SearchIdxFiles(context.logDir, context.tmpIndexPath)) {
    std::fprintf(stderr, "scan failed\n");
    return 1;
  }
  context.state = CONV_READING;
  HeadlessView view((root / "out" / "bench.xlsx").string());
  fs::create_directories(root / "out");

  const long before = PeakResidentKiB();
  const auto start = std::chrono::steady_clock::now();
  const int result = ConvertLog2Excel(context, view);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::size_t workbooks = 0;
  for (const auto &entry : fs::directory_iterator(root / "out" / "bench")) {
    workbooks += entry.path().extension() == ".xlsx" ? 1 : 0;
  }
  std::printf("events:          %u of %d\n", context.eventsRead.load(), perLog * kLogs);
  std::printf("result:          %d (%s)\n", result, view.StatusText().c_str());
  std::printf("workbooks:       %zu\n", workbooks);
  std::printf("seconds:         %.2f\n", seconds);
  std::printf("events/second:   %.0f\n", context.eventsRead.load() / seconds);
  std::printf("phase 1 (read):  %.2f s\n", std::chrono::duration<double>(view.phaseTwoAt - start).count());
  std::printf("peak memory:     %ld MiB (%ld MiB before the run)\n", PeakResidentKiB() / 1024, before / 1024);
  fs::remove_all(root);
  return result == 0 ? 0 : 1;
}
