/*
 * Parses the command-line arguments against a table of options, each naming the CommandLine field
 * it fills through a member pointer, then checks the set of given options against bit-mask rules.
 * Parsing ends at the first help or version option or at the first error, with an exit code and
 * the text to print. ApplyCommandLine later copies the result into the main state and keeps any
 * device path under a lock, from which BatchPortName builds the name the job opens.
 */
#include "shell/core/command_line.h"

#include "platform/files/same_file.h"
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/files/same_file.h"
#include "platform/ports/port_details.h"
#include "platform/xml/xml_document.h"
#include "shell/core/exit_codes.h"
#include "shell/core/manual.h"
#include "state/main_state.h"

namespace {

// Help and Version end parsing, Flag sets its field to 1, Text takes the next argument, and
// ComPort, WriteTime and Trace check their values themselves.
enum class Kind { Help, Version, Text, Flag, ComPort, WriteTime, Trace };

// text is used only by Kind::Text and flag only by Kind::Flag; the other pointer stays null.
struct OptionSpec {
  std::string_view name;
  Kind kind;
  bool selectsCommandLineMode;
  std::optional<std::string> CommandLine::*text = nullptr;
  int32_t CommandLine::*flag = nullptr;
  std::size_t maxLength = 0; // 0: no limit
  bool fileName = false;     // a path: passed to the system unchanged
};

using CL = CommandLine;
// Names are matched exactly and case-sensitively against whole arguments. The help forms,
// --version, the header fields, --comport and --trace do not select command-line mode on their
// own.
const std::array kOptions = {
    OptionSpec{"--help", Kind::Help, false},
    OptionSpec{"-help", Kind::Help, false},
    OptionSpec{"-h", Kind::Help, false},
    OptionSpec{"-?", Kind::Help, false},
    OptionSpec{"/help", Kind::Help, false},
    OptionSpec{"/h", Kind::Help, false},
    OptionSpec{"/?", Kind::Help, false},
    OptionSpec{"--version", Kind::Version, false},
    OptionSpec{"--editor", Kind::Text, false, &CL::l_editor, nullptr, 50},
    OptionSpec{"--serial", Kind::Text, false, &CL::l_serial, nullptr, 50},
    OptionSpec{"--date", Kind::Text, false, &CL::l_date, nullptr, 10},
    OptionSpec{"--comport", Kind::ComPort, false},
    OptionSpec{"--writectrl", Kind::Text, true, &CL::l_writectrl, nullptr, 0, true},
    OptionSpec{"--writepara", Kind::Text, true, &CL::l_writepara},
    OptionSpec{"--readctrl", Kind::Text, true, &CL::l_readctrl, nullptr, 0, true},
    OptionSpec{"--readpara", Kind::Text, true, &CL::l_readpara},
    OptionSpec{"--password", Kind::Text, true, &CL::l_password},
    OptionSpec{"--logfile", Kind::Text, true, &CL::l_logfile, nullptr, 0, true},
    OptionSpec{"--fileinfo", Kind::Text, true, &CL::l_fileinfo, nullptr, 0, true},
    OptionSpec{"--ctrlinfo", Kind::Flag, true, nullptr, &CL::l_ctrlinfo},
    OptionSpec{"--op", Kind::Flag, true, nullptr, &CL::l_op},
    OptionSpec{"--quiet", Kind::Flag, true, nullptr, &CL::quiet},
    OptionSpec{"--writetime", Kind::WriteTime, true},
    OptionSpec{"--readdatetime", Kind::Flag, true, nullptr, &CL::l_readdatetime},
    OptionSpec{"--jumptopara", Kind::Flag, true, nullptr, &CL::l_jumptopara},
    OptionSpec{"--jumpfrompara", Kind::Flag, true, nullptr, &CL::l_jumpfrompara},
    // Linux additions.
    OptionSpec{"--list-ports", Kind::Flag, true, nullptr, &CL::l_listports},
    OptionSpec{"--trace", Kind::Trace, false},
    OptionSpec{"--convert-logs", Kind::Text, true, &CL::l_convertlogs, nullptr, 0, true},
    OptionSpec{"--out", Kind::Text, true, &CL::l_out, nullptr, 0, true},
    OptionSpec{"--from", Kind::Text, true, &CL::l_from},
    OptionSpec{"--to", Kind::Text, true, &CL::l_to},
    OptionSpec{"--kinds", Kind::Text, true, &CL::l_kinds},
};

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// A whole decimal number with an optional sign, nothing before or after it.
std::optional<int32_t> ReadWholeNumber(std::string_view text) {
  // std::from_chars takes a leading '-' but not '+', so one '+' is stripped here; "+-5" and "++5"
  // are refused.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
      return std::nullopt;
    }
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, a value beyond int32_t and trailing characters all give nullopt: "12x" stops at
  // 'x'.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// "COM" in capitals and a port number 1 to 256; nothing may follow the number.
std::optional<int32_t> ReadComPort(std::string_view text) {
  if (text.substr(0, 3) != "COM") {
    return std::nullopt;
  }
  const std::string_view digits = text.substr(3);
  // Digits only, so "COM+3", "COM-1" and "COM 3" are refused before the number is read; leading
  // zeros are kept, and "COM007" is port 7.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto number = ReadWholeNumber(digits);
  if (!number || *number < 1 || *number > 256) {
    return std::nullopt;
  }
  return number;
}

// Ends parsing with an exit code and the text to print, keeping what was parsed so far.
ParsedCommandLine Stop(ParsedCommandLine parsed, int32_t exitCode, std::string output) {
  parsed.exitCode = exitCode;
  parsed.output = std::move(output);
  return parsed;
}

// Options that the combination rules name, as bits.
enum Given : uint32_t {
  G_EDITOR = 1u << 0,
  G_SERIAL = 1u << 1,
  G_DATE = 1u << 2,
  G_WRITECTRL = 1u << 3,
  G_LOGFILE = 1u << 4,
  G_OP = 1u << 5,
  G_READCTRL = 1u << 6,
  G_CTRLINFO = 1u << 7,
  G_FILEINFO = 1u << 8,
  G_FILE = 1u << 9,
  G_PASSWORD = 1u << 10,
  G_SINGLE_ACTIONS = 1u << 11, // any of the actions of the last rule
  G_LIST_PORTS = 1u << 12,
  G_CONVERT_LOGS = 1u << 13,
  G_CONVERT_OPTIONS = 1u << 14, // --out, --from, --to, --kinds
};

// Options outside this mask, such as --quiet, --comport, --trace and the time-zone offset, never
// affect the rules.
uint32_t GivenOptions(const CommandLine &c) {
  uint32_t given = 0;
  const auto add = [&given](bool present, uint32_t bit) {
    if (present) {
      given |= bit;
    }
  };
  add(c.l_editor.has_value(), G_EDITOR);
  add(c.l_serial.has_value(), G_SERIAL);
  add(c.l_date.has_value(), G_DATE);
  add(c.l_writectrl.has_value(), G_WRITECTRL);
  add(c.l_logfile.has_value(), G_LOGFILE);
  add(c.l_op != 0, G_OP);
  add(c.l_readctrl.has_value(), G_READCTRL);
  add(c.l_ctrlinfo != 0, G_CTRLINFO);
  add(c.l_fileinfo.has_value(), G_FILEINFO);
  add(c.file.has_value(), G_FILE);
  add(c.l_password.has_value(), G_PASSWORD);
  // The single-parameter and date-and-time actions share one bit, so the rules cannot tell them
  // apart.
  add(c.l_writepara.has_value() || c.l_readpara.has_value() || c.l_writetime != 0 || c.l_jumptopara != 0 ||
          c.l_jumpfrompara != 0 || c.l_readdatetime != 0,
      G_SINGLE_ACTIONS);
  add(c.l_listports != 0, G_LIST_PORTS);
  add(c.l_convertlogs.has_value(), G_CONVERT_LOGS);
  add(c.l_out.has_value() || c.l_from.has_value() || c.l_to.has_value() || c.l_kinds.has_value(),
      G_CONVERT_OPTIONS);
  return given;
}

struct CombinationRule {
  uint32_t required; // all of these
  uint32_t absent;   // none of these
};

constexpr uint32_t kHeaderFields = G_EDITOR | G_SERIAL | G_DATE;
// A combination is allowed when at least one rule finds all its required bits given and none of
// its absent bits. For example --readctrl with --editor passes the fourth rule, while --writectrl
// with --editor passes none, and any single action passes the last rule whatever else is given.
// Each rule requires at least one bit, so a command line whose only command-line option is --quiet
// passes none.
const std::array kCommandLineRules = {
    CombinationRule{G_WRITECTRL,
                    kHeaderFields | G_LOGFILE | G_OP | G_READCTRL | G_CTRLINFO | G_FILEINFO | G_FILE},
    CombinationRule{G_WRITECTRL | G_LOGFILE, G_OP | G_READCTRL | G_CTRLINFO | G_FILEINFO | G_FILE},
    CombinationRule{G_OP,
                    kHeaderFields | G_WRITECTRL | G_LOGFILE | G_READCTRL | G_CTRLINFO | G_FILEINFO | G_FILE},
    CombinationRule{G_READCTRL, G_WRITECTRL | G_LOGFILE | G_OP | G_CTRLINFO | G_FILEINFO | G_FILE},
    CombinationRule{G_CTRLINFO,
                    kHeaderFields | G_WRITECTRL | G_LOGFILE | G_OP | G_READCTRL | G_FILEINFO | G_FILE},
    CombinationRule{G_FILEINFO,
                    kHeaderFields | G_WRITECTRL | G_LOGFILE | G_OP | G_READCTRL | G_CTRLINFO | G_FILE},
    CombinationRule{G_PASSWORD, kHeaderFields | G_WRITECTRL | G_LOGFILE | G_OP | G_READCTRL | G_CTRLINFO |
                                    G_FILEINFO | G_FILE},
    CombinationRule{G_SINGLE_ACTIONS, 0},
};

} // namespace

