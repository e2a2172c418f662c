/*
 * Tests the scan that walks a controller folder's LOG and STARTUP sub-folders, reads the index
 * file of each eight-hex-digit log folder, and writes the full path of each listed log to an index
 * file, one line per log ending in CR LF. Each fixture test builds its controller folder with
 * LogFolderFixture in a folder named after the test, calls SearchIdxFiles, and reads the result
 * back with IndexLines. The plain tests check the helpers the scan rests on: IsHex,
 * IsPlainFileName, DescribeIndexLine and SearchIdxFilesInSubdir.
 */
#include "logconv/core/log_folder_scan.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "tests/common/test_support.h"
#include "tests/logconv/log_fixture.h"

namespace sk::logconv {
namespace {

namespace fs = std::filesystem;
using sk::test::LocalTime;
using sk::test::LogFolderFixture;

class FolderScanTest : public ::testing::Test {
protected:
  // Each test works in its own folder under the working directory, so files left by one test never
  // show up in another's scan; index_ is the output file SearchIdxFiles writes.
  void SetUp() override {
    base_ = fs::current_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(base_);
    index_ = (base_ / "index.tmp").string();
  }

  // Adds a log file (content does not matter to the scan) with its file time.
  fs::path Log(LogFolderFixture &fixture, const fs::path &folder, const std::string &name, int hour,
               int minute, int second = 0) {
    // Every log is dated 10 May 2015, so only the time of day given here orders logs in the tests
    // that sort by file time.
    return fixture.AddScrambled(folder, name, "log", LocalTime(2015, 5, 10, hour, minute, second));
  }

  // Reads in binary so the CR of each CR LF survives getline, which splits only on LF. When the
  // index file was never created the stream fails at once and the result is empty, which the
  // failure tests rely on.
  std::vector<std::string> IndexLines() const {
    std::vector<std::string> lines;
    std::ifstream in(index_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      // EXPECT rather than ASSERT, so a line without CR is reported and the remaining lines are
      // still collected and compared.
      EXPECT_TRUE(line.ends_with('\r')) << "index lines end in CR LF";
      if (line.ends_with('\r')) {
        line.pop_back();
      }
      lines.push_back(line);
    }
    return lines;
  }

