/*
 * Builds test input for the log converter: packed dates and millisecond times, XML entry lines,
 * whole plain log texts from a LogSpec, and large generated logs. LogFolderFixture lays out
 * controller folders and writes scrambled log files and idx files with chosen modification times.
 * PlainLog turns a LogSpec, written by hand or by GeneratedLog, into text that AddScrambled then
 * encodes with the fixture's key.
 */
#include "tests/logconv/log_fixture.h"

#include <fstream>
#include <sys/stat.h>
#include <utime.h>

#include "platform/xml/xml_document.h"
#include "protocol/file_scrambling.h"

namespace sk::test {
namespace fs = std::filesystem;

std::uint16_t PackLogDate(int year, int month, int day) {
  // The day sits in bits 11 and up, the month in bits 7 to 10, and the year minus 2000 in bits 0
  // to 6, so 10.05.2015 packs to 20480 + 640 + 15 = 21135.
  return static_cast<std::uint16_t>((day << 11) | (month << 7) | (year - 2000));
}

std::uint32_t Ms(int hour, int minute, int second, int millisecond) {
  // Milliseconds since midnight: 08:03:09.123 is 28989123; hour 24 is allowed and goes past one
  // day.
  return static_cast<std::uint32_t>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond);
}

// Line breaks in a value are written as character references, as an XML writer must to keep them.
std::string AttributeText(const std::string &value) {
  std::string text;
  // Escaping comes first so the references added here are not escaped a second time.
  for (const char c : sk::xml::EscapeAttribute(value)) {
    if (c == '\n') {
      text += "&#10;";
    } else if (c == '\r') {
      text += "&#13;";
    } else {
      text += c;
    }
  }
  return text;
}

std::string Entry(std::optional<std::string> t, std::optional<std::string> n, std::optional<std::string> v,
                  std::optional<std::string> m, std::optional<std::uint32_t> o, std::optional<int> p) {
  // Attributes are written in the fixed order t, n, v, m, o, p, and each absent one is left out.
  std::string line = "<e";
  const auto add = [&](const char *name, const std::optional<std::string> &value) {
    if (value) {
      line += std::string(" ") + name + "=\"" + AttributeText(*value) + "\"";
    }
  };
  add("t", t);
  add("n", n);
  add("v", v);
  add("m", m);
  add("o", o ? std::optional<std::string>(std::to_string(*o)) : std::nullopt);
  add("p", p ? std::optional<std::string>(std::to_string(*p)) : std::nullopt);
  return line + " />";
}

std::string TimeStamp(int year, int month, int day, std::uint32_t millisecond) {
  // An X entry carries the packed date in n and the millisecond time in v.
  return Entry("X", std::to_string(PackLogDate(year, month, day)), std::to_string(millisecond));
}

std::string PlainLog(const LogSpec &logSpec) {
  const std::string &nl = logSpec.lineEnd;
  std::string text = "<?xml version=\"1.0\"?>" + nl + "<kvb-log";
  for (const auto &[name, value] : logSpec.header) {
    text += " " + name + "=\"" + sk::xml::EscapeAttribute(value) + "\"";
  }
  text += ">" + nl + "<config>" + nl;
  const std::pair<const char *, const std::vector<std::string> *> lists[] = {
      {"doorstate", &logSpec.doorstate},
      {"diagname", &logSpec.diagname},
      {"diagunit", &logSpec.diagunit},
      {"outputstate", &logSpec.outputstate}};
  for (const auto &[name, texts] : lists) {
    text += std::string("<") + name + ">" + nl;
    for (const auto &entry : *texts) {
      text += "<name txt=\"" + sk::xml::EscapeAttribute(entry) + "\" />" + nl;
    }
    text += std::string("</") + name + ">" + nl;
  }
  text += "</config>" + nl;
  for (const auto &entry : logSpec.entries) {
    text += entry + nl;
  }
  if (logSpec.closed) {
    text += "</kvb-log>" + nl;
  }
  return text;
}

LogSpec GeneratedLog(int year, int month, int day, std::uint32_t firstMs, int events,
                     const std::string &parameterFile) {
  LogSpec logSpec;
  logSpec.header = {{"Unit", "KVB-S"}, {"File", "generated.log"}, {"Software", "V1.23"}};
  if (!parameterFile.empty()) {
    logSpec.header.emplace_back("Parameter-File", parameterFile);
  }
  logSpec.doorstate = {"closed", "opening", "open", "closing"};
  // This reserves room for every event, one time stamp per started block of 100 (at most events /
  // 100 + 1), and the C entry.
  logSpec.entries.reserve(static_cast<std::size_t>(events) + events / 100 + 2);
  logSpec.entries.push_back(Entry("C", "1000"));
  for (int i = 0; i < events; ++i) {
    if (i % 100 == 0) {
      // The stamp for the block starting at event i is firstMs + 10 i, so 1000 ms per block. Each
      // event's o is (i % 100) * 10, ten per event within the block.
      logSpec.entries.push_back(TimeStamp(year, month, day, firstMs + static_cast<std::uint32_t>(i) * 10));
    }
    logSpec.entries.push_back(Entry("I", std::to_string(i % 4096), std::to_string(i % 2), "input",
                                 static_cast<std::uint32_t>(i % 100) * 10,
                                 i % 7 == 0 ? std::optional<int>(i % 500) : std::nullopt));
  }
  return logSpec;
}

LogFolderFixture::LogFolderFixture(fs::path controller, std::uint8_t key)
    : controller_(std::move(controller)), key_(key) {
  fs::create_directories(controller_);
}

fs::path LogFolderFixture::LogFolder(const std::string &sub, std::uint32_t number, const std::string &name) {
  char hex[16];
  // With no name, the folder is the number in eight lower-case hex digits, so 255 gives 000000ff.
  std::snprintf(hex, sizeof hex, "%08x", number);
  const fs::path folder = controller_ / sub / (name.empty() ? std::string(hex) : name);
  fs::create_directories(folder);
  return folder;
}

fs::path LogFolderFixture::AddScrambled(const fs::path &folder, const std::string &fileName,
                                        const std::string &plain, std::optional<std::time_t> modified) {
  const fs::path path = folder / fileName;
  const std::string scrambled = EncodeBytes(key_, plain);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(scrambled.data(), static_cast<std::streamsize>(scrambled.size()));
  if (modified) {
    // Sets both the access time and the modification time to the given value.
    utimbuf times{*modified, *modified};
    utime(path.c_str(), &times);
  }
  return path;
}

fs::path LogFolderFixture::AddIdx(const fs::path &folder, const std::vector<std::string> &lines,
                                  const std::string &idxName) {
  const fs::path path = folder / idxName;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto &line : lines) {
    // Each line ends with CRLF whatever the platform.
    out << line << "\r\n";
  }
  return path;
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies, so the result matches the local clock
  // time given.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

} // namespace sk::test
