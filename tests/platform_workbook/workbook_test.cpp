#include "platform/workbook/workbook.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/common/test_support.h"
#include "tests/platform_workbook/xlsx_reader.h"

namespace sk::workbook {
namespace {

namespace fs = std::filesystem;

// Each test works in a folder of its own inside the process's temporary folder.
class WorkbookTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directory(dir_);
  }
  std::string At(const std::string &name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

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
  EXPECT_EQ(book->AddFormat(CellFormat{}), 0);

  EXPECT_TRUE(book->WriteText(1, 1, "Unit"));
  EXPECT_TRUE(book->WriteText(1, 2, "T\xFCr \xE9"));
  EXPECT_TRUE(book->WriteText(8, 1, "Date", headId));
  EXPECT_TRUE(book->WriteNumber(9, 2, 0.5, bodyId));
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
  EXPECT_EQ(b.right, "");
  EXPECT_EQ(sheet.Style("A1").top, "");
}

TEST_F(WorkbookTest, FilterPanesAndWidthsAfterStreamedRows) {
  auto book = MustCreate(At("layout.xlsx"));
  ASSERT_NE(book, nullptr);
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
  EXPECT_EQ(sheet.autoFilter, "A8:I2000");
  EXPECT_EQ(sheet.frozenAt, "A9");
  EXPECT_EQ(sheet.paneState, "frozen");
  EXPECT_NEAR(sheet.columnWidths[1], 12.0, 0.8);
  EXPECT_LE(sheet.columnWidths[9], 256.0) << "widths are capped at the spreadsheet's limit";
  EXPECT_EQ(sheet.LastRow(), 2000u);
}

TEST_F(WorkbookTest, RefusedCellsFailTheSaveAndKeepTheOldFile) {
  sk::test::WriteFileBytes(At("kept.xlsx"), "old contents");
  auto book = MustCreate(At("kept.xlsx"));
  ASSERT_NE(book, nullptr);
  EXPECT_FALSE(book->WriteText(0, 1, "row 0 does not exist"));
  EXPECT_FALSE(book->WriteText(1, 0, "column 0 does not exist"));
  EXPECT_FALSE(book->AutoFilter(8, 1, 7, 9));
  const auto error = book->Close();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->systemError, 0) << "a refusal of the library is no system failure";
  EXPECT_EQ(sk::test::ReadFileBytes(At("kept.xlsx")), "old contents");
  book.reset();
  for (const auto &entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string(), "kept.xlsx") << "no temporary file is left";
  }
}

// The cell limit counts characters: Latin-1 bytes become two UTF-8 bytes each, and still count once.
TEST_F(WorkbookTest, TextLongerThanACellIsCutWithAMark) {
  auto book = MustCreate(At("long.xlsx"));
  ASSERT_NE(book, nullptr);
  const std::string limit(kMaxCellCharacters, 'a');
  EXPECT_TRUE(book->WriteText(1, 1, std::string(40000, 'x')));
  EXPECT_TRUE(book->WriteText(2, 1, std::string(40000, '\xFC')));
  EXPECT_TRUE(book->WriteText(3, 1, limit));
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

TEST_F(WorkbookTest, UnclosedWorkbookLeavesNothing) {
  {
    auto book = MustCreate(At("dropped.xlsx"));
    ASSERT_NE(book, nullptr);
    book->WriteText(1, 1, "never saved");
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(WorkbookTest, MissingFolderIsReportedAtCreate) {
  WorkbookError error;
  EXPECT_EQ(Workbook::Create("no/such/folder/out.xlsx", error), nullptr);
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
}

} // namespace
} // namespace sk::workbook
