/*
 * Tests reading KVB_PORTS.ini and the scanner built on it. ParsePortsIni keeps only the entries of
 * the PORTS section, matched without regard to case, in file order and with spaces trimmed. Each
 * rejected line is reported as a problem carrying its line number. ReadPortsIni treats an absent
 * file as empty but fails on one that is unreadable or not a regular file. SystemPortScanner joins
 * an enumerator callback's devices with the file and returns ports, warnings and a failure kept
 * apart from an empty result.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ports/ports_ini.h"
#include "platform/ports/system_port_scanner.h"
#include "tests/common/fifo_feeder.h"
#include "tests/common/test_support.h"

namespace sk::ports {
namespace {

TEST(ParsePortsIni, ReadsThePortsSectionInFileOrder) {
  // CRLF endings, ';' and '#' comment lines, blank lines and other sections are skipped; "[ports]"
  // in lower case still opens the section, and spaces around key and value are trimmed.
  const auto ini = ParsePortsIni("; offered by the simulator\r\n"
                                 "[OTHER]\r\n"
                                 "COM9=/dev/ignored\r\n"
                                 "[ports]\r\n"
                                 "  COM12 = /dev/pts/4  \r\n"
                                 "# comment\n"
                                 "\n"
                                 "COM3=/dev/ttyUSB0");
  const std::vector<PortsIniEntry> expected = {{"COM12", "/dev/pts/4"}, {"COM3", "/dev/ttyUSB0"}};
  EXPECT_EQ(ini.entries, expected);
  EXPECT_TRUE(ini.problems.empty());
}

TEST(ParsePortsIni, PassesOverBadLinesAndSaysWhich) {
  const auto ini = ParsePortsIni("[PORTS]\n"
                                 "COM1=/dev/a\n"
                                 "no equals sign\n"
                                 "=/dev/b\n"
                                 "COM2=\n"
                                 "COM1=/dev/c\n"
                                 "COM4=/dev/a\n"
                                 "[PORTS\n"
                                 "COM5=/dev/d\n");
  const std::vector<PortsIniEntry> expected = {{"COM1", "/dev/a"}};
  EXPECT_EQ(ini.entries, expected);
  ASSERT_EQ(ini.problems.size(), 6u);
  // rfind at position 0 tests that the problem text starts with the given line prefix.
  EXPECT_EQ(ini.problems[0].rfind("line 3:", 0), 0u) << ini.problems[0];
  EXPECT_EQ(ini.problems[5].rfind("line 8:", 0), 0u) << ini.problems[5];
}

// What the INI reader underneath does on its own is kept within the file's rules: an indented line is a
// line of its own (no continuation of the one before), a byte-order mark and an inline comment are
// dropped, and an overlong line is told, not cut into two.
TEST(ParsePortsIni, IndentationByteOrderMarkCommentsAndLongLines) {
  const std::string longPath = "/dev/" + std::string(300, 'x');
  // The leading bytes are a UTF-8 byte-order mark before the header. The indented COM2 is an entry
  // of its own, and the trailing "; ..." is stripped from COM3's path.
  const auto ini = ParsePortsIni("\xEF\xBB\xBF[PORTS]\n"
                                 "COM1=/dev/a\n"
                                 "    COM2=/dev/b\n"
                                 "COM3=/dev/c ; the second adapter\n"
                                 "COM4=" +
                                 longPath +
                                 "\n"
                                 "COM5=/dev/e\n");
  const std::vector<PortsIniEntry> expected = {
      {"COM1", "/dev/a"}, {"COM2", "/dev/b"}, {"COM3", "/dev/c"}, {"COM5", "/dev/e"}};
  EXPECT_EQ(ini.entries, expected);
  ASSERT_EQ(ini.problems.size(), 1u);
  EXPECT_EQ(ini.problems[0], "line 5: line too long");
}

TEST(ReadPortsIni, AbsentFileIsEmptyUnreadableFileIsAFailure) {
  std::string error;
  // An absent file gives a value with no entries; only its success is checked here.
  const auto absent = ReadPortsIni("no-such.ini", &error);
  ASSERT_TRUE(absent.has_value());
  EXPECT_TRUE(absent->entries.empty());

  // A directory cannot be read as the file, and the error names its path.
  std::filesystem::create_directory("dir.ini");
  EXPECT_FALSE(ReadPortsIni("dir.ini", &error).has_value());
  EXPECT_NE(error.find("dir.ini"), std::string::npos) << error;
}

TEST(ReadPortsIni, OnlyARegularFileIsReadAndNothingBlocks) {
  std::string error;
  {
    // The feeder offers content on the FIFO, so a reader that opened it would get data; the read
    // must refuse it by type instead.
    sk::test::FifoFeeder fifo("fifo.ini", "[PORTS]\nCOM7=/dev/null\n");
    ASSERT_TRUE(fifo.Made());
    EXPECT_FALSE(ReadPortsIni("fifo.ini", &error).has_value());
    EXPECT_EQ(error, "fifo.ini cannot be read: not a regular file");
  }
  // A link to an endless character device is refused the same way.
  std::filesystem::create_symlink("/dev/zero", "zero.ini");
  EXPECT_FALSE(ReadPortsIni("zero.ini", &error).has_value());
  EXPECT_EQ(error, "zero.ini cannot be read: not a regular file");
}

TEST(ParsePortsIni, NamesAndPathsGivenTwiceAreFoundInALongFile) {
  std::string text = "[PORTS]\n";
  constexpr int kLines = 20000;
  for (int i = 0; i < kLines; ++i) {
    text += "COM" + std::to_string(1000 + i) + "=/dev/p" + std::to_string(i) + "\n";
  }
  text += "COM1000=/dev/other\nCOM9=/dev/p17\nCOM9=/dev/new\n";
  const auto ini = ParsePortsIni(text);
  ASSERT_EQ(ini.entries.size(), static_cast<size_t>(kLines + 1));
  EXPECT_EQ(ini.entries.back(), (PortsIniEntry{"COM9", "/dev/new"}));
  ASSERT_EQ(ini.problems.size(), 2u);
  EXPECT_EQ(ini.problems[0], "line " + std::to_string(kLines + 2) + ": port name or device path given twice");
  EXPECT_EQ(ini.problems[1], "line " + std::to_string(kLines + 3) + ": port name or device path given twice");
}

TEST(SystemPortScanner, TellsAFailedScanFromAnEmptyOne) {
  // Enumerator callbacks return nullopt on failure and write their reason through the error
  // pointer.
  const auto noDevices = [](std::string *) {
    return std::optional<std::vector<TtyDevice>>(std::vector<TtyDevice>{});
  };
  const auto broken = [](std::string *error) {
    *error = "enumeration failed";
    return std::optional<std::vector<TtyDevice>>();
  };

  // No devices and no INI file make an empty scan, not a failed one.
  SystemPortScanner empty(noDevices, "absent.ini");
  const PortScan none = empty.Scan();
  EXPECT_FALSE(none.failure.has_value());
  EXPECT_TRUE(none.ports.empty());

  // The failure carries the enumerator's own text.
  SystemPortScanner failing(broken, "absent.ini");
  const PortScan failed = failing.Scan();
  ASSERT_TRUE(failed.failure.has_value());
  EXPECT_EQ(*failed.failure, "enumeration failed");

  // A directory in place of the INI file fails the scan even though enumeration succeeded.
  std::filesystem::create_directory("unreadable.ini");
  SystemPortScanner badIni(noDevices, "unreadable.ini");
  EXPECT_TRUE(badIni.Scan().failure.has_value());
}

TEST(SystemPortScanner, OffersIniPortsAndReportsBadLines) {
  sk::test::WriteFileBytes("pty", "");
  const std::string pty = (sk::test::TestFolder() / "pty").string();
  sk::test::WriteFileBytes("KVB_PORTS.ini", "[PORTS]\nCOM40=" + pty + "\nbroken\n");
  const auto oneUart = [](std::string *) {
    return std::optional<std::vector<TtyDevice>>(
        std::vector<TtyDevice>{{"ttyS1", "/dev/ttyS1", {{"platform", "serial8250"}}, std::nullopt, {}}});
  };
  SystemPortScanner scanner(oneUart, "KVB_PORTS.ini");
  const PortScan scan = scanner.Scan();
  // The INI port comes first, then ttyS1 as COM2; the plain file behind COM40 is typed kTypeOther.
  const std::vector<PortInfo> expected = {{"COM40", pty, kTypeOther}, {"COM2", "/dev/ttyS1", kTypeSerial}};
  EXPECT_EQ(scan.ports, expected);
  ASSERT_EQ(scan.warnings.size(), 1u);
  EXPECT_NE(scan.warnings[0].find("KVB_PORTS.ini line 3"), std::string::npos) << scan.warnings[0];
}

} // namespace
} // namespace sk::ports
