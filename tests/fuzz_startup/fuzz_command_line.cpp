// Any arguments (the input split at NUL bytes), converted from UTF-8 as in a UTF-8 terminal: parsing
// ends with an exit code and a text, or with a combination that the rules allow, and the texts it
// keeps are within their limits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/core/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size && arguments.size() < 64; ++i) {
    if (data[i] == 0)
      arguments.emplace_back();
    else
      arguments.back().push_back(static_cast<char>(data[i]));
  }
  const ParsedCommandLine parsed = ParseCommandLine(arguments, Latin1ProgramText);
  if (parsed.exitCode) {
    if (*parsed.exitCode != 0 && *parsed.exitCode != 1)
      std::abort();
    if (parsed.output.empty())
      std::abort();
    return 0;
  }
  const CommandLine &c = parsed.commandLine;
  if (!IsAllowedCombination(c))
    std::abort();
  if ((c.l_editor && c.l_editor->size() > 50) || (c.l_serial && c.l_serial->size() > 50) ||
      (c.l_date && c.l_date->size() > 10) || c.l_timezone < -23 || c.l_timezone > 23 ||
      (c.comport && (*c.comport < 1 || *c.comport > 256)))
    std::abort();
  return 0;
}