  fs::path base_;
  std::string index_;
};

// The expected order is s1 (9:30), s2 (10:00), l1 (10:00), l2 (9:00), l3 (12:00), s3 (13:00). LOG
// logs keep folder-number and index order even though l2 is older than l1. Startup logs are sorted
// by time and placed among them, with s2 ahead of the equally old l1.
TEST_F(FolderScanTest, LogOrderThenStartupByFileTime) {
  LogFolderFixture fixture(base_ / "00012345", 0);
  // Created out of order: folders are taken by number, not by how they are listed.
  const fs::path log1a = fixture.LogFolder("LOG", 0x1a, "0000001A"); // the controller's upper case
  const fs::path log1 = fixture.LogFolder("LOG", 1);
  const fs::path start2 = fixture.LogFolder("STARTUP", 2);
  const fs::path start1 = fixture.LogFolder("STARTUP", 1);
  const auto l1 = Log(fixture, log1, "l1.log", 10, 0);
  const auto l2 = Log(fixture, log1, "l2.log", 9, 0); // LOG logs keep their index order
  fixture.AddIdx(log1, {"l1.log", "l2.log"});
  const auto l3 = Log(fixture, log1a, "l3.log", 12, 0);
  // An index named in upper case is found like "logs.idx".
  fixture.AddIdx(log1a, {"l3.log"}, "LOGS.IDX");
  const auto s1 = Log(fixture, start1, "s1.log", 9, 30);
  const auto s2 = Log(fixture, start1, "s2.log", 10, 0); // as old as l1: goes before it
  fixture.AddIdx(start1, {"s1.log", "s2.log"});
  const auto s3 = Log(fixture, start2, "s3.log", 13, 0);
  fixture.AddIdx(start2, {"s3.log"});

  ASSERT_TRUE(SearchIdxFiles(fixture.Controller().string(), index_));
  EXPECT_EQ(IndexLines(), (std::vector<std::string>{s1.string(), s2.string(), l1.string(), l2.string(),
                                                    l3.string(), s3.string()}));
}

// The index lists late, early, middle, but the output is early (8:00), middle (9:00:01), late
// (11:00). The lower-case "startup" folder and the trailing slash on the controller path are
// accepted too.
TEST_F(FolderScanTest, OnlyStartupIsSortedOldestFirst) {
  LogFolderFixture fixture(base_ / "00000007", 0);
  const fs::path start1 = fixture.LogFolder("startup", 1);
  const auto late = Log(fixture, start1, "late.log", 11, 0);
  const auto early = Log(fixture, start1, "early.log", 8, 0);
  const auto middle = Log(fixture, start1, "middle.log", 9, 0, 1);
  fixture.AddIdx(start1, {"late.log", "early.log", "middle.log"});
  ASSERT_TRUE(SearchIdxFiles(fixture.Controller().string() + "/", index_));
  EXPECT_EQ(IndexLines(), (std::vector<std::string>{early.string(), middle.string(), late.string()}));
}

// Only kept.log survives. The empty index line and missing.log, which names no existing file, are
// dropped, and b.idx is not read. Every folder name in the loop is refused: a leading dot, a
// non-hex "x", a word, too few digits ("1b") or nine digits.
TEST_F(FolderScanTest, IgnoresWhatIsNotALogFolderOrLog) {
  LogFolderFixture fixture(base_ / "00012345", 0);
  const fs::path good = fixture.LogFolder("LOG", 3);
  const auto kept = Log(fixture, good, "kept.log", 10, 0);
  Log(fixture, good, "second.log", 10, 0);
  fixture.AddIdx(good, {"kept.log", "", "missing.log"}, "a.idx");
  fixture.AddIdx(good, {"second.log"}, "b.idx"); // only the first index counts
  for (const char *name : {".00000004", "00000x1a", "log1", "1b", "123456789"}) {
    // The number 0 is unused here because the explicit name sets the folder name.
    const fs::path other = fixture.LogFolder("LOG", 0, name);
    Log(fixture, other, "other.log", 10, 0);
    fixture.AddIdx(other, {"other.log"});
  }
  // A regular file with a valid hex name is not a log folder, and folder 6 has no index, so
  // neither adds a line.
  sk::test::WriteFileBytes(fixture.Controller() / "LOG" / "00000005", "a plain file with a hex name");
  fixture.LogFolder("LOG", 6); // a log folder without an index
  ASSERT_TRUE(SearchIdxFiles(fixture.Controller().string(), index_));
  EXPECT_EQ(IndexLines(), std::vector<std::string>{kept.string()});
}

// A log folder without any index, or a missing controller folder, makes the search fail. An empty
// index is enough to succeed with no lines. An output path whose parent folder does not exist also
// fails.
TEST_F(FolderScanTest, NoIndexFailsAndAnEmptyIndexSucceeds) {
  LogFolderFixture fixture(base_ / "00012345", 0);
  fixture.LogFolder("LOG", 1);
  EXPECT_FALSE(SearchIdxFiles(fixture.Controller().string(), index_));
  EXPECT_FALSE(SearchIdxFiles((base_ / "missing").string(), index_));
  EXPECT_TRUE(IndexLines().empty());

  fixture.AddIdx(fixture.LogFolder("LOG", 1), {});
  EXPECT_TRUE(SearchIdxFiles(fixture.Controller().string(), index_));
  EXPECT_TRUE(IndexLines().empty());
  EXPECT_FALSE(SearchIdxFiles(fixture.Controller().string(), (base_ / "no" / "index").string()));
}

// Names that are not plain file names are still written out, joined to the folder as they stand,
// while missing.log in the earlier test was dropped. So refused names are not checked for
// existence, and only DescribeIndexLine's safe flag tells them apart; a reader of the index must
// check it before opening a line.
TEST_F(FolderScanTest, RefusedNamesAreListedButNeverExamined) {
  LogFolderFixture fixture(base_ / "00012345", 0);
  const fs::path folder = fixture.LogFolder("LOG", 1);
  const auto good = Log(fixture, folder, "good.log", 10, 0);
  fixture.AddIdx(folder, {"../../../outside.log", "good.log", "sub/inner.log", "x\\y.log"});
  ASSERT_TRUE(SearchIdxFiles(fixture.Controller().string(), index_));
  const auto lines = IndexLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], folder.string() + "/../../../outside.log");
  EXPECT_EQ(lines[1], good.string());
  for (const auto &line : lines) {
    EXPECT_EQ(DescribeIndexLine(fixture.Controller().string(), line).safe, line == good.string()) << line;
  }
}

