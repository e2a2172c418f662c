/*
 * Checks ParseCommandLine, which turns an argument list into an optional exit code, the text to
 * print and a CommandLine, and ApplyCommandLine, which carries that CommandLine into the shared
 * port, window and quiet settings read back by GetComPort, isGui, isQuiet and BatchPortName. A
 * nullopt exit code means start-up goes on, and then the output must be empty. Apply tests always
 * parse first and reset the port with SetComPort beforehand, because the port outlives each case.
 * One test builds a pseudo-terminal and a ports file in the working directory to resolve device
 * paths.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/command_line.h"
#include "shell/core/manual.h"
#include "state/main_state.h"
#include "tests/common/test_support.h"

namespace {

// kPage is the full manual that help prints. kForbidden is what any disallowed mix of options
// prints: the message, a blank line and the synopsis. kLong51 is one over the 50 characters that
// the editor and serial cases accept.
const std::string kPage = ManualText(1);
const std::string kForbidden = "Forbidden usage.\n\n" + ManualText(0);
const std::string kLong51(51, 'x');

// An empty argument list is valid and means window mode without a file.
struct ParseCase {
  std::vector<std::string> arguments;
  std::optional<int32_t> exitCode; // nullopt: start-up goes on
  std::string output;
};

// Lets gtest show a failing row by its arguments; the brackets make an empty argument visible as
// "[]".
void PrintTo(const ParseCase &c, std::ostream *os) {
  for (const auto &argument : c.arguments) {
    *os << "[" << argument << "] ";
  }
}

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// Comparing the output on every row also proves that accepted rows print nothing.
TEST_P(ParseTable, ExitCodeAndStandardOutput) {
  const ParseCase &c = GetParam();
  const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
  EXPECT_EQ(parsed.exitCode, c.exitCode);
  EXPECT_EQ(parsed.output, c.output);
}

// Builds the message for an option whose value is absent at the end of the list.
std::string Missing(const std::string &option) {
  return "Missing Value after \"" + option + "\"!\n";
}
// Builds the message for a value the option's rules refuse; it has no blank line and no synopsis
// after it.
std::string Wrong(const std::string &option) {
  return "Wrong Value after \"" + option + "\"!\n";
}

// Options are read left to right and help or version stops the reading, so anything after them,
// even a too long date or junk, is never checked. An error met before help is printed instead.
// "--editor --help" eats "--help" as the editor's value, which leaves a header field without a
// file, a forbidden mix.
INSTANTIATE_TEST_SUITE_P(
    HelpAndVersion, ParseTable,
    ::testing::Values(
        ParseCase{{"--help"}, 0, kPage}, ParseCase{{"-help"}, 0, kPage}, ParseCase{{"-h"}, 0, kPage},
        ParseCase{{"-?"}, 0, kPage}, ParseCase{{"/help"}, 0, kPage}, ParseCase{{"/h"}, 0, kPage},
        ParseCase{{"/?"}, 0, kPage}, ParseCase{{"--ctrlinfo", "--help", "junk", "more"}, 0, kPage},
        ParseCase{{"--version"}, 0, "KVB Servicekit v1.29\n"},
        ParseCase{{"--version", "--date", "12345678901"}, 0, "KVB Servicekit v1.29\n"},
        // Comparisons are exact and case-sensitive.
        ParseCase{{"--HELP", "--ctrlinfo"}, 1, "Unknown Parameter \"--HELP\".\n\n" + ManualText(0)},
        // An error before the help option wins.
        ParseCase{{"--date", "12345678901", "--help"}, 1, "String after \"--date\" too long!\n"},
        // A value is the next argument, whatever it is.
        ParseCase{{"--editor", "--help"}, 1, kForbidden},
        ParseCase{{"--editor", "--help", "list.xml"}, std::nullopt, ""}));

// Limits shown by these rows: editor and serial take up to 50 characters, a date of 10 passes and
// one of 11 fails, and the port name must be "COM" in capitals followed by decimal digits from 1
// to 256. "COM257", "COM0", a sign, a trailing letter or an overlong number are all wrong.
INSTANTIATE_TEST_SUITE_P(
    MissingAndWrongValues, ParseTable,
    ::testing::Values(ParseCase{{"--editor"}, 1, Missing("--editor")},
                      ParseCase{{"--serial"}, 1, Missing("--serial")},
                      ParseCase{{"--date"}, 1, Missing("--date")},
                      ParseCase{{"--comport"}, 1, Missing("--comport")},
                      ParseCase{{"--ctrlinfo", "--writectrl"}, 1, Missing("--writectrl")},
                      ParseCase{{"--writepara"}, 1, Missing("--writepara")},
                      ParseCase{{"--readctrl"}, 1, Missing("--readctrl")},
                      ParseCase{{"--readpara"}, 1, Missing("--readpara")},
                      ParseCase{{"--password"}, 1, Missing("--password")},
                      ParseCase{{"--logfile"}, 1, Missing("--logfile")},
                      ParseCase{{"--fileinfo"}, 1, Missing("--fileinfo")},
                      ParseCase{{"--editor", kLong51, "f.xml"}, 1, "String after \"--editor\" too long!\n"},
                      ParseCase{{"--editor", std::string(50, 'x'), "f.xml"}, std::nullopt, ""},
                      ParseCase{{"--serial", kLong51, "f.xml"}, 1, "String after \"--serial\" too long!\n"},
                      ParseCase{{"--serial", std::string(50, 'x'), "f.xml"}, std::nullopt, ""},
                      ParseCase{{"--date", "1234567890", "f.xml"}, std::nullopt, ""},
                      ParseCase{{"--comport", "com3"}, 1, Wrong("--comport")},
                      ParseCase{{"--comport", "COM0"}, 1, Wrong("--comport")},
                      ParseCase{{"--comport", "COM257"}, 1, Wrong("--comport")},
                      ParseCase{{"--comport", "COM"}, 1, Wrong("--comport")},
                      ParseCase{{"--comport", "COMx"}, 1, Wrong("--comport")},
                      ParseCase{{"--comport", "COM3x"}, 1, Wrong("--comport")},
                      ParseCase{{"--comport", "COM-3"}, 1, Wrong("--comport")},
                      ParseCase{{"--comport", "COM99999999999"}, 1, Wrong("--comport")},
                      ParseCase{{"--comport", "dev/ttyS0"}, 1, Wrong("--comport")},
                      ParseCase{{"--comport", "COM256", "--ctrlinfo"}, std::nullopt, ""},
                      ParseCase{{"--comport", "COM1"}, std::nullopt, ""}));

// The offset after --writetime is optional and must be a whole number from -23 to 23. An argument
// such as "--quiet" is read as the next option instead of an offset, but "-" and "-h" are taken as
// the offset and refused.
INSTANTIATE_TEST_SUITE_P(WriteTimeOffset, ParseTable,
                         ::testing::Values(ParseCase{{"--writetime"}, std::nullopt, ""},
                                           ParseCase{{"--writetime", "--quiet"}, std::nullopt, ""},
                                           ParseCase{{"--writetime", "0"}, std::nullopt, ""},
                                           ParseCase{{"--writetime", "-23"}, std::nullopt, ""},
                                           ParseCase{{"--writetime", "23"}, std::nullopt, ""},
                                           ParseCase{{"--writetime", "24"}, 1, Wrong("--writetime")},
                                           ParseCase{{"--writetime", "-24"}, 1, Wrong("--writetime")},
                                           ParseCase{{"--writetime", "two"}, 1, Wrong("--writetime")},
                                           ParseCase{{"--writetime", "2h"}, 1, Wrong("--writetime")},
                                           ParseCase{{"--writetime", ""}, 1, Wrong("--writetime")},
                                           // One character is no option: it is taken as the offset.
                                           ParseCase{{"--writetime", "-"}, 1, Wrong("--writetime")},
                                           ParseCase{{"--writetime", "-h"}, 1, Wrong("--writetime")}));

// An argument that is no option is unknown unless it is the last one, which becomes the window's
// parameter file. The error prints the synopsis after the message.
INSTANTIATE_TEST_SUITE_P(UnknownParameter, ParseTable,
                         ::testing::Values(ParseCase{{"bogus", "--ctrlinfo"},
                                                     1,
                                                     "Unknown Parameter \"bogus\".\n\n" + ManualText(0)},
                                           ParseCase{{"--ctrlinfo", "--bogus", "--quiet"},
                                                     1,
                                                     "Unknown Parameter \"--bogus\".\n\n" + ManualText(0)},
                                           // The last argument is the parameter file of window mode.
                                           ParseCase{{"--comport", "COM2", "list.xml"}, std::nullopt, ""},
                                           ParseCase{{}, std::nullopt, ""}));

// Each batch action allows only certain companions; any other mix gives kForbidden. Header fields,
// quiet and the log file need a batch action or, for the header fields, a window file. The single
// actions of group 8 combine with anything, even several batch actions at once.
INSTANTIATE_TEST_SUITE_P(
    Combinations, ParseTable,
    ::testing::Values(
        // Window mode: the header fields need a file.
        ParseCase{{"--serial", "S"}, 1, kForbidden},
        ParseCase{{"--serial", "S", "list.xml"}, std::nullopt, ""}, ParseCase{{"--date", "D"}, 1, kForbidden},
        ParseCase{{"--comport", "COM3"}, std::nullopt, ""}, ParseCase{{"--quiet"}, 1, kForbidden},
        ParseCase{{"--quiet", "--comport", "COM2"}, 1, kForbidden},
        ParseCase{{"--logfile", "l.txt"}, 1, kForbidden},
        // 1 and 2: writing the list, with or without the report.
        ParseCase{{"--writectrl", "a.xml"}, std::nullopt, ""},
        ParseCase{{"--writectrl", "a.xml", "--editor", "E"}, 1, kForbidden},
        ParseCase{
            {"--writectrl", "a.xml", "--logfile", "l.txt", "--editor", "E", "--serial", "S", "--date", "D"},
            std::nullopt,
            ""},
        ParseCase{{"--writectrl", "a.xml", "--readctrl", "b.xml"}, 1, kForbidden},
        ParseCase{{"--writectrl", "a.xml", "--logfile", "l.txt", "--op"}, 1, kForbidden},
        // 3: factory default.
        ParseCase{{"--op", "--password", "B3E9", "--quiet"}, std::nullopt, ""},
        ParseCase{{"--op", "--readctrl", "b.xml"}, 1, kForbidden},
        ParseCase{{"--op", "--editor", "E"}, 1, kForbidden},
        // 4: reading the list, header fields allowed.
        ParseCase{{"--readctrl", "b.xml", "--editor", "E", "--serial", "S", "--date", "D"}, std::nullopt, ""},
        ParseCase{{"--quiet", "--readctrl", "-"}, std::nullopt, ""},
        ParseCase{{"--readctrl", "b.xml", "--ctrlinfo"}, 1, kForbidden},
        ParseCase{{"--readctrl", "b.xml", "--logfile", "l.txt"}, 1, kForbidden},
        // 5 and 6: information.
        ParseCase{{"--ctrlinfo", "--comport", "COM2"}, std::nullopt, ""},
        ParseCase{{"--ctrlinfo", "--editor", "E"}, 1, kForbidden},
        ParseCase{{"--ctrlinfo", "list.xml"}, 1, kForbidden},
        ParseCase{{"--fileinfo", "f.xml"}, std::nullopt, ""},
        ParseCase{{"--fileinfo", "f.xml", "--ctrlinfo"}, 1, kForbidden},
        // 7: the password alone.
        ParseCase{{"--password", "B3E9"}, std::nullopt, ""},
        ParseCase{{"--password", "B3E9", "--date", "D"}, 1, kForbidden},
        // 8: the single actions go with anything.
        ParseCase{{"--fileinfo", "f.xml", "--readdatetime"}, std::nullopt, ""},
        ParseCase{{"--writepara", "P.001=1", "--readctrl", "a", "--writectrl", "b", "--ctrlinfo"},
                  std::nullopt,
                  ""},
        ParseCase{{"--readpara", "P.001", "--editor", "E"}, std::nullopt, ""},
        ParseCase{{"--jumptopara", "list.xml"}, std::nullopt, ""},
        ParseCase{{"--jumpfrompara"}, std::nullopt, ""}, ParseCase{{"--writetime", "2"}, std::nullopt, ""}));

// Linux additions: device paths for --comport, the port list, the trace level and the log conversion
// with its own options, each standing alone.
INSTANTIATE_TEST_SUITE_P(
    LinuxAdditions, ParseTable,
    ::testing::Values(ParseCase{{"--ctrlinfo", "--comport", "/dev/ttyUSB0"}, std::nullopt, ""},
                      ParseCase{{"--comport", "/dev/serial/by-id/usb-FTDI-if00-port0"}, std::nullopt, ""},
                      ParseCase{{"--ctrlinfo", "--comport", "ttyUSB0"}, 1, Wrong("--comport")},
                      ParseCase{{"--list-ports"}, std::nullopt, ""},
                      ParseCase{{"--list-ports", "--ctrlinfo"}, 1, kForbidden},
                      ParseCase{{"--list-ports", "--readpara", "P.001"}, 1, kForbidden},
                      ParseCase{{"--trace", "6", "--ctrlinfo"}, std::nullopt, ""},
                      ParseCase{{"--trace", "0"}, std::nullopt, ""},
                      ParseCase{{"--trace", "7", "--ctrlinfo"}, 1, Wrong("--trace")},
                      ParseCase{{"--trace", "x"}, 1, Wrong("--trace")},
                      ParseCase{{"--ctrlinfo", "--trace"}, 1, Missing("--trace")},
                      ParseCase{{"--convert-logs", "00012345"}, std::nullopt, ""},
                      ParseCase{{"--convert-logs", "f", "--out", "o", "--from", "2024-01-01", "--to",
                                 "2024-02-01 12:00", "--kinds", "DIF", "--quiet"},
                                std::nullopt,
                                ""},
                      ParseCase{{"--convert-logs"}, 1, Missing("--convert-logs")},
                      ParseCase{{"--convert-logs", "f", "--readpara", "P.001"}, 1, kForbidden},
                      ParseCase{{"--out", "o", "--ctrlinfo"}, 1, kForbidden},
                      ParseCase{{"--from", "2024-01-01"}, 1, kForbidden}));

// With two --comport options the later one replaces the earlier: a device path empties the COM
// number. --ctrlinfo makes this a batch run, so gui stays 0.
TEST(ParseCommandLine, DevicePathAndTraceLevelAreKept) {
  const auto parsed =
      ParseCommandLine({"--comport", "COM3", "--comport", "/dev/ttyACM0", "--trace", "4", "--ctrlinfo"});
  ASSERT_FALSE(parsed.exitCode.has_value()) << parsed.output;
  EXPECT_EQ(parsed.commandLine.comportPath, "/dev/ttyACM0");
  EXPECT_FALSE(parsed.commandLine.comport.has_value()) << "the last --comport counts";
  EXPECT_EQ(parsed.commandLine.traceLevel, 4);
  EXPECT_EQ(parsed.commandLine.gui, 0);

  // Applying a second parse replaces the port name of the first, so a COM name after a path run is
  // not shadowed by the old path.
  ApplyCommandLine(parsed.commandLine);
  EXPECT_EQ(BatchPortName(), "/dev/ttyACM0");
  ApplyCommandLine(ParseCommandLine({"--ctrlinfo", "--comport", "COM7"}).commandLine);
  EXPECT_EQ(BatchPortName(), "COM7") << "a COM name after a path run";
}

// Values are kept exactly as given: "-" is a file name, "--help" is the editor's value, and an
// empty serial still counts as given. "--writetime -5" sets both the write flag and a time zone of
// -5.
TEST(ParseCommandLine, StoresTheValuesAsGiven) {
  const auto parsed = ParseCommandLine({"--readctrl", "-", "--editor", "--help", "--serial", "", "--date",
                                        "24-12-2006", "--comport", "COM256", "--writetime", "-5", "--quiet"});
  ASSERT_FALSE(parsed.exitCode.has_value()) << parsed.output;
  const CommandLine &c = parsed.commandLine;
  EXPECT_EQ(c.l_readctrl, "-");
  EXPECT_EQ(c.l_editor, "--help");
  EXPECT_EQ(c.l_serial, "") << "an empty value is given, not missing";
  EXPECT_EQ(c.l_date, "24-12-2006");
  EXPECT_EQ(c.comport, 256);
  EXPECT_EQ(c.l_writetime, 1);
  EXPECT_EQ(c.l_timezone, -5);
  EXPECT_EQ(c.quiet, 1);
  EXPECT_EQ(c.gui, 0);
  EXPECT_FALSE(c.file.has_value());
}

// With no batch action the last argument is the window's file, and header fields given beside it
// are kept.
TEST(ParseCommandLine, WindowModeKeepsTheFileAndHeaderFields) {
  const auto parsed = ParseCommandLine({"--editor", "E", "--comport", "COM4", "list.xml"});
  ASSERT_FALSE(parsed.exitCode.has_value());
  EXPECT_EQ(parsed.commandLine.gui, 1);
  EXPECT_EQ(parsed.commandLine.file, "list.xml");
  EXPECT_EQ(parsed.commandLine.l_editor, "E");
}

// The window chooses its port by COM number: a device path (or a link to it) given for the window picks
// the port listed with that device.
TEST(ApplyCommandLine, ADevicePathForTheWindowPicksItsListedPort) {
  // A pseudo-terminal gives a real device whose path can be listed under COM98 in the ports file
  // written to the working directory.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string device = ptsname(master);
  sk::test::WriteFileBytes("KVB_PORTS.ini", "[PORTS]\nCOM98=" + device + "\n");
  const std::string link = (std::filesystem::current_path() / "by-id-link").string();
  // Any link left from an earlier run is removed first, since create_symlink fails when the name
  // exists.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(device, link);
  // Both the device path and a link to it must resolve to COM98, so the lookup follows links to
  // the listed device.
  for (const std::string &path : {device, link}) {
    // Each pass builds its own MainState and sets port 9, so a pass cannot pass by seeing the port
    // the previous one chose.
    MainState mainState;
    SetComPort(9);
    const auto parsed = ParseCommandLine({"--comport", path});
    ASSERT_FALSE(parsed.exitCode.has_value());
    ApplyCommandLine(parsed.commandLine);
    EXPECT_EQ(GetComPort(), 98) << path;
  }
  MainState mainState;
  SetComPort(9);
  // The parse result is not checked here because the path form is accepted; only the lookup fails,
  // leaving port 9.
  ApplyCommandLine(ParseCommandLine({"--comport", "/dev/not-listed"}).commandLine);
  EXPECT_EQ(GetComPort(), 9) << "an unknown device leaves the port of the settings";
  std::filesystem::remove("KVB_PORTS.ini");
  close(master);
}

// Expected port number, window flag and quiet flag after parsing and applying the arguments.
struct ApplyCase {
  std::vector<std::string> arguments;
  int32_t expectedPort;
  int32_t expectedGui;
  int32_t expectedQuiet;
};

class ApplyTable : public ::testing::TestWithParam<ApplyCase> {};

// The port is shared state, so each row starts from 9 to tell a kept port from a chosen one.
TEST_P(ApplyTable, TakesModeQuietAndPortOver) {
  SetComPort(9); // as if Config.xml named COM9
  const ApplyCase &c = GetParam();
  const auto parsed = ParseCommandLine(c.arguments);
  ASSERT_FALSE(parsed.exitCode.has_value()) << parsed.output;
  ApplyCommandLine(parsed.commandLine);
  EXPECT_EQ(GetComPort(), c.expectedPort);
  EXPECT_EQ(isGui(), c.expectedGui);
  EXPECT_EQ(isQuiet(), c.expectedQuiet);
}

// A batch run without --comport resets the port to 0, while window mode keeps 9 unless a port is
// given.
INSTANTIATE_TEST_SUITE_P(Ports, ApplyTable,
                         ::testing::Values(
                             // Without "--comport" the command line looks for COM0, whatever the
                             // settings name.
                             ApplyCase{{"--ctrlinfo"}, 0, 0, 0},
                             ApplyCase{{"--ctrlinfo", "--comport", "COM7", "--quiet"}, 7, 0, 1},
                             // The window keeps the port of the settings unless one is given.
                             ApplyCase{{}, 9, 1, 0}, ApplyCase{{"--comport", "COM3"}, 3, 1, 0}));

} // namespace

namespace {

// Stands for the UTF-8 to Latin-1 edge: every "\xC3\xBC" (u umlaut in UTF-8) becomes the byte 0xFC.
ProgramText FoldUmlaut(const std::string &text) {
  // Copies bytes one by one and folds each matching two-byte pair into one byte, so 100 bytes of
  // umlauts become 50.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // At the last byte compare sees only one byte, which never equals the two-byte pair, so no
    // read passes the end.
    if (text.compare(i, 2, "\xC3\xBC") == 0) {
      out += '\xFC';
      // Skips the pair's second byte, which is already folded into the output.
      ++i;
    } else {
      out += text[i];
    }
  }
  return {out, {}};
}

// The converter runs on text values before the 50-character check: 50 umlauts are 100 bytes but
// fold to 50 and pass, while 51 fold to 51 and give exit code 1. File names such as the --readctrl
// value bypass the converter.
TEST(ParseCommandLine, ConvertsTextValuesBeforeTheLengthCheckButNeverFileNames) {
  std::string fiftyUmlauts;
  for (int i = 0; i < 50; ++i) {
    fiftyUmlauts += "\xC3\xBC";
  }
  const auto parsed = ParseCommandLine(
      {"--readctrl", "M\xC3\xBCller.xml", "--editor", fiftyUmlauts, "--serial", "S\xC3\xBC"}, FoldUmlaut);
  ASSERT_FALSE(parsed.exitCode.has_value()) << parsed.output;
  EXPECT_EQ(parsed.commandLine.l_editor, std::string(50, '\xFC')) << "50 characters, though 100 bytes";
  EXPECT_EQ(parsed.commandLine.l_serial, "S\xFC");
  EXPECT_EQ(parsed.commandLine.l_readctrl, "M\xC3\xBCller.xml") << "a path stays as the system gave it";

  const auto tooLong = ParseCommandLine({"--editor", fiftyUmlauts + "\xC3\xBC", "f.xml"}, FoldUmlaut);
  EXPECT_EQ(tooLong.exitCode, 1);
}

// A text value goes to the controller or into an ISO-8859-1 file: one that Latin-1 cannot hold is a
// wrong value that names the character, never a text with '?' in its place.
TEST(ParseCommandLine, ATextBeyondLatin1IsAWrongValue) {
  // The second row's last character is U+0141, which Latin-1 lacks; the whole value is refused
  // with exit code 1, and the message names the code point and quotes the value as given.
  const auto kept = ParseCommandLine({"--editor", "M\xC3\xBCller", "f.xml"}, Latin1ProgramText);
  ASSERT_FALSE(kept.exitCode.has_value()) << kept.output;
  EXPECT_EQ(kept.commandLine.l_editor, "M\xFCller");

  const auto refused = ParseCommandLine(
      {"--readctrl", "f.xml", "--editor", "M\xC3\xBCller \xC5\x81", "--quiet"}, Latin1ProgramText);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.output, "Wrong Value after \"--editor\"!\n"
                            "The character U+0141 of \"M\xC3\xBCller \xC5\x81\" has no ISO-8859-1 form.\n");
}

} // namespace
