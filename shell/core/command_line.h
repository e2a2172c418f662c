#pragma once
// The command line of Servicekit: parsing, the checks of option combinations and taking the result
// over into the main module's state. Parsing has no side effects, so that it can be tested alone.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the command line asked for. A text option that was not given is empty (nullopt); one that was
// given with an empty value is an empty text.
struct CommandLine {
  std::optional<std::string> l_editor;
  std::optional<std::string> l_serial;
  std::optional<std::string> l_date;
  std::optional<std::string> l_writectrl;
  std::optional<std::string> l_readctrl;
  std::optional<std::string> l_fileinfo;
  std::optional<std::string> l_logfile;
  std::optional<std::string> l_writepara;
  std::optional<std::string> l_readpara;
  std::optional<std::string> l_password;
  int32_t l_ctrlinfo = 0;
  int32_t l_op = 0;
  int32_t l_readdatetime = 0;
  int32_t l_jumptopara = 0;
  int32_t l_jumpfrompara = 0;
  int32_t l_writetime = 0;
  int32_t l_timezone = 0;          // hours, -23 to 23
  std::optional<int32_t> comport;  // the number of "--comport COMn"
  std::optional<std::string> file; // the parameter-file argument (window mode)
  int32_t quiet = 0;
  // Linux additions.
  std::optional<std::string> comportPath; // "--comport /dev/ttyUSB0": a device path instead of COMn
  int32_t l_listports = 0;
  std::optional<int32_t> traceLevel;        // "--trace N", 0 to 6, for this run
  std::optional<std::string> l_convertlogs; // the controller folder of "--convert-logs"
  std::optional<std::string> l_out;
  std::optional<std::string> l_from;
  std::optional<std::string> l_to;
  std::optional<std::string> l_kinds;
  int32_t gui = 1; // cleared by every option that selects command-line mode
};

struct ParsedCommandLine {
  CommandLine commandLine;
  // Set when the program ends at once with this exit code (manual, version, any usage error).
  std::optional<int32_t> exitCode;
  // The text for standard output: the manual, the version or the usage error with the synopsis.
  std::string output;
};

// A text value of the command line in the program's Latin-1, or why it cannot be one.
struct ProgramText {
  std::string text;
  std::string error; // names the character the value cannot hold; empty when it is taken
};
// Turns a text value of the command line into the program's Latin-1 (file names stay as they are).
using TextConverter = std::function<ProgramText(const std::string &)>;
// The converter of a UTF-8 command line: a character beyond Latin-1 makes the value wrong.
ProgramText Latin1ProgramText(const std::string &utf8);

// Parses the arguments (without the program name) and checks their combination. The converter, when
// given, is applied to text values before their length is checked.
ParsedCommandLine ParseCommandLine(const std::vector<std::string> &arguments,
                                   const TextConverter &toProgramText = {});

// True when the combination of options is allowed (window mode or one of the command-line rules).
bool IsAllowedCombination(const CommandLine &commandLine);

// Takes the parsed options over into the main module: run mode, quiet and the port number (or path).
void ApplyCommandLine(const CommandLine &commandLine);

// The port that the command-line job opens: "COMn" of the port number, or the device path given.
std::string BatchPortName();
