// The log-conversion module of Servicekit: "--convert-logs" with the spreadsheet writer, which the rest of
// the command line does without.
#include "shell/core/program_modules.h"
#include "shell/logs/log_conversion_job.h"

extern "C" __attribute__((visibility("default"))) int32_t
ServicekitConvertLogs(const CommandLine *commandLine) {
  return RunLogConversion(*commandLine);
}
