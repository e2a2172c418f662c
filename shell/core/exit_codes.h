#pragma once
#include <cstdint>

// The exit codes of Servicekit. A single-parameter write ends with the controller's write result and a
// date-and-time write with its error code instead.
enum BatchExitCode : int32_t {
  EXIT_OK = 0,
  EXIT_PARAMETER_ERROR = 1,
  EXIT_OUT_OF_MEMORY = 2,
  EXIT_PORT_OPEN_FAILED = 10,
  EXIT_TRANSFER_ERROR = 12,
  EXIT_WRONG_PASSWORD = 13,
  EXIT_VERSION_MISMATCH = 20,
  EXIT_XML_INVALID = 30,
  EXIT_XML_WRITE_ERROR = 31,
  EXIT_LOG_WRITE_ERROR = 40,
  // Linux addition: "--convert-logs" read the folder but the conversion did not end by itself.
  EXIT_CONVERSION_FAILED = 50
};

// The program's name and version as every title and header shows it.
inline constexpr const char *kProgramTitle = "KVB Servicekit v1.29";
