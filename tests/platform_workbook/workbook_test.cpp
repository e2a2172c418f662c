/*
 * Tests a workbook writer that takes cells row by row and only gives the file its final name on a
 * successful Close. Each test makes a Workbook with Create, which reports failures in a
 * WorkbookError, writes cells at 1-based rows and columns, then calls Close, which returns no
 * error on success. The result is read back through XlsxSheet or by reading the raw zip members.
 * While a write is open, the data sits in a hidden, locked file named with kTemporaryPrefix. A
 * later write removes such a file only once it is plainly a dead write's leftover.
 */
#include "platform/workbook/workbook.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/locked_temporary.h"
#include "tests/common/test_support.h"
#include "tests/platform_workbook/xlsx_reader.h"

namespace sk::workbook {
namespace {

namespace fs = std::filesystem;

// Each test works in a folder of its own inside the process's temporary folder.
class WorkbookTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder is a relative path named after the test, so it sits in the working directory.
    // create_directory only returns false, without throwing, when the folder is already there.
    dir_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directory(dir_);
  }
  std::string At(const std::string &name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. A failed Create therefore returns nullptr, and each caller stops with its own ASSERT_NE.
std::unique_ptr<Workbook> MustCreate(const std::string &path) {
  WorkbookError error;
  auto book = Workbook::Create(path, error);
  EXPECT_NE(book, nullptr) << error.what;
  return book;
}

TEST_F(WorkbookTest, CellsAndStylesReadBack) {
  auto book = MustCreate(At("cells.xlsx"));
  ASSERT_NE(book, nullptr);
  CellFormat head;
  head.bold = true;
  // Colours are given as 0xRRGGBB; the sheet reads them back with an opaque alpha byte in front,
  // so 0xFFFFFF comes back as "FFFFFFFF" and 0x0000FF as "FF0000FF".
  head.fontColor = 0xFFFFFF;
  head.fillColor = 0x0000FF;
  head.top = head.bottom = head.left = head.right = Border::Thick;
  CellFormat body;
  body.top = body.bottom = Border::Thin;
  body.left = Border::Thick;
  body.numberFormat = "hh:mm:ss,000";
  const auto headId = book->AddFormat(head);
  const auto bodyId = book->AddFormat(body);
  EXPECT_EQ(book->AddFormat(head), headId) << "equal formats are shared";
  EXPECT_NE(headId, bodyId);
  // A default CellFormat is id 0, the look of a cell written without a format.
  EXPECT_EQ(book->AddFormat(CellFormat{}), 0);

  EXPECT_TRUE(book->WriteText(1, 1, "Unit"));
  // The bytes 0xFC and 0xE9 are not valid UTF-8, so they are taken as Latin-1 and read back as C3
  // BC and C3 A9.
  EXPECT_TRUE(book->WriteText(1, 2, "T\xFCr \xE9"));
  EXPECT_TRUE(book->WriteText(8, 1, "Date", headId));
  EXPECT_TRUE(book->WriteNumber(9, 2, 0.5, bodyId));
  // A blank still makes a cell element, so the format's borders show in an empty cell.
  EXPECT_TRUE(book->WriteBlank(9, 3, bodyId));
  EXPECT_TRUE(book->WriteText(9, 4, "a,b \"c\"\nd"));
  ASSERT_EQ(book->Close(), std::nullopt);

  sk::test::XlsxSheet sheet;
  ASSERT_TRUE(sheet.Load(At("cells.xlsx"))) << sheet.Error();
  EXPECT_EQ(sheet.Text("A1"), "Unit");
  EXPECT_EQ(sheet.Text("B1"), "T\xC3\xBCr \xC3\xA9") << "Latin-1 is written as UTF-8";
  EXPECT_EQ(sheet.Text("D9"), "a,b \"c\"\nd");
  ASSERT_NE(sheet.Cell("B9"), nullptr);
  EXPECT_TRUE(sheet.Cell("B9")->isNumber);
  EXPECT_EQ(sheet.Text("B9"), "0.5");
  ASSERT_NE(sheet.Cell("C9"), nullptr) << "a blank keeps its format";

  const auto h = sheet.Style("A8");
  EXPECT_TRUE(h.bold);
  EXPECT_EQ(h.fontColor, "FFFFFFFF");
  EXPECT_EQ(h.fillPattern, "solid");
  EXPECT_EQ(h.fillColor, "FF0000FF");
  EXPECT_EQ(h.top, "thick");
  EXPECT_EQ(h.bottom, "thick");
  EXPECT_EQ(h.left, "thick");
  EXPECT_EQ(h.right, "thick");
  const auto b = sheet.Style("B9");
  EXPECT_FALSE(b.bold);
  EXPECT_EQ(b.numberFormat, "hh:mm:ss,000");
  EXPECT_EQ(b.top, "thin");
  EXPECT_EQ(b.left, "thick");
  // A border that was never set reads back as an empty string, not as "none".
  EXPECT_EQ(b.right, "");
  EXPECT_EQ(sheet.Style("A1").top, "");
}

TEST_F(WorkbookTest, FilterPanesAndWidthsAfterStreamedRows) {
  auto book = MustCreate(At("layout.xlsx"));
  ASSERT_NE(book, nullptr);
  // Rows 9 to 2000 are streamed first, so the filter, panes and widths below reach the writer
  // after the rows they cover.
  for (std::uint32_t row = 9; row <= 2000; ++row) {
    ASSERT_TRUE(book->WriteText(row, 1, "x"));
  }
  // Set after the rows were streamed: these are kept for the end of the sheet.
  EXPECT_TRUE(book->AutoFilter(8, 1, 2000, 9));
  book->FreezePanes(9, 1);
  book->SetColumnWidth(1, 12.0);
  book->SetColumnWidth(9, 400.0);
  ASSERT_EQ(book->Close(), std::nullopt);

  sk::test::XlsxSheet sheet;
  ASSERT_TRUE(sheet.Load(At("layout.xlsx"))) << sheet.Error();
  // Column 9 is I, so AutoFilter(8, 1, 2000, 9) becomes the range A8:I2000; FreezePanes(9, 1)
  // shows up as the cell A9.
  EXPECT_EQ(sheet.autoFilter, "A8:I2000");
  EXPECT_EQ(sheet.frozenAt, "A9");
  EXPECT_EQ(sheet.paneState, "frozen");
  // The 0.8 margin lets the stored width differ a little from the one asked for.
  EXPECT_NEAR(sheet.columnWidths[1], 12.0, 0.8);
  EXPECT_LE(sheet.columnWidths[9], 256.0) << "widths are capped at the spreadsheet's limit";
  EXPECT_EQ(sheet.LastRow(), 2000u);
}

TEST_F(WorkbookTest, RefusedCellsFailTheSaveAndKeepTheOldFile) {
  sk::test::WriteFileBytes(At("kept.xlsx"), "old contents");
  auto book = MustCreate(At("kept.xlsx"));
  ASSERT_NE(book, nullptr);
  // Rows and columns start at 1, so 0 is refused in either place. The filter that follows is
  // refused because its last row, 7, comes before its first, 8.
  EXPECT_FALSE(book->WriteText(0, 1, "row 0 does not exist"));
  EXPECT_FALSE(book->WriteText(1, 0, "column 0 does not exist"));
  EXPECT_FALSE(book->AutoFilter(8, 1, 7, 9));
  const auto error = book->Close();
  ASSERT_TRUE(error.has_value());
  // Refused calls mark the workbook as failed, so Close reports an error and leaves the existing
  // file as it was.
  EXPECT_EQ(error->systemError, 0) << "a refusal of the library is no system failure";
  EXPECT_EQ(sk::test::ReadFileBytes(At("kept.xlsx")), "old contents");
  book.reset();
  // After the book is dropped, the folder must hold only the original file; the temporary of the
  // failed save is gone.
  for (const auto &entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string(), "kept.xlsx") << "no temporary file is left";
  }
}

// The cell limit counts characters: Latin-1 bytes become two UTF-8 bytes each, and still count once.
TEST_F(WorkbookTest, TextLongerThanACellIsCutWithAMark) {
  auto book = MustCreate(At("long.xlsx"));
  ASSERT_NE(book, nullptr);
  const std::string limit(kMaxCellCharacters, 'a');
  // 40000 characters is more than the limit, so the text is cut to kMaxCellCharacters minus the
  // mark's length, and the mark is added.
  EXPECT_TRUE(book->WriteText(1, 1, std::string(40000, 'x')));
  // Each 0xFC byte becomes two UTF-8 bytes but counts as one character, so A2 keeps as many
  // characters as A1, at twice the bytes.
  EXPECT_TRUE(book->WriteText(2, 1, std::string(40000, '\xFC')));
  EXPECT_TRUE(book->WriteText(3, 1, limit));
  // A text exactly at the limit stays whole; one character more makes it cut like any other long
  // text.
  EXPECT_TRUE(book->WriteText(4, 1, limit + "b"));
  ASSERT_EQ(book->Close(), std::nullopt);
  sk::test::XlsxSheet sheet;
  ASSERT_TRUE(sheet.Load(At("long.xlsx"))) << sheet.Error();
  const std::string mark(kCutMark);
  EXPECT_EQ(sheet.Text("A1"), std::string(kMaxCellCharacters - mark.size(), 'x') + mark);
  std::string umlauts;
  for (std::size_t i = 0; i < kMaxCellCharacters - mark.size(); ++i) {
    umlauts += "\xC3\xBC";
  }
  EXPECT_EQ(sheet.Text("A2"), umlauts + mark);
  EXPECT_EQ(sheet.Text("A3"), limit) << "a text at the limit is whole";
  EXPECT_EQ(sheet.Text("A4"), std::string(kMaxCellCharacters - mark.size(), 'a') + mark);
}

// A cut never splits a character, and one beyond the basic plane takes two of the cell's places.
TEST_F(WorkbookTest, ACutKeepsWholeCharacters) {
  auto book = MustCreate(At("cut.xlsx"));
  ASSERT_NE(book, nullptr);
  const std::string mark(kCutMark);
  const std::size_t room = kMaxCellCharacters - mark.size();
  std::string euros, emoji;
  for (std::size_t i = 0; i < kMaxCellCharacters + 1; ++i) {
    // The euro sign is three UTF-8 bytes and one place, so the cut keeps room characters, which is
    // room * 3 bytes.
    euros += "\xE2\x82\xAC";
  }
  for (std::size_t i = 0; i < kMaxCellCharacters / 2 + 1; ++i) {
    // The emoji is four bytes and two places (a UTF-16 pair). Only room / 2 of them fit, which is
    // room / 2 * 4 bytes; when room is odd, the last place stays empty rather than holding half a
    // character.
    emoji += "\xF0\x9F\x98\x80";
  }
  std::string halfEmoji; // fits: the whole cell's places
  for (std::size_t i = 0; i < kMaxCellCharacters / 2; ++i) {
    // kMaxCellCharacters / 2 emoji take at most kMaxCellCharacters places, so this text is not
    // cut.
    halfEmoji += "\xF0\x9F\x98\x80";
  }
  EXPECT_TRUE(book->WriteText(1, 1, euros));
  EXPECT_TRUE(book->WriteText(2, 1, emoji));
  EXPECT_TRUE(book->WriteText(3, 1, halfEmoji));
  ASSERT_EQ(book->Close(), std::nullopt);
  sk::test::XlsxSheet sheet;
  ASSERT_TRUE(sheet.Load(At("cut.xlsx"))) << sheet.Error();
  EXPECT_EQ(sheet.Text("A1"), euros.substr(0, room * 3) + mark);
  EXPECT_EQ(sheet.Text("A2"), emoji.substr(0, room / 2 * 4) + mark);
  EXPECT_EQ(sheet.Text("A3"), halfEmoji);
}

// What a cell shows is what was written: UTF-8 whole, other bytes as their Latin-1 characters, and
// nothing that a spreadsheet program would read as an escape.
TEST_F(WorkbookTest, EveryTextReadsBackExactly) {
  struct Case {
    const char *name;
    std::string written;
    std::string shown; // UTF-8
  };
  // The look-alikes of the _xHHHH_ form must come back literally, so the writer has to keep a
  // spreadsheet program from decoding them. The near misses check that only the exact pattern gets
  // special treatment.
  const Case cases[] = {
      {"an escape look-alike", "_x0041_", "_x0041_"},
      {"a carriage return look-alike", "a_x000D_b", "a_x000D_b"},
      {"look-alikes back to back", "_x005F__x0041_", "_x005F__x0041_"},
      {"a look-alike with lower-case digits", "_x00e9_", "_x00e9_"},
      {"a look-alike closed by an escape", std::string("_x0041\0", 7), std::string("_x0041\0", 7)},
      {"a look-alike before a line end", "a_x000D\r", "a_x000D\r"},
      {"no look-alike: too short", "_x041_", "_x041_"},
      {"no look-alike: not hex", "_x00G1_", "_x00G1_"},
      {"an underscore at the end", "a_", "a_"},
      {"euro sign", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
      {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"emoji", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"Latin-1 bytes", "T\xFCr \xE9", "T\xC3\xBCr \xC3\xA9"},
      {"UTF-8 and a stray byte", "\xC3\xA9\xE9", "\xC3\xA9\xC3\xA9"},
      {"control characters", "a\x01\rb", "a\x01\rb"},
      {"non-characters", "\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBE\xEF\xBF\xBF"},
      {"markup", "<a href=\"x\">&amp;</a>", "<a href=\"x\">&amp;</a>"},
  };
  auto book = MustCreate(At("texts.xlsx"));
  ASSERT_NE(book, nullptr);
  std::uint32_t row = 1;
  // Each case takes a row of its own in column A, starting at row 1, and the read-back below walks
  // the rows in the same order.
  for (const Case &c : cases) {
    EXPECT_TRUE(book->WriteText(row++, 1, c.written)) << c.name;
  }
  ASSERT_EQ(book->Close(), std::nullopt);
  sk::test::XlsxSheet sheet;
  ASSERT_TRUE(sheet.Load(At("texts.xlsx"))) << sheet.Error();
  row = 1;
  for (const Case &c : cases) {
    EXPECT_EQ(sheet.Text("A" + std::to_string(row++)), c.shown) << c.name;
  }
}

TEST_F(WorkbookTest, UnclosedWorkbookLeavesNothing) {
  {
    auto book = MustCreate(At("dropped.xlsx"));
    ASSERT_NE(book, nullptr);
    EXPECT_TRUE(book->WriteText(1, 1, "never saved"));
  }
  // A Workbook destroyed without Close removes its temporary and leaves no file under the target
  // name.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(WorkbookTest, MissingFolderIsReportedAtCreate) {
  WorkbookError error;
  EXPECT_EQ(Workbook::Create("no/such/folder/out.xlsx", error), nullptr);
  // The missing folder is reported when Create is called, with the system's errno, not later at
  // Close.
  EXPECT_EQ(error.systemError, ENOENT);
  EXPECT_FALSE(error.what.empty());
}

TEST(ColumnWidths, GrowWithTheWidestText) {
  ColumnWidths widths;
  widths.Note(1, "Date");
  widths.Note(1, "10.05.2015");
  widths.Note(2, "Time", true, 2.0);
  widths.Note(3, "");
  EXPECT_DOUBLE_EQ(widths.Width(1), 11.0);
  EXPECT_DOUBLE_EQ(widths.Width(2), 8.0); // 4 bold characters, the filter button and the margin
  EXPECT_DOUBLE_EQ(widths.Width(3), 1.0);
  EXPECT_DOUBLE_EQ(widths.Width(4), 0.0);
  widths.Note(1, "x");
  EXPECT_DOUBLE_EQ(widths.Width(1), 11.0) << "a narrower text never shrinks a column";
  widths.Note(5, "\xE2\x82\xAC\xE2\x82\xAC\xF0\x9F\x98\x80"); // characters, not bytes
  widths.Note(6, "\xFC\xFC");
  // Two euro signs and one emoji are three characters, so the width is 4.0; the emoji counts once
  // here, unlike its two places under the cell limit. The two Latin-1 bytes in column 6 are two
  // characters and give 3.0.
  EXPECT_DOUBLE_EQ(widths.Width(5), 4.0);
  EXPECT_DOUBLE_EQ(widths.Width(6), 3.0);
}

std::set<std::string> NamesIn(const fs::path &folder) {
  // A std::set keeps the names sorted, so begin() is the smallest name; ".sk-workbook-" sorts
  // before any lower-case name because '.' sorts before letters.
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Writes and closes a workbook of one cell; the way every test here makes "the next write".
void WriteOneCell(const std::string &path) {
  auto book = MustCreate(path);
  ASSERT_NE(book, nullptr);
  EXPECT_TRUE(book->WriteText(1, 1, "x"));
  EXPECT_EQ(book->Close(), std::nullopt);
}

TEST_F(WorkbookTest, AWriteKilledMidWayLeavesALeftoverThatTheNextWriteRemoves) {
  // A forked child dies by SIGKILL while its write is open, so no destructor or Close runs and its
  // temporary stays on disk.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WorkbookError error;
    auto book = Workbook::Create(At("killed.xlsx"), error);
    // If Create or the write fails, the child exits normally instead. The parent's WIFSIGNALED
    // check then fails rather than checking a folder with no leftover.
    if (book != nullptr && book->WriteText(1, 1, "half")) {
      ::raise(SIGKILL);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not reach its kill";
  const auto left = NamesIn(dir_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.begin()->rfind(".sk-workbook-", 0), 0u) << *left.begin();

  // The next write in the same folder sweeps the dead write's temporary, so only its own file
  // remains.
  WriteOneCell(At("next.xlsx"));
  EXPECT_EQ(NamesIn(dir_), std::set<std::string>{"next.xlsx"});
}

TEST_F(WorkbookTest, OnlyUnmistakableLeftoversAreRemoved) {
  // A leftover of a killed write; the forms of earlier versions carry no mark and stay, as a user's
  // file of such a name does.
  std::string leftover;
  ::close(sk::files::CreateLockedTemporary(dir_.string(), kTemporaryPrefix, leftover));
  // Every name here must survive the sweep. Most are near misses: a suffix too short or too long,
  // a wrong separator or character, another case or a missing dot, or another prefix. The rest
  // have a matching name but are not a plain file left alone: a directory, a symbolic link, a file
  // with a second hard link, a FIFO, and a file still locked.
  const std::set<std::string> kept = {
      ".sk-workbook-AbC123",
      ".sk-workbook-AbC123.dEf456",
      ".sk-workbook-AbC12",
      ".sk-workbook-AbC1234",
      ".sk-workbook-AbC_12",
      ".sk-workbook-AbC123.dEf45",
      ".sk-workbook-AbC123-dEf456",
      "sk-workbook-AbC123",
      ".SK-WORKBOOK-AbC123",
      "report.xlsx.AbC123",
      ".sk-AbC123",
      ".sk-workbook-Dir123",
      ".sk-workbook-Lnk123",
      "link-target",
      ".sk-workbook-Two123",
      "two-link",
      ".sk-workbook-Fif123",
      ".sk-workbook-Lck123",
  };
  for (const char *name :
       {".sk-workbook-AbC123", ".sk-workbook-AbC123.dEf456", ".sk-workbook-AbC12", ".sk-workbook-AbC1234",
        ".sk-workbook-AbC_12", ".sk-workbook-AbC123.dEf45", ".sk-workbook-AbC123-dEf456",
        "sk-workbook-AbC123", ".SK-WORKBOOK-AbC123", "report.xlsx.AbC123", ".sk-AbC123", "link-target",
        ".sk-workbook-Two123", ".sk-workbook-Lck123"}) {
    sk::test::WriteFileBytes(dir_ / name, "not a leftover of ours");
  }
  fs::create_directory(dir_ / ".sk-workbook-Dir123");
  fs::create_symlink("link-target", dir_ / ".sk-workbook-Lnk123");
  fs::create_hard_link(dir_ / ".sk-workbook-Two123", dir_ / "two-link");
  ASSERT_EQ(::mkfifo(At(".sk-workbook-Fif123").c_str(), 0600), 0);
  // A write that is still going on holds its lock.
  const int busy = ::open(At(".sk-workbook-Lck123").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  WriteOneCell(At("target.xlsx"));
  std::set<std::string> expected = kept;
  expected.insert("target.xlsx");
  EXPECT_EQ(NamesIn(dir_), expected);
  ::close(busy);
}

TEST_F(WorkbookTest, AnotherWriteInTheSameFolderLeavesAnOpenWriteAlone) {
  auto first = MustCreate(At("first.xlsx"));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->WriteText(1, 1, "first"));
  // The second write's sweep runs while the first workbook is still open; the first one's
  // temporary holds a lock and must stay.
  WriteOneCell(At("second.xlsx"));
  // The library opens its file by name only when it closes: a swept file would be made anew then.
  const auto during = NamesIn(dir_);
  ASSERT_EQ(during.size(), 2u);
  // By sort order, begin() is the first write's temporary and the other name is second.xlsx.
  EXPECT_EQ(during.begin()->rfind(".sk-workbook-", 0), 0u) << *during.begin();
  ASSERT_EQ(first->Close(), std::nullopt);
  EXPECT_EQ(NamesIn(dir_), (std::set<std::string>{"first.xlsx", "second.xlsx"}));
  sk::test::XlsxSheet sheet;
  ASSERT_TRUE(sheet.Load(At("first.xlsx"))) << sheet.Error();
  EXPECT_EQ(sheet.Text("A1"), "first");
}

// A workbook saved under a hidden name of the temporary form stays locked while the caller keeps it,
// and is a leftover like any other once let go of.
TEST_F(WorkbookTest, AKeptWorkbookIsLeftAloneUntilLetGo) {
  const std::string staged = At(std::string(kTemporaryPrefix) + "StagedStagedStag.tmp");
  sk::files::LockedTemporary kept;
  {
    auto book = MustCreate(staged);
    ASSERT_NE(book, nullptr);
    EXPECT_TRUE(book->WriteText(1, 1, "staged"));
    // Passing a LockedTemporary to Close hands the saved, still locked file to the caller instead
    // of releasing it.
    ASSERT_EQ(book->Close(&kept), std::nullopt);
  }
  ASSERT_TRUE(kept.IsOpen());
  EXPECT_EQ(kept.Path(), staged);
  WriteOneCell(At("other.xlsx"));
  EXPECT_TRUE(fs::exists(staged)) << "a live writer's file stays";
  kept.Release();
  // Once released, the staged file is an ordinary leftover, and this write's sweep removes it.
  WriteOneCell(At("later.xlsx"));
  EXPECT_EQ(NamesIn(dir_), (std::set<std::string>{"later.xlsx", "other.xlsx"}));
}

// The rows are written by this layer itself: texts, numbers and blanks must read as the library wrote
// them, and every member of the file must check out.
TEST_F(WorkbookTest, StreamedCellsAreWrittenAsTheLibraryWritesThem) {
  struct Case {
    const char *name;
    std::function<bool(Workbook &, std::uint32_t row)> write;
    const char *xml; // the cell's element in the sheet
  };
  // Case i goes to row i + 2 because row 1 holds "first"; column 27 is AA. Each xml string is the
  // exact element the sheet must contain.
  const Case cases[] = {
      {"markup in a text", [](Workbook &b, std::uint32_t r) { return b.WriteText(r, 1, "a<b>&c\"d'"); },
       "<c r=\"A2\" t=\"inlineStr\"><is><t>a&lt;b&gt;&amp;c\"d'</t></is></c>"},
      {"control characters", [](Workbook &b, std::uint32_t r) { return b.WriteText(r, 2, "x\x01y\rz\tw\n"); },
       "<c r=\"B3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x_x0001_y_x000D_z\tw\n</t></is></c>"},
      {"blanks around a text", [](Workbook &b, std::uint32_t r) { return b.WriteText(r, 3, " pad "); },
       "<c r=\"C4\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> pad </t></is></c>"},
      {"Latin-1 text", [](Workbook &b, std::uint32_t r) { return b.WriteText(r, 27, "T\xFCr"); },
       "<c r=\"AA5\" t=\"inlineStr\"><is><t>T\xC3\xBCr</t></is></c>"},
      {"fraction of a day",
       [](Workbook &b, std::uint32_t r) { return b.WriteNumber(r, 2, 0.25000011574074074); },
       "<c r=\"B6\"><v>0.2500001157407407</v></c>"},
      {"whole number", [](Workbook &b, std::uint32_t r) { return b.WriteNumber(r, 3, 65535.0); },
       "<c r=\"C7\"><v>65535</v></c>"},
      {"negative number", [](Workbook &b, std::uint32_t r) { return b.WriteNumber(r, 4, -40.5); },
       "<c r=\"D8\"><v>-40.5</v></c>"},
      {"large number", [](Workbook &b, std::uint32_t r) { return b.WriteNumber(r, 5, 1e20); },
       "<c r=\"E9\"><v>1E+20</v></c>"},
      {"small number", [](Workbook &b, std::uint32_t r) { return b.WriteNumber(r, 6, 1.5e-7); },
       "<c r=\"F10\"><v>1.5E-07</v></c>"},
      {"empty text without a look", [](Workbook &b, std::uint32_t r) { return b.WriteText(r, 1, ""); }, ""},
      {"blank without a look", [](Workbook &b, std::uint32_t r) { return b.WriteBlank(r, 1, 0); }, ""},
  };
  auto book = MustCreate(At("cells.xlsx"));
  ASSERT_NE(book, nullptr);
  // The row and column bounds of the sheet start at A1, so this first cell makes the dimension
  // begin there.
  ASSERT_TRUE(book->WriteText(1, 1, "first"));
  std::uint32_t row = 2;
  for (const Case &c : cases) {
    EXPECT_TRUE(c.write(*book, row++)) << c.name;
  }
  // Enough rows to be deflated in several pieces.
  for (std::uint32_t more = 0; more < 3000; ++more, ++row) {
    ASSERT_TRUE(book->WriteNumber(row, 1, more));
  }
  ASSERT_EQ(book->Close(), std::nullopt);

  const auto sheet = sk::test::ReadZipMember(At("cells.xlsx"), "xl/worksheets/sheet1.xml");
  ASSERT_TRUE(sheet.has_value()) << "every member reads back with its checksum";
  row = 2;
  for (const Case &c : cases) {
    // An empty xml means no cell may be written; the search then looks for any cell element in
    // column A of that row and expects to find none.
    const std::string element = *c.xml != '\0' ? std::string(c.xml) : "<c r=\"A" + std::to_string(row) + "\"";
    EXPECT_EQ(sheet->find(element) != std::string::npos, *c.xml != '\0') << c.name;
    ++row;
  }
  // The 11 cases fill rows 2 to 12, and the 3000 numbers fill rows 13 to 3012. Here row is 13
  // again after the check loop, so row + 2999 is 3012. The widest column, AA, sets the right edge
  // of the range.
  EXPECT_NE(sheet->find("<dimension ref=\"A1:AA" + std::to_string(row + 2999) + "\"/>"), std::string::npos);
  EXPECT_NE(sheet->find("<c r=\"A" + std::to_string(row + 2999) + "\"><v>2999</v></c></row></sheetData>"),
            std::string::npos)
      << "the last row is whole";
  // Every other member of the package must also read back, checksum included.
  for (const char *member : {"_rels/.rels", "xl/workbook.xml", "xl/styles.xml", "docProps/app.xml"}) {
    EXPECT_TRUE(sk::test::ReadZipMember(At("cells.xlsx"), member).has_value()) << member;
  }
}

// Rows are streamed: a cell that would go back to an earlier place is refused, and so is the save.
TEST_F(WorkbookTest, CellsOutOfOrderAreRefused) {
  struct Case {
    const char *name;
    std::uint32_t row;
    std::uint16_t column;
  };
  // After the cell at row 5, column 3, each case tries a cell that is not strictly after it: an
  // earlier row, the same cell, or a column further left in the same row.
  const Case cases[] = {{"an earlier row", 4, 9}, {"the same cell", 5, 3}, {"a column to the left", 5, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = At(std::string(c.name) + ".xlsx");
    sk::test::WriteFileBytes(path, "old contents");
    auto book = MustCreate(path);
    ASSERT_NE(book, nullptr);
    ASSERT_TRUE(book->WriteText(5, 3, "here"));
    EXPECT_FALSE(book->WriteText(c.row, c.column, "back"));
    // A later cell is still taken after a refusal, but the refusal has already failed the save.
    EXPECT_TRUE(book->WriteText(6, 1, "on"));
    const auto error = book->Close();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->systemError, 0);
    EXPECT_EQ(sk::test::ReadFileBytes(path), "old contents");
  }
}

// A write that the system refuses (here: past the process's file size limit) fails the save with the
// system's cause and leaves no workbook.
TEST_F(WorkbookTest, AFailedWriteIsReportedWithItsCause) {
  const std::string path = At("big.xlsx");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    WorkbookError error;
    auto book = Workbook::Create(path, error);
    bool written = book != nullptr;
    // The loop stops at the first refused call; 20000 rows of a number and a text are meant to
    // pass the 64 KiB limit.
    for (std::uint32_t row = 1; written && row <= 20000; ++row) {
      written =
          book->WriteNumber(row, 1, row * 0.123456789) && book->WriteText(row, 2, std::to_string(row * 7919));
    }
    // The exit code carries the result to the parent: 0 only if Close reports EFBIG as the
    // system's cause.
    const auto failed = book ? book->Close() : std::nullopt;
    ::_exit(failed && failed->systemError == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save fails with EFBIG";
  // The failed save leaves nothing at the target path.
  EXPECT_FALSE(fs::exists(path));
}

// The sheet's settings go into a room of fixed size before the rows: more than fit is refused, never cut.
TEST_F(WorkbookTest, SettingsThatDoNotFitAreRefused) {
  const std::string path = At("wide.xlsx");
  auto book = MustCreate(path);
  ASSERT_NE(book, nullptr);
  ASSERT_TRUE(book->WriteText(1, 1, "x"));
  // Widths for 200 columns are more than the fixed room set aside for the sheet's settings. Close
  // therefore fails with no system cause, and no file is made.
  for (std::uint16_t column = 1; column <= 200; ++column) {
    book->SetColumnWidth(column, 10.0);
  }
  const auto error = book->Close();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->systemError, 0);
  EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace sk::workbook
