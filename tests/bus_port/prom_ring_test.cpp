/*
 * Tests the ring of captured frame records and how the port fills it. A PromBuffer stores records
 * until it is full, then refuses new ones and keeps the oldest; a slot freed by reading takes the
 * next record, and the ring reads back in put order. PromBuffer::Make refuses a capacity that
 * cannot be allocated, which is also checked under an address-space limit in a child process. With
 * a ring attached to a connected master port, passed frames, including requests and frames with
 * checksum errors, are recorded. One KVB_EVENT_PROM_RECORD stays posted until
 * SetPromEventPosted(false) re-arms it, and a full ring with that flag clear posts
 * KVB_EVENT_PROM_FULL once.
 */
#include <sys/resource.h>

#include <cstdlib>
#include <limits>

#include "tests/bus_port/port_fixture.h"

namespace kvb::test {
namespace {

// The record's only data byte is its number, so the order of reads shows which records the ring
// kept.
FrameRecord Numbered(uint8_t n) {
  return Record({n}, 0x20, 0x01);
}

TEST(PromBuffer, CapacityOneHoldsOneRecord) {
  PromBuffer ring(1);
  EXPECT_EQ(ring.Put(Numbered(1)), PromBuffer::PutResult::Stored);
  EXPECT_EQ(ring.Put(Numbered(2)), PromBuffer::PutResult::Full);
  FrameRecord r;
  ASSERT_TRUE(ring.ReadNext(r));
  EXPECT_EQ(r.data[0], 1);
  EXPECT_FALSE(ring.ReadNext(r));
}

TEST(PromBuffer, FullRingKeepsTheOldestAndWrapsAfterReading) {
  PromBuffer ring(3);
  for (uint8_t n = 1; n <= 5; ++n) {
    ring.Put(Numbered(n));
  }
  // Puts 4 and 5 found the ring full, so only records 1, 2 and 3 are unread.
  EXPECT_EQ(ring.Unread(), 3);
  FrameRecord r;
  ASSERT_TRUE(ring.ReadNext(r));
  EXPECT_EQ(r.data[0], 1);
  EXPECT_EQ(ring.Put(Numbered(6)), PromBuffer::PutResult::Stored) << "the slot read is free again";
  std::vector<uint8_t> order;
  while (ring.ReadNext(r)) {
    order.push_back(r.data[0]);
  }
  // Record 6 went into the slot that record 1 left, yet reading goes on from 2, so the ring keeps
  // put order across the wrap.
  EXPECT_EQ(order, (std::vector<uint8_t>{2, 3, 6}));
}

#if !defined(SK_SANITIZER_BUILD)
// In a child process: 0 when a 1 GiB address-space limit refuses a ring of 2 GiB and grants a small one.
int RingsUnderAMemoryLimit() {
  const rlimit limit{1ul << 30, 1ul << 30};
  // The limit is set only inside the death-test child, so the test process itself keeps its
  // address space.
  setrlimit(RLIMIT_AS, &limit);
  return PromBuffer::Make(4'000'000) == nullptr && PromBuffer::Make(1000) != nullptr ? 0 : 1;
}
#endif

// A ring is made whole when capture starts, or not at all: a capacity beyond the machine's memory, or
// beyond the process's memory limit, is refused instead of failing later in the port thread.
TEST(PromBuffer, ACapacityThatCannotBeHadIsRefused) {
  const auto ring = PromBuffer::Make(5);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->Capacity(), 5);
  // The largest int32 capacity is refused when the ring is made, rather than failing later on use.
  EXPECT_EQ(PromBuffer::Make(std::numeric_limits<int32_t>::max()), nullptr);
#if !defined(SK_SANITIZER_BUILD)
  // The threadsafe style runs the child as a fresh run of the test binary, so the child has no
  // other threads when it lowers its limit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::_Exit ends the child with the function's result and runs no destructors; 0 means the
  // large ring was refused and the small one was granted.
  EXPECT_EXIT(std::_Exit(RingsUnderAMemoryLimit()), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(PromBuffer, DeleteEmptiesAndACapacityBelowOneMeansOne) {
  PromBuffer ring(0);
  // A capacity of 0 is raised to 1, so the ring can always hold one record.
  EXPECT_EQ(ring.Capacity(), 1);
  ring.Put(Numbered(1));
  // DeleteAll drops the unread record and frees its slot, which is why the next Put is stored.
  ring.DeleteAll();
  FrameRecord r;
  EXPECT_FALSE(ring.ReadNext(r));
  EXPECT_EQ(ring.Put(Numbered(2)), PromBuffer::PutResult::Stored);
}

class Capture : public PortFixture {
protected:
  void SetUp() override {
    PortFixture::SetUp();
    connect(KVB_BUS_MASTER);
    // Draining the events here keeps the events from connecting out of each test's expected list.
    events_();
  }
};

TEST_F(Capture, FiveFramesIntoThreeSlotsPostOneEventAndKeepTheFirstThree) {
  auto ring = std::make_shared<PromBuffer>(3);
  port->AttachPromBuffer(ring);
  for (uint8_t n = 1; n <= 5; ++n) {
    pass(LongFrame(0x20, 0x01, {n}));
  }
  // Only one record event for five frames: while it stays posted, frames 4 and 5 meet a full ring
  // and add no KVB_EVENT_PROM_FULL either.
  EXPECT_EQ(events_(), (std::vector<Event>{{KVB_EVENT_PROM_RECORD, 0}}));
  FrameRecord r;
  std::vector<uint8_t> got;
  while (ring->ReadNext(r)) {
    got.push_back(r.data[0]);
  }
  EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3}));
  // A read that finds the ring empty re-arms the event (what the read export does).
  port->SetPromEventPosted(false);
  pass(LongFrame(0x20, 0x01, {6}));
  // Once the flag is cleared, frame 6 goes into the emptied ring and posts the record event again.
  EXPECT_EQ(events_(), (std::vector<Event>{{KVB_EVENT_PROM_RECORD, 0}}));
}

