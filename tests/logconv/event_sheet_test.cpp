/*
 * Tests the sheet layout helpers and EventSheet, which writes a file header, a table head and
 * event rows into a workbook. The fixture saves each sheet and reads it back with an xlsx reader
 * to check texts, number types, borders, fonts, filter, frozen pane and column widths. Calls go
 * Create, WriteFileHeader, WriteTableHead, AppendRow for each row, then Save, which returns no
 * value on success.
 */
#include "logconv/core/event_sheet.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform_workbook/xlsx_reader.h"

namespace sk::logconv {
namespace {

TEST(SheetLayout, ColumnLetters) {
  // Columns count from 1 in base 26 without a zero digit: 27 is AA, 702 = 26·26+26 is ZZ, and 703
  // is AAA; 0 has no letters.
  const std::pair<std::uint16_t, const char *> cases[] = {
      {1, "A"}, {9, "I"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {0, ""}};
  for (const auto &[column, letters] : cases) {
    EXPECT_EQ(ExcelDef_TransformColNum2ColName(column), letters) << column;
  }
}

TEST(SheetLayout, RangesRefuseZeroAndInvertedCorners) {
  // Arguments are first row, first column, last row, last column, so (9, 1, 120, 9) spans A9:I120.
  // A zero anywhere, or a last corner before the first, gives no range.
  ASSERT_TRUE(ExcelDef_GetRange(9, 1, 120, 9).has_value());
  EXPECT_EQ(ExcelDef_GetRange(9, 1, 120, 9)->Text(), "A9:I120");
  EXPECT_FALSE(ExcelDef_GetRange(9, 1, 0, 9)); // a chunk without rows
  EXPECT_FALSE(ExcelDef_GetRange(0, 1, 9, 9));
  EXPECT_FALSE(ExcelDef_GetRange(9, 0, 9, 9));
  EXPECT_FALSE(ExcelDef_GetRange(10, 1, 9, 9));
  EXPECT_FALSE(ExcelDef_GetRange(9, 5, 9, 4));
}

TEST(SheetLayout, HeaderPlacementFillsThreeGroupsOfFive) {
  struct Case {
    std::size_t index;
    std::uint32_t row;
    std::uint16_t column;
  };
  // Entry i goes to row i % 5 + 1 of column 1 + 4 * (i / 5), so entry 5 starts column E and entry
  // 14 ends at I5; its value sits one column to the right.
  const Case cases[] = {{0, 1, 1}, {4, 5, 1}, {5, 1, 5}, {9, 5, 5}, {10, 1, 9}, {14, 5, 9}};
  for (const auto &c : cases) {
    const HeaderCell cell = FileHeaderPlacement(c.index);
    EXPECT_EQ(cell.row, c.row) << c.index;
    EXPECT_EQ(cell.column, c.column) << c.index;
  }
}

class EventSheetTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Each test gets a folder named after itself in the working directory, so tests do not share a
    // sheet file.
    dir_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directory(dir_);
  }

  // Writes a sheet of the given rows and reads it back.
  sk::test::XlsxSheet Write(const FileHeader &header, const std::vector<EventRow> &rows) {
    const std::string path = (dir_ / "sheet.xlsx").string();
    sk::workbook::WorkbookError error;
    auto sheet = EventSheet::Create(path, error);
    // A failed Create records its error text and hands back an empty reader.
    EXPECT_NE(sheet, nullptr) << error.what;
    sk::test::XlsxSheet read;
    if (!sheet) {
      return read;
    }
    sheet->WriteFileHeader(header);
    sheet->WriteTableHead();
    for (const auto &row : rows) {
      EXPECT_TRUE(sheet->AppendRow(row));
    }
    // Save returns no value when the file was written.
    EXPECT_EQ(sheet->Save(), std::nullopt);
    EXPECT_TRUE(read.Load(path)) << read.Error();
    return read;
  }

