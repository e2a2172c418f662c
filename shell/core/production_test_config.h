#pragma once
// The production test's configuration: an INI file with a header, the run's settings and one section
// per test, the tests listed in "Tasks" in file order. The reader builds a complete new configuration
// or reports why it cannot; the configuration in use is never touched by a file that fails.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr int32_t kMaxProdTests = 150;

enum ProdTestType : uint32_t {
  PROD_TEST_VALUE = 0,    // a measured value, judged against min and max
  PROD_TEST_SWITCH = 1,   // switch ON/OFF
  PROD_TEST_OPERATOR = 2, // the operator confirms by eye
};

struct ProdTestRecord {
  std::string name;
  uint32_t code = 0;
  uint32_t type = PROD_TEST_VALUE;
  double min = 0;
  double max = 0;
  uint32_t ioForTest = 0;
  uint32_t ioUnderTest = 0;
};

// Two characters sent with the preparation; "Password" of "Test Settings" replaces it.
inline constexpr const char *kDefaultProdTestPassword = "00";

struct ProdTestConfig {
  std::string fileName; // the configuration file's name without folder
  std::string version;  // empty when "Version" is missing
  std::string comment;
  std::string logfileLocation;
  uint32_t timeout = 0; // seconds per test; 0 no limit
  bool abortOnError = false;
  std::string password = kDefaultProdTestPassword;
  // Items of "Tasks"; more than kMaxProdTests leaves `tests` empty and the set cannot run.
  int32_t testCount = 0;
  std::vector<ProdTestRecord> tests;
};

struct ProdTestConfigError {
  enum class Kind {
    Unreadable,        // the file cannot be read or is no INI text
    InvalidSetting,    // a header or settings value has the wrong form
    InvalidTest,       // a test of "Tasks" has no valid definition; `name` names it
    NoLogfileLocation, // "Logfile location" is missing or empty
  } kind;
  std::string name;
  std::string message; // the text for the operator
};

struct ProdTestConfigResult {
  std::optional<ProdTestConfig> config; // set when the file was taken
  std::optional<ProdTestConfigError> error;
  // Set with a taken set that has no test to run: why no run of it can pass.
  std::optional<std::string> warning;
};

// Reads the file at `path`. A missing "Timeout", "Abort on error" or "Password" keeps the value of
// `previous`; without "Version" the tests are not read and those of `previous` stay.
[[nodiscard]] ProdTestConfigResult ReadProdTestConfig(const std::string &path,
                                                      const ProdTestConfig &previous);