bool IsAllowedCombination(const CommandLine &commandLine) {
  const uint32_t given = GivenOptions(commandLine);
  // In window mode only the header fields are checked: they need the file argument, and the other
  // options are free.
  if (commandLine.gui != 0) {
    return (given & kHeaderFields) == 0 || (given & G_FILE) != 0;
  }
  // The Linux additions stand alone: the port list, or a log conversion with its own options.
  constexpr uint32_t kLinuxActions = G_LIST_PORTS | G_CONVERT_LOGS | G_CONVERT_OPTIONS;
  if ((given & kLinuxActions) != 0) {
    const bool convertAlone =
        (given & ~(G_CONVERT_LOGS | G_CONVERT_OPTIONS)) == 0 && (given & G_CONVERT_LOGS) != 0;
    // The port list must be the only given bit; a conversion needs --convert-logs, may add its own
    // options and takes nothing else, so --out without --convert-logs is refused.
    return given == G_LIST_PORTS || convertAlone;
  }
  return std::any_of(kCommandLineRules.begin(), kCommandLineRules.end(),
                     [given](const CombinationRule &rule) {
                       return (given & rule.required) == rule.required && (given & rule.absent) == 0;
                     });
}

// Any encoding error is turned into its message, so an empty error means the whole value was
// taken.
ProgramText Latin1ProgramText(const std::string &utf8) {
  sk::xml::Latin1Text encoded = sk::xml::EncodeLatin1(utf8);
  return ProgramText{std::move(encoded.latin1), encoded.error ? encoded.error->Message() : std::string()};
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string> &arguments,
                                   const TextConverter &toProgramText) {
  ParsedCommandLine parsed;
  CommandLine &c = parsed.commandLine;
  const std::size_t count = arguments.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string &argument = arguments[i];
    const auto option = std::find_if(kOptions.begin(), kOptions.end(), [&argument](const OptionSpec &option) {
      return option.name == argument;
    });
    if (option == kOptions.end()) {
      // An unknown argument is taken as the file only when it is the last one; anywhere else it
      // ends parsing with the synopsis.
      if (i + 1 == count) {
        c.file = argument;
        continue;
      }
      return Stop(std::move(parsed), EXIT_PARAMETER_ERROR,
                  "Unknown Parameter " + Quoted(argument) + ".\n\n" + ManualText(0));
    }
    // gui is never set back to 1, so one such option anywhere selects command-line mode.
    if (option->selectsCommandLineMode) {
      c.gui = 0;
    }
    const std::string missing = "Missing Value after " + Quoted(option->name) + "!\n";
    const std::string wrong = "Wrong Value after " + Quoted(option->name) + "!\n";
    switch (option->kind) {
    // Help and version end parsing at once, so the arguments after them are not read, not even to
    // check them.
    case Kind::Help:
      return Stop(std::move(parsed), EXIT_OK, ManualText(1));
    case Kind::Version:
      return Stop(std::move(parsed), EXIT_OK, std::string(kProgramTitle) + "\n");
    case Kind::Flag:
      c.*(option->flag) = 1;
      break;
    case Kind::Text:
      if (i + 1 == count) {
        return Stop(std::move(parsed), EXIT_PARAMETER_ERROR, missing);
      }
      {
        // The value is the next argument whatever it holds: "--editor --serial" sets the editor
        // text to "--serial".
        ++i;
        std::string value = arguments[i];
        if (!option->fileName && toProgramText) {
          // Such a value goes to the controller or into a file as Latin-1: nothing of it may be lost.
          ProgramText converted = toProgramText(value);
          if (!converted.error.empty()) {
            return Stop(std::move(parsed), EXIT_PARAMETER_ERROR, wrong + converted.error + "\n");
          }
          value = std::move(converted.text);
        }
        // The limit counts the bytes after conversion, so with a UTF-8 command line "ä" counts
        // once, not twice.
        if (option->maxLength != 0 && value.size() > option->maxLength) {
          return Stop(std::move(parsed), EXIT_PARAMETER_ERROR,
                      "String after " + Quoted(option->name) + " too long!\n");
        }
        // A repeated option overwrites the earlier value.
        c.*(option->text) = value;
        break;
      }
    case Kind::ComPort: {
      if (i + 1 == count) {
        return Stop(std::move(parsed), EXIT_PARAMETER_ERROR, missing);
      }
      const std::string &value = arguments[++i];
      // A path and a COM number exclude each other; the later --comport wins.
      if (value.starts_with('/')) {
        c.comportPath = value; // a device path (Linux addition)
        c.comport.reset();
        break;
      }
      const auto number = ReadComPort(value);
      if (!number) {
        return Stop(std::move(parsed), EXIT_PARAMETER_ERROR, wrong);
      }
      c.comport = number;
      c.comportPath.reset();
      break;
    }
    case Kind::Trace: {
      if (i + 1 == count) {
        return Stop(std::move(parsed), EXIT_PARAMETER_ERROR, missing);
      }
      const auto level = ReadWholeNumber(arguments[++i]);
      // Only 0 to 6 is taken; "+3" is read as 3.
      if (!level || *level < 0 || *level > 6) {
        return Stop(std::move(parsed), EXIT_PARAMETER_ERROR, wrong);
      }
      c.traceLevel = level;
      break;
    }
    case Kind::WriteTime: {
      c.l_writetime = 1;
      // The offset is optional: a following option ("--" and more) is parsed as usual.
      if (i + 1 < count && !(arguments[i + 1].size() >= 2 && arguments[i + 1].starts_with("--"))) {
        const auto offset = ReadWholeNumber(arguments[++i]);
        if (!offset || *offset < -23 || *offset > 23) {
          return Stop(std::move(parsed), EXIT_PARAMETER_ERROR, wrong);
        }
        c.l_timezone = *offset;
      }
      break;
    }
    }
  }
  if (!IsAllowedCombination(c)) {
    return Stop(std::move(parsed), EXIT_PARAMETER_ERROR, "Forbidden usage.\n\n" + ManualText(0));
  }
  return parsed;
}