// Index bytes are "a.log" CR "b.log" CR LF NUL "x" CR LF. A lone CR ends a line just as CR LF
// does, so "a.log" and "b.log" each become one output line. The name holding a NUL is listed but
// marked unsafe.
TEST_F(FolderScanTest, ACarriageReturnInsideALineEndsItSoEachNameStaysOneIndexLine) {
  LogFolderFixture fixture(base_ / "00012345", 0);
  const fs::path folder = fixture.LogFolder("LOG", 1);
  const auto a = Log(fixture, folder, "a.log", 10, 0);
  const auto b = Log(fixture, folder, "b.log", 10, 0);
  // The explicit length 17 keeps the NUL and the bytes after it, which the const char* constructor
  // would cut off. The count is 5+1+5+2+1+1+2.
  sk::test::WriteFileBytes(folder / "logs.idx", std::string("a.log\rb.log\r\n\0x\r\n", 17));
  ASSERT_TRUE(SearchIdxFiles(fixture.Controller().string(), index_));
  const auto lines = IndexLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], a.string());
  EXPECT_EQ(lines[1], b.string());
  EXPECT_FALSE(DescribeIndexLine(fixture.Controller().string(), lines[2]).safe);
}

// An index is read only as a regular file of its folder: a link out of it, a FIFO, never.
TEST_F(FolderScanTest, IndexThatIsNoRegularFileInItsFolderIsNotRead) {
  // Folder 2's a.idx is a symlink to folder 1's real.idx; if it were followed, folder 2's
  // secret.log would be listed too. Folder 3's index is a FIFO, which a read would block on. The
  // search still succeeds through folder 1's real index.
  LogFolderFixture fixture(base_ / "00012345", 0);
  const fs::path outside = fixture.LogFolder("LOG", 1);
  Log(fixture, outside, "secret.log", 8, 0);
  fixture.AddIdx(outside, {"secret.log"}, "real.idx");
  const fs::path linked = fixture.LogFolder("LOG", 2);
  Log(fixture, linked, "secret.log", 8, 0);
  fs::create_symlink(base_ / "00012345" / "LOG" / "00000001" / "real.idx", linked / "a.idx");
  const fs::path fifo = fixture.LogFolder("LOG", 3);
  // POSIX mkfifo from sys/stat.h; 0600 gives read and write to the owner only.
  ASSERT_EQ(mkfifo((fifo / "a.idx").c_str(), 0600), 0);
  EXPECT_TRUE(SearchIdxFiles(fixture.Controller().string(), index_));
  EXPECT_EQ(IndexLines(), std::vector<std::string>{(outside / "secret.log").string()});
}

// Folders reached through a link out of the controller folder are never read: neither a sub-folder
// nor a log folder brings another controller's logs into the index.
TEST_F(FolderScanTest, FoldersLinkedOutOfTheControllerFolderAreNotRead) {
  // A second controller, 00099999, holds logs in LOG and STARTUP. Its log folder is linked in as
  // LOG/00000002, and its whole STARTUP folder stands in for this controller's STARTUP, yet only
  // this controller's own a.log may appear.
  LogFolderFixture other(base_ / "00099999", 0);
  const fs::path otherLog = other.LogFolder("LOG", 9);
  Log(other, otherLog, "secret.log", 8, 0);
  other.AddIdx(otherLog, {"secret.log"});
  const fs::path otherStart = other.LogFolder("STARTUP", 1);
  Log(other, otherStart, "secret.log", 7, 0);
  other.AddIdx(otherStart, {"secret.log"});

  LogFolderFixture fixture(base_ / "00012345", 0);
  const fs::path own = fixture.LogFolder("LOG", 1);
  const auto mine = Log(fixture, own, "a.log", 9, 0);
  fixture.AddIdx(own, {"a.log"});
  fs::create_directory_symlink(otherLog, fixture.Controller() / "LOG" / "00000002");
  fs::create_directory_symlink(other.Controller() / "STARTUP", fixture.Controller() / "STARTUP");

  EXPECT_TRUE(SearchIdxFiles(fixture.Controller().string(), index_));
  EXPECT_EQ(IndexLines(), std::vector<std::string>{mine.string()});
}

