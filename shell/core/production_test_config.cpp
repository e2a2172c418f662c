/*
 * Turns a production test INI file into a ProdTestConfig or an error that names the fault.
 * ReadProdTestConfig reads the whole file and refuses a NUL byte, which would end the text handed
 * to the parser early, and any over-long line. It then lets ini_parse_string pass each item
 * through CollectItem into an IniDocument. Settings and tests are looked up there with the Parse
 * helpers, whose nullopt marks a malformed value. The result is built on a copy of the previous
 * configuration, and a failed result carries no configuration at all.
 */
#include "shell/core/production_test_config.h"

#include <ini.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/files/regular_file.h"
#include "platform/text/text.h"
#include "protocol/replacing_file.h"

namespace {

// Every error message except the one for a missing log file location opens with this text; the two
// newlines set it apart from the detail.
constexpr const char *kNoValidConfiguration = "No valid configuration file selected!\n\n";
constexpr const char *kNoTestDefined = "No test defined: a run of this configuration cannot pass.\n\n";
// inih reads lines into a buffer of this size; a longer line would be split silently.
constexpr size_t kLongestLine = 199;

struct IniItem {
  std::string name;
  std::string value;
};

struct IniSection {
  std::string name;
  std::vector<IniItem> items; // in file order
};

using sk::text::EqualsIgnoringCase;
using sk::text::Trim;

// Section and item names compare without regard to case, as INI files are written by hand.
class IniDocument {
public:
  const IniSection *Section(std::string_view name) const {
    for (const auto &section : mSections) {
      if (EqualsIgnoringCase(section.name, name)) {
        return &section;
      }
    }
    return nullptr;
  }

  // The first value of the item; nullopt when it is missing.
  std::optional<std::string> Value(std::string_view section, std::string_view name) const {
    if (const IniSection *found = Section(section)) {
      for (const auto &item : found->items) {
        if (EqualsIgnoringCase(item.name, name)) {
          return item.value;
        }
      }
    }
    return std::nullopt;
  }

  // A repeated section header adds to the first section of that name instead of making a second
  // one; a repeated item is kept, but Value only ever returns the first.
  void Add(const char *section, const char *name, const char *value) {
    IniSection *target = nullptr;
    for (auto &existing : mSections) {
      if (EqualsIgnoringCase(existing.name, section)) {
        target = &existing;
        break;
      }
    }
    if (target == nullptr) {
      target = &mSections.emplace_back(IniSection{section, {}});
    }
    target->items.push_back({name, value});
  }

private:
  std::vector<IniSection> mSections;
};

// inih's handler: returning nonzero tells the parser the item was accepted, so no single item ends
// the parse with an error.
int CollectItem(void *user, const char *section, const char *name, const char *value) {
  static_cast<IniDocument *>(user)->Add(section, name, value);
  return 1;
}

// A text value may stand in double quotes.
std::string TextValue(const std::string &raw) {
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    return raw.substr(1, raw.size() - 2);
  }
  return raw;
}

// Only digits of the base are accepted, with an optional 0x or 0X before hex digits; signs, inner
// blanks and an empty text fail. The sum is kept in 64 bits and checked after each digit, so
// "0x1A" gives 26 and "4294967296" fails instead of wrapping.
std::optional<uint32_t> ParseUnsigned(const std::string &raw, int base) {
  std::string text(Trim(TextValue(raw)));
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.erase(0, 2);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (value > UINT32_MAX) {
      return std::nullopt;
    }
  }
  return static_cast<uint32_t>(value);
}

