// The hand-overs between a run's threads: nothing given is lost, and no side waits on one that left.
#include "logconv/core/bounded_channel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "logconv/core/chunk_writer.h"

namespace sk::logconv {
namespace {

// The capacity of 3 equals the number of pushes, so no push waits here, and the Close that follows
// still lets Pop drain all three before it gives nullopt.
TEST(BoundedChannel, GivesItsItemsInOrderUntilClosed) {
  BoundedChannel<int> channel(3);
  for (int item = 1; item <= 3; ++item) {
    ASSERT_TRUE(channel.Push(item));
  }
  channel.Close();
  EXPECT_EQ(channel.Pop(), 1);
  EXPECT_EQ(channel.Pop(), 2);
  EXPECT_EQ(channel.Pop(), 3) << "closing keeps what was given";
  EXPECT_EQ(channel.Pop(), std::nullopt);
}

TEST(BoundedChannel, AFullChannelHoldsItsGiverUntilAnItemIsTakenOrItIsAbandoned) {
  BoundedChannel<int> channel(1);
  ASSERT_TRUE(channel.Push(1));
  bool second = false;
  // The push of 2 blocks on the full one-item channel until the main thread's Pop frees the slot;
  // joining before that Pop would hang the test.
  std::thread giver([&] { second = channel.Push(2); });
  EXPECT_EQ(channel.Pop(), 1);
  giver.join();
  EXPECT_TRUE(second);
  EXPECT_EQ(channel.Pop(), 2);

  ASSERT_TRUE(channel.Push(3));
  bool refused = true;
  // The push of 4 waits, because 3 fills the channel; Abandon must wake it with a refusal. The Pop
  // that follows gives nullopt even though 3 was never taken.
  std::thread blocked([&] { refused = !channel.Push(4); });
  channel.Abandon();
  blocked.join();
  EXPECT_TRUE(refused) << "an abandoned channel wants no more";
  EXPECT_TRUE(channel.Abandoned());
  EXPECT_EQ(channel.Pop(), std::nullopt);
}

TEST(BoundedChannel, AFailureComesAfterTheItemsGivenBeforeIt) {
  BoundedChannel<int> channel(4);
  ASSERT_TRUE(channel.Push(7));
  // The stored exception is rethrown only once 7, given before it, has been popped.
  channel.Fail(std::make_exception_ptr(std::runtime_error("read failed")));
  EXPECT_EQ(channel.Pop(), 7);
  EXPECT_THROW(channel.Pop(), std::runtime_error);
}

TEST(RowFeed, AWorkbookWaitsForItsRowsAndNeverForRowsThatWillNotCome) {
  struct Case {
    const char *name;
    std::uint64_t committed;
    bool abandon;
    std::uint64_t row;
    bool expected;
  };
  // Rows count from zero against the committed total: with 10 committed, row 9 exists and row 10
  // does not.
  const Case cases[] = {
      {"committed row", 10, false, 9, true},
      {"row past the end of a closed feed", 10, false, 10, false},
      {"committed row of an abandoned feed", 10, true, 0, false},
  };
  for (const Case &c : cases) {
    RowFeed feed;
    // got starts as the opposite of the expected answer, so a WaitFor that never returned a value
    // fails the check.
    bool got = !c.expected;
    std::thread workbook([&] { got = feed.WaitFor(c.row); });
    if (c.abandon) {
      feed.Abandon(); // first: rows committed after it are no longer read either
      feed.Commit(c.committed);
    } else {
      feed.Commit(c.committed);
      feed.Close();
    }
    workbook.join();
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

} // namespace
} // namespace sk::logconv