  std::filesystem::path dir_;
};

// Only date, time, counter and description vary; the other five columns are fixed.
EventRow Row(const char *date, const char *time, const char *counter, const char *description = "") {
  return EventRow{date, time, counter, "closed", "-12", "I.001", "1", "", description};
}

// Only entries with a non-empty value are placed, packed in order into the slots, so Date, entry
// 6, lands in row 3 after Unit and File and nothing follows.
TEST_F(EventSheetTest, HeaderWithSomeEntriesLeavesNoGaps) {
  FileHeader header = NewFileHeader();
  header[0].value = "KVB";        // Unit
  header[1].value = "0001.log";   // File
  header[3].value = "";           // empty counts as absent
  header[6].value = "10.05.2015"; // Date
  const auto sheet = Write(header, {Row("10.05.2015", "08:03:09.123", "7")});
  EXPECT_EQ(sheet.Text("A1"), "Unit");
  EXPECT_EQ(sheet.Text("B1"), "KVB");
  EXPECT_EQ(sheet.Text("A2"), "File");
  EXPECT_EQ(sheet.Text("B2"), "0001.log");
  EXPECT_EQ(sheet.Text("A3"), "Date");
  EXPECT_EQ(sheet.Text("B3"), "10.05.2015");
  EXPECT_EQ(sheet.Text("A4"), "");
  EXPECT_EQ(sheet.Text("E1"), "");
}

TEST_F(EventSheetTest, FullHeaderFillsThreeBlocks) {
  FileHeader header = NewFileHeader();
  for (std::size_t i = 0; i < header.size(); ++i) {
    header[i].value = "v" + std::to_string(i);
  }
  // With every entry set, entry 14 ends at I5 with its value in J5, and rows 6 and 7 stay empty
  // above the head in row 8.
  const auto sheet = Write(header, {Row("10.05.2015", "08:03:09.123", "7")});
  EXPECT_EQ(sheet.Text("A1"), "Unit");
  EXPECT_EQ(sheet.Text("B5"), "v4");
  EXPECT_EQ(sheet.Text("E1"), "Software");
  EXPECT_EQ(sheet.Text("F1"), "v5");
  EXPECT_EQ(sheet.Text("E5"), "Software_RTx-Stationary-Unit");
  EXPECT_EQ(sheet.Text("I1"), "Software_RTx-Mobile-Unit");
  EXPECT_EQ(sheet.Text("I5"), "Serialnumber_MWx_Tx");
  EXPECT_EQ(sheet.Text("J5"), "v14");
  EXPECT_EQ(sheet.Text("A6"), "");
  EXPECT_EQ(sheet.Text("A7"), "");
}

TEST_F(EventSheetTest, OneRowIsFramedOnAllSides) {
  // A single row is both first and last, so it gets the thick top and bottom. Its description,
  // with comma, quote and line break, is stored as it stands.
  const auto sheet = Write(NewFileHeader(), {Row("10.05.2015", "08:03:09.123", "7", "a, \"b\"\nc")});
  for (const char *column : {"A", "B", "C", "D", "E", "F", "G", "H", "I"}) {
    EXPECT_EQ(sheet.Style(std::string(column) + "9").top, "thick") << column;
    EXPECT_EQ(sheet.Style(std::string(column) + "9").bottom, "thick") << column;
  }
  EXPECT_EQ(sheet.Text("I9"), "a, \"b\"\nc");
  EXPECT_NE(sheet.Cell("H9"), nullptr) << "an empty cell keeps its borders";
  EXPECT_EQ(sheet.Style("B9").numberFormat, "[hh]:mm:ss.000");
  EXPECT_EQ(sheet.Style("A9").numberFormat, "");
  // The filter spans from the head in row 8 to the last row, and the pane is frozen at A9 so rows
  // 1 to 8 stay in view.
  EXPECT_EQ(sheet.autoFilter, "A8:I9");
  EXPECT_EQ(sheet.frozenAt, "A9");
  EXPECT_EQ(sheet.LastRow(), 9u);
}

TEST_F(EventSheetTest, HeadAndBodyFormats) {
  const auto sheet =
      Write(NewFileHeader(), {Row("10.05.2015", "08:03:09.123", "7"), Row("10.05.2015", "24:00:00.500", "8"),
                              Row("10.05.2015", "23:59:59.999", "x9")});
  // The head: white bold text on a solid blue fill, thick lines all round every cell.
  for (const char *column : {"A", "E", "I"}) {
    const auto head = sheet.Style(std::string(column) + "8");
    EXPECT_TRUE(head.bold);
    EXPECT_EQ(head.fontColor, "FFFFFFFF");
    EXPECT_EQ(head.fillPattern, "solid");
    EXPECT_EQ(head.fillColor, "FF0000FF");
    EXPECT_EQ(head.top + head.bottom + head.left + head.right, "thickthickthickthick") << column;
  }
  EXPECT_EQ(sheet.Text("A8"), "Date");
  EXPECT_EQ(sheet.Text("I8"), "Description");

  // The body: thin inside lines, thick around the groups A-D, E and F-I.
  struct Case {
    const char *cell, *top, *bottom, *left, *right;
  };
  const Case cases[] = {
      {"A9", "thick", "thin", "thick", "thin"},  {"B10", "thin", "thin", "thin", "thin"},
      {"D10", "thin", "thin", "thin", "thick"},  {"E10", "thin", "thin", "thick", "thick"},
      {"F10", "thin", "thin", "thick", "thin"},  {"H11", "thin", "thick", "thin", "thin"},
      {"I11", "thin", "thick", "thin", "thick"},
  };
  for (const auto &c : cases) {
    const auto style = sheet.Style(c.cell);
    EXPECT_EQ(style.top, c.top) << c.cell;
    EXPECT_EQ(style.bottom, c.bottom) << c.cell;
    EXPECT_EQ(style.left, c.left) << c.cell;
    EXPECT_EQ(style.right, c.right) << c.cell;
    EXPECT_FALSE(style.bold) << c.cell;
  }
  for (const char *cell : {"B9", "B10", "B11"}) {
    EXPECT_EQ(sheet.Style(cell).numberFormat, "[hh]:mm:ss.000") << cell;
  }
  // Times are time values, one past midnight too: the column stays numeric.
  ASSERT_NE(sheet.Cell("B9"), nullptr);
  EXPECT_TRUE(sheet.Cell("B9")->isNumber);
  // Times are stored as a fraction of a day: 08:03:09.123 is 28989.123 s / 86400 ≈ 0.33552, and
  // 24:00:00.500 is slightly above 1.
  EXPECT_NEAR(std::stod(sheet.Text("B9")), (8 * 3600 + 3 * 60 + 9.123) / 86400.0, 1e-9);
  EXPECT_TRUE(sheet.Cell("B10")->isNumber);
  EXPECT_NEAR(std::stod(sheet.Text("B10")), (24 * 3600 + 0.5) / 86400.0, 1e-9);
  EXPECT_TRUE(sheet.Cell("C9")->isNumber);
  EXPECT_EQ(sheet.Text("C9"), "7");
  // A counter that is not a number, x9, stays text.
  EXPECT_FALSE(sheet.Cell("C11")->isNumber);
  EXPECT_EQ(sheet.Text("E9"), "-12");
  EXPECT_EQ(sheet.autoFilter, "A8:I11");
  EXPECT_EQ(sheet.frozenAt, "A9");
  EXPECT_EQ(sheet.paneState, "frozen");
  // Widths follow the widest text of each column, the head's filter button included.
  EXPECT_GT(sheet.columnWidths.at(9), sheet.columnWidths.at(8));
  EXPECT_GE(sheet.columnWidths.at(1), 11.0);
  EXPECT_EQ(sheet.columnWidths.count(10), 0u);
}

TEST_F(EventSheetTest, ChunkWithoutRowsIsRefusedAndFullSheetStops) {
  sk::workbook::WorkbookError error;
  const std::string path = (dir_ / "empty.xlsx").string();
  auto sheet = EventSheet::Create(path, error);
  ASSERT_NE(sheet, nullptr);
  sheet->WriteTableHead();
  // Save refuses a sheet that has a head but no rows.
  EXPECT_TRUE(sheet->Save().has_value());
  EXPECT_FALSE(std::filesystem::exists(path));

  auto full = EventSheet::Create((dir_ / "full.xlsx").string(), error);
  ASSERT_NE(full, nullptr);
  const EventRow row = Row("10.05.2015", "08:03:09.123", "7");
  for (std::uint32_t i = 0; i < kRowsPerWorkbook; ++i) {
    ASSERT_TRUE(full->AppendRow(row)) << i;
  }
  EXPECT_FALSE(full->AppendRow(row)) << "sheet row 65535 is the last";
  // Body rows run from sheet row 9 to 65535, so 65535 - 8 = 65527 rows fit before AppendRow
  // refuses.
  EXPECT_EQ(full->RowCount(), 65527u);
}

} // namespace
} // namespace sk::logconv