TEST_F(Capture, RequestsPositionsAndFramesWithErrorsAreCapturedToo) {
  auto ring = std::make_shared<PromBuffer>(8);
  port->AttachPromBuffer(ring);
  pass({0x10, 0x14, 0x01, 0x16, 0x04});
  pass({0xA2, 0xB1});
  const auto e = events_();
  // The checksum-failed frame is recorded as well; its record event comes before the frame's own
  // error event.
  EXPECT_EQ(e, (std::vector<Event>{{KVB_EVENT_PROM_RECORD, 0}, Error(KVB_ERROR_FRAME_CHECKSUM)}));
  FrameRecord r;
  ASSERT_TRUE(ring->ReadNext(r));
  EXPECT_TRUE(r.errChecksum);
  ASSERT_TRUE(ring->ReadNext(r));
  EXPECT_EQ(r.kind, FrameKind::DesbRequest);
}

TEST_F(Capture, AFullRingWithTheFlagClearPostsFullOnce) {
  auto ring = std::make_shared<PromBuffer>(1);
  // Filling the ring before attaching it means the first frame finds it full while the record flag
  // is clear; the second frame posts nothing more.
  ring->Put(Numbered(1));
  port->AttachPromBuffer(ring);
  pass(ShortFrame(0x20, 0x01));
  pass(ShortFrame(0x21, 0x01));
  EXPECT_EQ(events_(), (std::vector<Event>{{KVB_EVENT_PROM_FULL, 0}}));
}

TEST_F(Capture, DetachedRingCapturesNothingMore) {
  auto ring = std::make_shared<PromBuffer>(4);
  port->AttachPromBuffer(ring);
  // Attaching nullptr detaches the ring, so later frames neither fill it nor post events.
  port->AttachPromBuffer(nullptr);
  EXPECT_EQ(port->AttachedPromBuffer(), nullptr);
  pass(ShortFrame(0x20, 0x01));
  EXPECT_EQ(ring->Unread(), 0);
  EXPECT_TRUE(events_().empty());
}

} // namespace
} // namespace kvb::test
