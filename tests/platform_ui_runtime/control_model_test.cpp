/*
 * Exercises ControlModel directly, without any window or panel. It covers numeric range checks,
 * keeping the ring selection across item deletions, table rows and cells addressed from 1, text
 * box lines joined by newlines, the pending-change mask that asks for one refresh, and concurrent
 * access. Each test builds a model from a control number and a ControlKind. It then checks the
 * UI_OK or UI_ERR_RANGE results of the setters together with the state they leave behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/runtime/control_model.h"

namespace ui {
namespace {

TEST(ControlModel, NumericRejectsValuesOutsideItsRange) {
  ControlModel numeric(4, ControlKind::Numeric);
  numeric.SetAttribute(ATTR_MIN_VALUE, 0.0);
  // The maximum is the largest unsigned 32-bit value, 2^32-1, which is above any signed 32-bit
  // int, so the next checks show it round-trips without truncation.
  numeric.SetAttribute(ATTR_MAX_VALUE, 4294967295.0);
  EXPECT_EQ(numeric.SetValue(int64_t{4294967295}), UI_OK) << "unsigned 32-bit values must fit";
  EXPECT_EQ(ValueAsInt(numeric.GetValue()), 4294967295);
  // -1.0 lies below the minimum of 0, so the write is refused rather than clamped, as the
  // following check on the stored value shows.
  EXPECT_EQ(numeric.SetValue(-1.0), UI_ERR_RANGE);
  EXPECT_EQ(ValueAsInt(numeric.GetValue()), 4294967295) << "a refused value leaves the old one";
}

// One DeleteItems case on a five-item ring: the index chosen first, where deletion starts, how
// many items go, and the index expected afterwards; name becomes the test's suffix.
struct RingCase {
  const char *name;
  int chosenBefore;
  int deleteIndex;
  int deleteCount;
  int chosenAfter;
};

class RingDelete : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingDelete, KeepsTheChosenItemWherePossible) {
  const RingCase c = GetParam();
  ControlModel ring(3, ControlKind::Ring);
  for (int i = 0; i < 5; ++i) {
    // Items are appended (-1) with values 0 to 4, so each item's index and value coincide here.
    ring.InsertItem(-1, "COM" + std::to_string(i + 1), int64_t{i});
  }
  ASSERT_EQ(ring.SetIndex(c.chosenBefore), UI_OK);
  ASSERT_EQ(ring.DeleteItems(c.deleteIndex, c.deleteCount), UI_OK);
  EXPECT_EQ(ring.GetIndex(), c.chosenAfter);
}

// before_chosen: index 3, deleting item 0 shifts it to 2. after_chosen: deleting items 3 and 4
// leaves index 1. the_chosen_one: deleting item 2 keeps index 2, now the former item 3.
// chosen_last_removed: deleting item 4 moves the choice back to 3. all: a count of -1 deletes from
// 0 to the end and leaves no choice, -1.
INSTANTIATE_TEST_SUITE_P(Cases, RingDelete,
                         ::testing::Values(RingCase{"before_chosen", 3, 0, 1, 2},
                                           RingCase{"after_chosen", 1, 3, 2, 1},
                                           RingCase{"the_chosen_one", 2, 2, 1, 2},
                                           RingCase{"chosen_last_removed", 4, 4, 1, 3},
                                           RingCase{"all", 2, 0, -1, -1}),
                         [](const auto &info) { return info.param.name; });

// The first inserted item is chosen by default, so the value reads 7; SetValue looks up the item
// holding the value and moves the index to it.
TEST(ControlModel, RingValueFollowsTheChosenItem) {
  ControlModel ring(3, ControlKind::Ring);
  ring.InsertItem(-1, "COM1", int64_t{7});
  ring.InsertItem(-1, "COM2", int64_t{9});
  EXPECT_EQ(ValueAsInt(ring.GetValue()), 7);
  EXPECT_EQ(ring.SetValue(int64_t{9}), UI_OK);
  EXPECT_EQ(ring.GetIndex(), 1);
  EXPECT_EQ(ring.SetValue(int64_t{5}), UI_ERR_RANGE) << "no item has that value";
}

// Cells are addressed as {column, row}, both counting from 1: after three columns, {4, 1} names a
// missing column and {1, 0} a row before the first.
TEST(ControlModel, TableRowsAndCellsStayAddressable) {
  ControlModel table(40, ControlKind::Table);
  ASSERT_EQ(table.InsertColumns(1, 3), UI_OK);
  ASSERT_EQ(table.InsertRows(-1, 4), UI_OK);
  EXPECT_EQ(table.SetCell({2, 4}, std::string("12")), UI_OK);
  EXPECT_EQ(table.SetRowLabel(4, "P.003"), UI_OK);
  EXPECT_EQ(table.SetCell({4, 1}, std::string("x")), UI_ERR_RANGE) << "column 4 does not exist";
  EXPECT_EQ(table.SetCell({1, 0}, std::string("x")), UI_ERR_RANGE) << "rows count from 1";

  // Deleting rows 1 and 2 of four moves old row 4 to row 2, together with its cell and label.
  ASSERT_EQ(table.DeleteRows(1, 2), UI_OK);
  EXPECT_EQ(table.RowCount(), 2);
  EXPECT_EQ(ValueAsText(*table.GetCell({2, 2})), "12") << "cells move up with their row";
  EXPECT_EQ(table.RowLabel(2), "P.003");
  ASSERT_EQ(table.SetActiveCell({3, 2}), UI_OK);
  // The active cell sits on row 2; deleting from row 2 to the end (-1) leaves one row, so the
  // active row is pulled back to 1.
  ASSERT_EQ(table.DeleteRows(2, -1), UI_OK);
  EXPECT_EQ(table.ActiveCell().row, 1) << "the active cell must not point past the last row";
}

// Lines count from 0, so ReplaceLine(1) hits the second line and 2 lies past the end; SetValue
// splits its text at newlines again.
TEST(ControlModel, TextBoxLinesReplaceAndJoin) {
  ControlModel box(7, ControlKind::TextBox);
  box.InsertLine(-1, "first");
  box.InsertLine(-1, "second");
  EXPECT_EQ(box.ReplaceLine(1, "2nd"), UI_OK);
  EXPECT_EQ(box.ReplaceLine(2, "x"), UI_ERR_RANGE);
  EXPECT_EQ(ValueAsText(box.GetValue()), "first\n2nd");
  box.SetValue(std::string("a\nb\nc"));
  EXPECT_EQ(box.LineCount(), 3);
}

// Only the first MarkPending since the last TakePending returns true, so one refresh is posted.
// TakePending hands back one bit per Change kind that was marked and opens marking again.
TEST(ControlModel, PendingChangesAskForOneRefresh) {
  ControlModel table(40, ControlKind::Table);
  EXPECT_TRUE(table.MarkPending(Change::Table));
  EXPECT_FALSE(table.MarkPending(Change::Value)) << "a refresh is already on its way";
  const unsigned pending = table.TakePending();
  EXPECT_EQ(pending,
            (1u << static_cast<unsigned>(Change::Table)) | (1u << static_cast<unsigned>(Change::Value)));
  EXPECT_TRUE(table.MarkPending(Change::Table));
}

// Writers and readers on several threads at once: the sanitizer build reports any data race, and the
// end state must hold every write.
TEST(ControlModel, ManyThreadsReadAndWriteWithoutLosingWrites) {
  ControlModel table(40, ControlKind::Table);
  table.InsertColumns(1, 2);
  constexpr int kThreads = 4;
  constexpr int kRows = 200;
  // Each writer owns its own block of rows, so a missing value at the end means a lost write, not
  // two writers colliding.
  table.InsertRows(1, kThreads * kRows);
  std::atomic<bool> stop{false};
  // Spins until all writers have joined, giving the sanitizer reads that overlap the writes.
  std::thread reader([&] {
    while (!stop.load()) {
      (void)table.GetCell({1, 1});
      (void)table.RowCount();
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int r = 0; r < kRows; ++r) {
        // Rows count from 1: thread 0 writes rows 1 to 200, thread 1 rows 201 to 400, and so on up
        // to 800.
        const int row = t * kRows + r + 1;
        table.SetCell({1, row}, int64_t{row});
        table.SetRowLabel(row, std::to_string(row));
        table.MarkPending(Change::Table);
      }
    });
  }
  for (auto &writer : writers) {
    writer.join();
  }
  stop = true;
  reader.join();
  for (int row = 1; row <= kThreads * kRows; ++row) {
    ASSERT_EQ(ValueAsInt(*table.GetCell({1, row})), row);
    ASSERT_EQ(table.RowLabel(row), std::to_string(row));
  }
}

} // namespace
} // namespace ui
