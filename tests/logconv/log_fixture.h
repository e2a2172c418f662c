#pragma once
// Writes a controller's log folder the way a controller leaves it: the folder named with the serial
// number, "LOG" and "STARTUP", log folders of eight hexadecimal digits, an ".idx" file in each, and
// scrambled XML logs with header, text lists and entries, and the parameter files they name.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sk::test {

std::uint16_t PackLogDate(int year, int month, int day);

// One entry line `<e ... />`; attributes in the order given, absent ones left out.
std::string Entry(std::optional<std::string> t, std::optional<std::string> n = std::nullopt,
                  std::optional<std::string> v = std::nullopt, std::optional<std::string> m = std::nullopt,
                  std::optional<std::uint32_t> o = std::nullopt, std::optional<int> p = std::nullopt);
// A time stamp: the packed date in n, the milliseconds since midnight in v.
std::string TimeStamp(int year, int month, int day, std::uint32_t millisecond);
std::uint32_t Ms(int hour, int minute, int second, int millisecond = 0);

struct LogSpec {
  std::vector<std::pair<std::string, std::string>> header; // root attributes
  std::vector<std::string> doorstate, diagname, diagunit, outputstate;
  std::vector<std::string> entries; // lines made by Entry and TimeStamp
  std::string lineEnd = "\n";
  bool closed = true; // false: the file ends after the last entry's line end, without "</kvb-log>"
};
std::string PlainLog(const LogSpec &logSpec);

// A log of `events` input events (kind I) on one day, one time stamp every 100 events, 10 ms apart.
LogSpec GeneratedLog(int year, int month, int day, std::uint32_t firstMs, int events,
                     const std::string &parameterFile = {});

class LogFolderFixture {
public:
  // `controller` is the folder named with the serial number; it is created.
  LogFolderFixture(std::filesystem::path controller, std::uint8_t key);

  const std::filesystem::path &Controller() const { return controller_; }
  // The log folder, created when missing; `sub` is "LOG" or "STARTUP" (any case), the folder name
  // "%08x" unless `name` is given.
  std::filesystem::path LogFolder(const std::string &sub, std::uint32_t number, const std::string &name = {});
  // A scrambled file in the log folder; `modified` sets its file time.
  std::filesystem::path AddScrambled(const std::filesystem::path &folder, const std::string &fileName,
                                     const std::string &plain, std::optional<std::time_t> modified = {});
  std::filesystem::path AddIdx(const std::filesystem::path &folder, const std::vector<std::string> &lines,
                               const std::string &idxName = "logs.idx");

private:
  std::filesystem::path controller_;
  std::uint8_t key_;
};

// A local time as the file system's time stamp.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second);

} // namespace sk::test
