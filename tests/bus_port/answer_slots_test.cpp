// The answer slots alone: which answers they keep and hand out in which order, when a wait is overdue
// on a manual clock, and that a time-out cannot be decided while a write still tells of its frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/src/answer_slots.h"

namespace kvb {
namespace {

using namespace std::chrono_literals;

FrameRecord Answer(uint8_t cmd, uint8_t addr = 0x05) {
  FrameRecord frame;
  frame.BuildShort(cmd, addr);
  return frame;
}

// Answers stored one after another into the given number of slots, then fetched until none is left.
struct StoreCase {
  const char *name;
  int slots;
  std::vector<uint8_t> stored;                    // the commands of the answers, in arrival order
  std::vector<AnswerSlots::Stored> expectedStore; // per answer
  std::vector<uint8_t> fetched;                   // the commands handed out, in order
};

using enum AnswerSlots::Stored;

const StoreCase kStoreCases[] = {
    {"OneAnswer", 2, {1}, {First}, {1}},
    {"TwoAnswersComeOutOldestFirst", 2, {1, 2}, {First, Second}, {1, 2}},
    {"AThirdAnswerIsRefusedAndTheTwoStay", 2, {1, 2, 3}, {First, Second, Full}, {1, 2}},
    {"OneSlotRefusesASecondAnswer", 1, {1, 2}, {First, Full}, {1}},
};

class StoreTable : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreTable, KeepsAnswersInTheirOrderAndLosesNoneItAccepted) {
  const StoreCase &c = GetParam();
  ManualClock clock;
  AnswerSlots answers(clock);
  for (size_t i = 0; i < c.stored.size(); ++i) {
    auto held = answers.Hold();
    held.BeginWait();
    EXPECT_EQ(held.Store(Answer(c.stored[i]), c.slots), c.expectedStore[i]) << "answer " << i;
  }
  EXPECT_EQ(answers.Hold().Unread(), static_cast<int>(c.fetched.size()));
  std::vector<uint8_t> fetched;
  FrameRecord out;
  while (answers.Hold().TakeOldest(out)) {
    fetched.push_back(out.cmd);
  }
  EXPECT_EQ(fetched, c.fetched);
  EXPECT_FALSE(out.valid) << "an empty fetch hands out an empty record";
}

INSTANTIATE_TEST_SUITE_P(Answers, StoreTable, ::testing::ValuesIn(kStoreCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A fetch between two answers hands out the first; the next answer is handed out after the one that
// waited behind it.
TEST(AnswerSlots, AnAnswerStoredAfterAFetchComesAfterTheOneThatWaited) {
  ManualClock clock;
  AnswerSlots answers(clock);
  FrameRecord out;
  {
    auto held = answers.Hold();
    held.BeginWait();
    ASSERT_EQ(held.Store(Answer(1), 2), First);
    held.BeginWait();
    ASSERT_EQ(held.Store(Answer(2), 2), Second);
    ASSERT_TRUE(held.TakeOldest(out));
    EXPECT_EQ(out.cmd, 1);
    held.BeginWait();
    EXPECT_EQ(held.Store(Answer(3), 2), Second) << "the answer that waited moved to the front";
  }
  std::vector<uint8_t> fetched;
  while (answers.Hold().TakeOldest(out)) {
    fetched.push_back(out.cmd);
  }
  EXPECT_EQ(fetched, (std::vector<uint8_t>{2, 3}));
}

// A caller's room too small for the oldest answer: it leaves the slots (room for the next answer) but
// stays the caller's oldest, ahead of answers stored after it, until a call has room for it.
TEST(AnswerSlots, AnAnswerTooLargeForTheRoomIsHeldBackAheadOfNewerOnes) {
  ManualClock clock;
  AnswerSlots answers(clock);
  FrameRecord large;
  const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(large.BuildLong(0x21, 0x05, data, sizeof data));
  auto held = answers.Hold();
  held.BeginWait();
  ASSERT_EQ(held.Store(large, 2), First);
  struct Step {
    std::size_t room;
    AnswerSlots::Handed handed;
    bool slotFreed;
    uint8_t cmd; // of the answer handed out
    int unread;  // in the slots afterwards
  };
  using H = AnswerSlots::Handed;
  const Step steps[] = {{9, H::TooLarge, true, 0, 0},
                        {0, H::TooLarge, false, 0, 1},
                        {10, H::Answer, false, 0x21, 1},
                        {0, H::Answer, true, 0x30, 0},
                        {99, H::None, false, 0, 0}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step &step = steps[i];
    if (i == 1) {
      held.BeginWait();
      ASSERT_EQ(held.Store(Answer(0x30), 2), First) << "the held-back answer freed its slot";
    }
    FrameRecord out;
    const AnswerSlots::HandOut got = held.TakeOldestFitting(out, step.room);
    EXPECT_EQ(got.handed, step.handed) << "step " << i;
    EXPECT_EQ(got.slotFreed, step.slotFreed) << "step " << i;
    if (step.handed == H::Answer) {
      EXPECT_EQ(out.cmd, step.cmd) << "step " << i;
    }
    EXPECT_EQ(held.Unread(), step.unread) << "step " << i;
  }
}

TEST(AnswerSlots, AStoredAnswerEndsTheWaitAndARefusedOneDoesNot) {
  ManualClock clock;
  AnswerSlots answers(clock);
  answers.AwaitFrom(0x05);
  auto held = answers.Hold();
  held.BeginWait();
  ASSERT_EQ(held.Store(Answer(1), 1), First);
  EXPECT_FALSE(answers.Waiting());
  EXPECT_EQ(answers.AwaitedAddress(), AnswerSlots::kAnyStation) << "any station may answer next";

  answers.AwaitFrom(0x05);
  held.BeginWait();
  ASSERT_EQ(held.Store(Answer(2), 1), Full);
  EXPECT_TRUE(answers.Waiting());
  EXPECT_EQ(answers.AwaitedAddress(), 0x05);
}

TEST(AnswerSlots, AWaitIsOverdueOnlyAfterMoreThanItsLimit) {
  ManualClock clock;
  AnswerSlots answers(clock);
  EXPECT_FALSE(answers.Hold().Overdue(30)) << "no wait runs";
  answers.Hold().BeginWait();
  clock.Advance(30);
  EXPECT_FALSE(answers.Hold().Overdue(30));
  clock.Advance(1);
  EXPECT_TRUE(answers.Hold().Overdue(30));
  EXPECT_TRUE(answers.Hold().EndWait());
  EXPECT_FALSE(answers.Hold().Overdue(30)) << "an ended wait is never overdue";
  EXPECT_FALSE(answers.Hold().EndWait());
}

TEST(AnswerSlots, ListeningInsteadRestartsTheLimitAndTellsOfTheWaitItReplaced) {
  ManualClock clock;
  AnswerSlots answers(clock);
  answers.Hold().BeginWait();
  clock.Advance(100);
  EXPECT_TRUE(answers.Hold().ListenInstead());
  EXPECT_EQ(answers.MsSinceSend(), 0);
  EXPECT_TRUE(answers.Waiting());
  answers.StopWaiting();
  EXPECT_FALSE(answers.Hold().ListenInstead());
}

TEST(AnswerSlots, AnswersComeFromTheAwaitedStationOrTheGeneralAddresses) {
  ManualClock clock;
  AnswerSlots answers(clock);
  answers.AwaitFrom(0x05);
  EXPECT_TRUE(answers.FromAwaitedStation(Answer(1, 0x05)));
  EXPECT_TRUE(answers.FromAwaitedStation(Answer(1, 0x30)));
  EXPECT_TRUE(answers.FromAwaitedStation(Answer(1, 0x01)));
  EXPECT_FALSE(answers.FromAwaitedStation(Answer(1, 0x06)));
}

// The sender holds the slots from its write until it has told of the frame; a port thread that finds
// the wait overdue meanwhile decides only afterwards, so its 500 never comes before the frame sent.
TEST(AnswerSlots, ATimeOutIsDecidedOnlyAfterTheWriteHasToldOfItsFrame) {
  ManualClock clock;
  AnswerSlots answers(clock);
  std::mutex orderLock;
  std::vector<std::string> order;
  const auto note = [&](const char *what) {
    std::lock_guard lock(orderLock);
    order.emplace_back(what);
  };
  std::atomic<bool> checking{false};
  std::thread portThread;
  {
    auto held = answers.Hold();
    held.BeginWait();
    clock.Advance(50); // the sending thread held off long past the answer's limit
    portThread = std::thread([&] {
      checking = true;
      if (answers.Hold().Overdue(30)) {
        note("time-out");
      }
    });
    while (!checking) {
      std::this_thread::yield();
    }
    std::this_thread::sleep_for(20ms); // give a check that does not wait every chance to overtake
    note("frame sent");
  }
  portThread.join();
  EXPECT_EQ(order, (std::vector<std::string>{"frame sent", "time-out"}));
}

} // namespace
} // namespace kvb