namespace {
// Guards gPortPath, which ApplyCommandLine writes and BatchPortName reads.
std::mutex gPortPathLock;

// Returns the COM number of the first listed port whose device is the same file as path; when that
// port's name is no COMn, nullopt comes without looking further.
std::optional<int32_t> ComNumberOfDevice(const std::string &path) {
  for (const auto &details : sk::ports::ScanPortDetails().ports) {
    if (sk::files::SameFile(path, details.port.devicePath)) {
      return ReadComPort(details.port.name);
    }
  }
  return std::nullopt;
}

std::string gPortPath; // "--comport /dev/...", empty for a COM number
} // namespace

void ApplyCommandLine(const CommandLine &commandLine) {
  Main().gui = commandLine.gui;
  Main().quiet = commandLine.quiet;
  {
    std::lock_guard lock(gPortPathLock);
    // An empty text stands for no path; BatchPortName then falls back to the COM number.
    gPortPath = commandLine.comportPath.value_or(std::string());
  }
  // With a device path in command-line mode the last branch sets the number to 0, but
  // BatchPortName still returns the path. In window mode a path that matches no listed port leaves
  // the number as it was.
  if (commandLine.comport) {
    SetComPort(*commandLine.comport);
  } else if (commandLine.comportPath && commandLine.gui != 0) {
    // The window chooses its port by COM number: a device path stands for the port listed with it.
    if (const auto number = ComNumberOfDevice(*commandLine.comportPath)) {
      SetComPort(*number);
    }
  } else if (commandLine.gui == 0) {
    // Without a named port the job looks up COM0, which no port is listed as: it talks to no port
    // nobody named.
    SetComPort(0);
  }
}

// A path set by ApplyCommandLine wins; otherwise the number 3 gives "COM3", and 0 gives "COM0".
std::string BatchPortName() {
  {
    std::lock_guard lock(gPortPathLock);
    if (!gPortPath.empty()) {
      return gPortPath;
    }
  }
  return "COM" + std::to_string(GetComPort());
}