// IsHex accepts hex digits of any case and any non-empty length ("f" passes). The eight-digit rule
// is applied elsewhere, as the scan refuses "1a" further below.
TEST(FolderScan, HexAndPlainNames) {
  const std::pair<const char *, bool> hex[] = {{"0000001a", true},  {"0000001A", true}, {"", false},
                                               {"00000x1a", false}, {"log1", false},    {"f", true}};
  for (const auto &[text, expected] : hex) {
    EXPECT_EQ(IsHex(text), expected) << text;
  }
  // A plain name may contain spaces and dots, but never "." or "..", a ".." anywhere inside, a
  // slash, a backslash, a NUL byte, or an empty or absolute path.
  const std::pair<std::string, bool> plain[] = {{"0001.log", true},    {"a b.par", true},
                                                {"", false},           {".", false},
                                                {"..", false},         {"../x", false},
                                                {"a/b", false},        {"a\\b", false},
                                                {"x..y", false},       {std::string("a\0b", 3), false},
                                                {"/etc/passwd", false}};
  for (const auto &[text, expected] : plain) {
    EXPECT_EQ(IsPlainFileName(text), expected) << text;
  }
}

// For each case, the controller folder is given with a trailing slash. fromSubFolder is the line
// relative to it, and fromController starts with the controller's own folder name with slashes
// turned into backslashes. A line outside the controller keeps its whole path in both. subFolder
// is filled, in its original case, only when the line is safe.
TEST(FolderScan, IndexLinesAreTakenApartAgainstTheControllerFolder) {
  struct Case {
    const char *line;
    bool safe;
    const char *sub, *fromSub, *fromController;
  };
  const Case cases[] = {
      {"/data/00012345/LOG/0000001a/0001.log", true, "LOG", "LOG/0000001a/0001.log",
       "00012345\\LOG\\0000001a\\0001.log"},
      {"/data/00012345/startup/00000002/s.log", true, "startup", "startup/00000002/s.log",
       "00012345\\startup\\00000002\\s.log"},
      {"/data/00012345/LOG/0000001a/../x.log", false, "", "LOG/0000001a/../x.log",
       "00012345\\LOG\\0000001a\\..\\x.log"},
      {"/data/00012345/LOG/0000001a/sub/x.log", false, "", "LOG/0000001a/sub/x.log",
       "00012345\\LOG\\0000001a\\sub\\x.log"},
      {"/data/00012345/OTHER/0000001a/x.log", false, "", "OTHER/0000001a/x.log",
       "00012345\\OTHER\\0000001a\\x.log"},
      {"/elsewhere/x.log", false, "", "/elsewhere/x.log", "\\elsewhere\\x.log"},
  };
  for (const auto &c : cases) {
    const IndexEntry entry = DescribeIndexLine("/data/00012345/", c.line);
    EXPECT_EQ(entry.safe, c.safe) << c.line;
    EXPECT_EQ(entry.subFolder, c.sub) << c.line;
    EXPECT_EQ(entry.fromSubFolder, c.fromSub) << c.line;
    EXPECT_EQ(entry.fromController, c.fromController) << c.line;
  }
}

// Only names of exactly eight hex digits count: 00000002, 0000000b and 0000001a give 2, 11 and 26
// in ascending order. "1a", "zz" and ".00000001" are left out, and a missing folder gives an empty
// list.
TEST(FolderScan, LogFolderNumbersAscendingOnce) {
  const fs::path sub = fs::current_path() / "numbers" / "LOG";
  for (const char *name : {"0000000b", "1a", "0000001a", "00000002", "zz", ".00000001"}) {
    fs::create_directories(sub / name);
  }
  EXPECT_EQ(SearchIdxFilesInSubdir(sub.string()), (std::vector<std::uint32_t>{2, 0xb, 0x1a}));
  EXPECT_TRUE(SearchIdxFilesInSubdir((sub / "missing").string()).empty());
}

} // namespace
} // namespace sk::logconv