// strtod must consume the whole text, and ERANGE or a non-finite result refuses it, so "2.5V" and
// "inf" both fail.
std::optional<double> ParseDouble(const std::string &raw) {
  const std::string text(Trim(TextValue(raw)));
  if (text.empty()) {
    return std::nullopt;
  }
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Case is ignored; any other word, or an empty value, is an error rather than false.
std::optional<bool> ParseBoolean(const std::string &raw) {
  const std::string text(Trim(TextValue(raw)));
  for (const char *yes : {"true", "yes", "on", "1"}) {
    if (EqualsIgnoringCase(text, yes)) {
      return true;
    }
  }
  for (const char *no : {"false", "no", "off", "0"}) {
    if (EqualsIgnoringCase(text, no)) {
      return false;
    }
  }
  return std::nullopt;
}

ProdTestConfigResult Failure(ProdTestConfigError::Kind kind, std::string name, std::string message) {
  ProdTestConfigResult result;
  result.error = ProdTestConfigError{kind, std::move(name), std::move(message)};
  return result;
}

ProdTestConfigResult InvalidSetting(const char *section, const char *key, const std::string &value) {
  return Failure(ProdTestConfigError::Kind::InvalidSetting, key,
                 std::string(kNoValidConfiguration) + "Invalid value of \"" + key + "\" in [" + section +
                     "]: " + value);
}

ProdTestConfigResult InvalidTest(const std::string &name) {
  return Failure(ProdTestConfigError::Kind::InvalidTest, name,
                 std::string(kNoValidConfiguration) + "Missing testdefinition: " + name);
}

// The file's lines must each fit the parser's line buffer.
std::optional<size_t> FirstLongLine(const std::string &bytes) {
  // Lines count from 1, and a trailing carriage return is not counted, so 199 characters before
  // "\r\n" pass and 200 are reported. After a final newline the empty remainder is looked at once
  // more; start then lies past the end and the loop stops.
  size_t line = 1;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) {
      end = bytes.size();
    }
    size_t length = end - start;
    if (length > 0 && bytes[end - 1] == '\r') {
      --length;
    }
    if (length > kLongestLine) {
      return line;
    }
    start = end + 1;
    ++line;
  }
  return std::nullopt;
}

// One test of "Tasks": its section must say which kind of test it is.
std::optional<ProdTestRecord> ReadTestDefinition(const IniDocument &ini, const IniItem &item) {
  // The Tasks item gives the test's name, with the code in hex as its value; the section of that
  // name must hold an "Automatic Test" of 0 to PROD_TEST_OPERATOR. Limits and IO numbers may be
  // missing and then stay 0, but one that is present in a bad form refuses the whole test.
  ProdTestRecord record;
  record.name = item.name;
  const auto code = ParseUnsigned(item.value, 16);
  const auto type = ini.Value(item.name, "Automatic Test");
  if (!code || !type) {
    return std::nullopt;
  }
  const auto kind = ParseUnsigned(*type, 10);
  if (!kind || *kind > PROD_TEST_OPERATOR) {
    return std::nullopt;
  }
  record.code = *code;
  record.type = *kind;
  for (auto [key, target] : {std::pair{"Min Value", &record.min}, std::pair{"Max Value", &record.max}}) {
    if (const auto text = ini.Value(item.name, key)) {
      const auto value = ParseDouble(*text);
      if (!value) {
        return std::nullopt;
      }
      *target = *value;
    }
  }
  for (auto [key, target] :
       {std::pair{"IO under test", &record.ioUnderTest}, std::pair{"IO for test", &record.ioForTest}}) {
    if (const auto text = ini.Value(item.name, key)) {
      const auto value = ParseUnsigned(*text, 10);
      if (!value) {
        return std::nullopt;
      }
      *target = *value;
    }
  }
  return record;
}

// The tests of "Tasks" in file order; the failure names the first test without a valid definition.
std::optional<ProdTestConfigResult> ReadTestDefinitions(const IniDocument &ini, ProdTestConfig &config) {
  // A missing Tasks section counts as zero tests. testCount is set before the limit check, so an
  // oversized set (testCount above kMaxProdTests, tests empty) can be told apart from an empty
  // one.
  const IniSection *tasks = ini.Section("Tasks");
  const size_t count = tasks != nullptr ? tasks->items.size() : 0;
  config.testCount = static_cast<int32_t>(count);
  config.tests.clear();
  // Too many tests are not read: such a set is refused when it is started.
  if (count > static_cast<size_t>(kMaxProdTests)) {
    return std::nullopt;
  }
  for (const IniItem &item : tasks != nullptr ? tasks->items : std::vector<IniItem>{}) {
    auto record = ReadTestDefinition(ini, item);
    if (!record) {
      // Reading stops at the first bad test, and the caller returns only this error, so the tests
      // read before it are dropped with config.
      return InvalidTest(item.name);
    }
    config.tests.push_back(std::move(*record));
  }
  return std::nullopt;
}

} // namespace

