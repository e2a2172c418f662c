/*
 * Checks that rows written by AppendCsvRow come back unchanged from ReadCsvRow, even when fields
 * hold commas, quotes, line breaks, CRLF or non-ASCII bytes. It also checks that the reader copes
 * with CRLF ends, short and long rows, and a last line without a line end.
 */
#include "logconv/core/csv_rows.h"

#include <gtest/gtest.h>

#include <sstream>

namespace sk::logconv {
namespace {

TEST(CsvRows, EveryTextStaysOneField) {
  const std::vector<EventRow> rows = {
      {"10.05.2015", "08:03:09.123", "7", "closed", "-12", "I.001", "1", "", "plain"},
      {"a,b", "\"quoted\"", "line\nbreak", "cr\r\nlf", "\"", ",", "", "  blanks  ", "ends with comma,"},
      {"", "", "", "", "", "", "", "", ""},
      {"\xE4\xF6\xFC", "x\"\"y", "\n", "", "", "", "", "", "last"},
  };
  std::string text;
  for (const auto &row : rows) {
    AppendCsvRow(text, row);
  }
  // Only the first row needs no quoting, so it alone is compared as raw text, up to and including
  // its line end.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "10.05.2015,08:03:09.123,7,closed,-12,I.001,1,,plain,\n")
      << "plain rows are written as they are, each field followed by a comma";
  std::istringstream in(text);
  for (const auto &expected : rows) {
    EventRow read;
    ASSERT_TRUE(ReadCsvRow(in, read));
    EXPECT_EQ(read, expected);
  }
  EventRow read;
  EXPECT_FALSE(ReadCsvRow(in, read));
}

TEST(CsvRows, ShortAndLongRowsAndLineEnds) {
  // The input holds two fields ended by CRLF, then twelve fields with a trailing comma, then a
  // line with no line end.
  std::istringstream in("a,b\r\n1,2,3,4,5,6,7,8,9,10,11,\nlast");
  EventRow row;
  ASSERT_TRUE(ReadCsvRow(in, row));
  EXPECT_EQ(row[0], "a");
  EXPECT_EQ(row[1], "b") << "a CR before the line end is no part of the field";
  EXPECT_EQ(row[2], "");
  ASSERT_TRUE(ReadCsvRow(in, row));
  EXPECT_EQ(row[8], "9") << "fields past the ninth are dropped";
  ASSERT_TRUE(ReadCsvRow(in, row));
  EXPECT_EQ(row[0], "last") << "a last row without a line end counts";
  EXPECT_FALSE(ReadCsvRow(in, row));
}

} // namespace
} // namespace sk::logconv