// Faults are looked for in order: reading, NUL bytes, long lines, parsing, settings, tests, then
// the log file location. Only the first one found is reported.
ProdTestConfigResult ReadProdTestConfig(const std::string &path, const ProdTestConfig &previous) {
  const std::string fileName = std::filesystem::path(path).filename().string();
  std::string bytes;
  if (const int status = ReadWholeFile(path, bytes); status != 0) {
    return Failure(ProdTestConfigError::Kind::Unreadable, fileName,
                   std::string(kNoValidConfiguration) + fileName + ": " + sk::files::ReadErrorText(status));
  }
  if (bytes.find('\0') != std::string::npos) {
    return Failure(ProdTestConfigError::Kind::Unreadable, fileName,
                   std::string(kNoValidConfiguration) + fileName + " is no text file.");
  }
  if (const auto line = FirstLongLine(bytes)) {
    return Failure(ProdTestConfigError::Kind::Unreadable, fileName,
                   std::string(kNoValidConfiguration) + "Line " + std::to_string(*line) + " of " + fileName +
                       " is longer than " + std::to_string(kLongestLine) + " characters.");
  }
  IniDocument ini;
  // Any nonzero result refuses the file, and that value is shown as the line number.
  if (const int line = ini_parse_string(bytes.c_str(), CollectItem, &ini); line != 0) {
    return Failure(ProdTestConfigError::Kind::Unreadable, fileName,
                   std::string(kNoValidConfiguration) + "Line " + std::to_string(line) + " of " + fileName +
                       " is not valid.");
  }

  // Starting from previous keeps Timeout, Abort on error, Password and, when Version is missing,
  // the tests. Version, comment and log file location are always taken from this file, and are
  // empty when absent.
  ProdTestConfig config = previous;
  config.fileName = fileName;
  config.version = TextValue(ini.Value("Header", "Version").value_or(""));
  config.comment = TextValue(ini.Value("Header", "Comment").value_or(""));
  config.logfileLocation = TextValue(ini.Value("Test Settings", "Logfile location").value_or(""));
  if (const auto text = ini.Value("Test Settings", "Timeout")) {
    const auto value = ParseUnsigned(*text, 10);
    if (!value) {
      return InvalidSetting("Test Settings", "Timeout", *text);
    }
    config.timeout = *value;
  }
  if (const auto text = ini.Value("Test Settings", "Abort on error")) {
    const auto value = ParseBoolean(*text);
    if (!value) {
      return InvalidSetting("Test Settings", "Abort on error", *text);
    }
    config.abortOnError = *value;
  }
  if (const auto text = ini.Value("Test Settings", "Password")) {
    const std::string password = TextValue(*text);
    // The length is measured after the quotes are removed, so "AB" and AB both pass, while "A" or
    // "ABC" is refused.
    if (password.size() != 2) {
      return InvalidSetting("Test Settings", "Password", *text);
    }
    config.password = password;
  }

  if (ini.Value("Header", "Version")) {
    if (auto failed = ReadTestDefinitions(ini, config)) {
      return std::move(*failed);
    }
  }

  // This is checked after the tests, so a bad test is reported before a missing location.
  if (Trim(config.logfileLocation).empty()) {
    return Failure(ProdTestConfigError::Kind::NoLogfileLocation, "Logfile location",
                   "No valid log file path in configuration file selected");
  }
  ProdTestConfigResult result;
  // A run that tests nothing never passes; the operator learns why before starting one.
  if (config.tests.empty() && config.testCount <= kMaxProdTests) {
    result.warning =
        ini.Value("Header", "Version")
            ? std::string(kNoTestDefined) + "\"Tasks\" names no test."
            : std::string(kNoTestDefined) + "Without \"Version\" in \"Header\" the tests are not read.";
  }
  result.config = std::move(config);
  return result;
}
