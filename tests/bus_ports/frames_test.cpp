// Frames through the exports: length limits, the hand-out of answers and captured records, and their
// buffer edges.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "tests/bus_ports/bus_fakes.h"

namespace kvb::test {
namespace {

// Message number passed to both StartEventHandling and ConnectEvent; no test in this file compares
// the events posted with it.
constexpr uint32_t kMessage = 0x8003;

// Two serial ports are listed, so start-up gives COM1 id 0 and COM2 id 1; SetUp then connects id
// 0, so every test here works on an open connection to the COM1 fake.
class Connected : public ::testing::Test {
protected:
  // The ports must be set before StartEventHandling, which builds the list from the scan;
  // ConnectEvent answers with the id it connected, 0 here.
  void SetUp() override {
    world->setPorts({{"COM1", KVB_PORT_SERIAL}, {"COM2", KVB_PORT_SERIAL}});
    library = std::make_unique<BusLibrary>(FakeParts(world));
    ASSERT_EQ(library->StartEventHandling(events.handle(), kMessage), 0);
    ASSERT_EQ(library->ConnectEvent(0, events.handle(), kMessage), 0);
  }
  // The COM1 fake is the device behind id 0, so its sent, answers and captured queues are what the
  // library reads and writes for port 0.
  World::Port &port() { return world->port("COM1"); }

  // Shared with FakeParts, so the test and the library see the same fake ports and counters.
  std::shared_ptr<World> world = std::make_shared<World>();
  RecordingTarget events;
  std::unique_ptr<BusLibrary> library;
};

// Kind 2 takes 0 to 247 bytes and refuses 248 with -402 before anything reaches the port; kind 1
// refuses 300 but takes 0, and kind 5 passes 3 bytes through.
TEST_F(Connected, SendFrameChecksTheDataLength) {
  const std::vector<uint8_t> data(300, 0xA5);
  struct Case {
    int32_t kind;
    int32_t len;
    int expected;
  };
  for (const Case c : {Case{2, -1, -402}, Case{2, 0, 0}, Case{2, 247, 0}, Case{2, 248, -402},
                       Case{1, 300, -402}, Case{1, 0, 0}, Case{5, 3, 0}}) {
    // Cleared each round so the size checks count only this case's frame.
    port().sent.clear();
    EXPECT_EQ(library->sendFrame(0, c.kind, 0x20, 0x05, c.len, data.data()), c.expected)
        << "kind " << c.kind << " len " << c.len;
    // An accepted frame reaches the port once; tuple element 0 is the kind and element 3 holds the
    // data, whose size must equal len.
    if (c.expected == 0) {
      ASSERT_EQ(port().sent.size(), 1u);
      EXPECT_EQ(std::get<0>(port().sent[0]), c.kind);
      EXPECT_EQ(std::get<3>(port().sent[0]).size(), static_cast<size_t>(c.len));
    } else {
      EXPECT_TRUE(port().sent.empty()) << "a refused frame reaches no port";
    }
  }
}

// Only the low byte of each value reaches the port: 0x1FF gives 0xFF and 0x305 gives 0x05.
TEST_F(Connected, SendFrameTakesTheLowBytesAndPassesThePortsResult) {
  EXPECT_EQ(library->sendFrame(0, 1, 0x1FF, 0x305, 0, nullptr), 0);
  ASSERT_EQ(port().sent.size(), 1u);
  EXPECT_EQ(std::get<1>(port().sent[0]), 0xFF);
  EXPECT_EQ(std::get<2>(port().sent[0]), 0x05);

  // Whatever the port's send returns, the export returns unchanged.
  for (const int result : {KVB_ERR_QUEUE_FULL, KVB_ERR_WRITE}) {
    port().sendResult = result;
    EXPECT_EQ(library->sendFrame(0, 1, 0x20, 0x05, 0, nullptr), result);
  }
  // A non-zero length with null data is refused as an argument error; the same null data with
  // length 0 was accepted above.
  EXPECT_EQ(library->sendFrame(0, 2, 0x20, 0x05, 3, nullptr), KVB_ERR_ARGUMENT) << "data missing";
}

// A send may wait in the port (a write, a slow device): the port list is not held meanwhile, and a
// connection ended meanwhile lives until the send is done with it.
TEST_F(Connected, ASendInThePortHoldsUpNoOtherExport) {
  std::future<int> disconnect;
  bool doneDuringSend = false;
  int freedDuringSend = -1;
  // The hook runs inside the port's send and starts Disconnect on another thread. If the send held
  // the port list, Disconnect would block until the send returned, the ten-second wait would time
  // out and doneDuringSend would stay false.
  port().duringSend = [&] {
    disconnect = std::async(std::launch::async, [&] { return library->Disconnect(0); });
    // Generous: it waits only when the send holds the port list.
    doneDuringSend = disconnect.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The fake's counters are read across threads, so they are read under world->lock.
    std::lock_guard guard(world->lock);
    freedDuringSend = port().freed;
  };
  EXPECT_EQ(library->sendFrame(0, KVB_FRAME_SHORT, 0x20, 0x05, 0, nullptr), 0);
  EXPECT_EQ(disconnect.get(), 0);
  EXPECT_TRUE(doneDuringSend) << "the disconnect waited for the send";
  // The disconnect finished while the port was still sending, yet freed stays 0: the port object
  // lives on until the send is done, and only then is freed counted once.
  EXPECT_EQ(freedDuringSend, 0) << "freed under the send";
  std::lock_guard guard(world->lock);
  EXPECT_EQ(port().freed, 1);
  EXPECT_EQ(port().sent.size(), 1u);
}

// Answers leave the queue in the order they were pushed; once it is empty, GetFrame returns
// KVB_ERR_NO_DATA.
TEST_F(Connected, GetFrameHandsOutAnswersOldestFirst) {
  port().answers.push_back({KVB_FRAME_LONG, 0x21, 0x05, {0x01, 0x02, 0xFF}});
  port().answers.push_back({KVB_FRAME_SHORT, 0x30, 0x06, {}});
  uint8_t cmd = 0, addr = 0, buf[550];
  int32_t len = -1;
  EXPECT_EQ(library->GetFrame(0, &cmd, &addr, sizeof buf, buf, &len), KVB_FRAME_LONG);
  EXPECT_EQ(cmd, 0x21);
  EXPECT_EQ(addr, 0x05);
  ASSERT_EQ(len, 3);
  EXPECT_EQ(buf[2], 0xFF);
  EXPECT_EQ(library->GetFrame(0, &cmd, &addr, sizeof buf, buf, &len), KVB_FRAME_SHORT);
  EXPECT_EQ(cmd, 0x30);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(library->GetFrame(0, &cmd, &addr, sizeof buf, buf, &len), KVB_ERR_NO_DATA);
}

// The sentinel values show that an acknowledge returns only its kind and writes none of cmd, addr,
// buf or len.
TEST_F(Connected, GetFrameOnAnAcknowledgeLeavesTheOutputsAlone) {
  port().answers.push_back({KVB_FRAME_ACK, 0, 0, {}});
  uint8_t cmd = 0x77, addr = 0x88, buf[4] = {9, 9, 9, 9};
  int32_t len = 1234;
  EXPECT_EQ(library->GetFrame(0, &cmd, &addr, sizeof buf, buf, &len), KVB_FRAME_ACK);
  EXPECT_EQ(cmd, 0x77);
  EXPECT_EQ(addr, 0x88);
  EXPECT_EQ(buf[0], 9);
  EXPECT_EQ(len, 1234);
}

// A 10-byte answer is refused for sizes 9, 0 and -5 and for a null buffer; len stays -1 and the
// answer stays queued, so the call with exactly 10 bytes still gets it.
TEST_F(Connected, AnAnswerTooLargeForTheBufferStaysForTheNextCall) {
  port().answers.push_back({KVB_FRAME_LONG, 0x21, 0x05, std::vector<uint8_t>(10, 0x42)});
  uint8_t cmd = 0, addr = 0, buf[10];
  int32_t len = -1;
  for (const int32_t small : {9, 0, -5}) {
    EXPECT_EQ(library->GetFrame(0, &cmd, &addr, small, buf, &len), KVB_ERR_BUFFER_TOO_SMALL) << small;
    EXPECT_EQ(len, -1);
  }
  EXPECT_EQ(library->GetFrame(0, &cmd, &addr, 10, nullptr, &len), KVB_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(library->GetFrame(0, &cmd, &addr, 10, buf, &len), KVB_FRAME_LONG);
  EXPECT_EQ(len, 10);
}

// Each missing output is refused before the answer is taken, so the queue still holds its one
// entry.
TEST_F(Connected, GetFrameRefusesMissingOutputs) {
  port().answers.push_back({KVB_FRAME_SHORT, 0x21, 0x05, {}});
  uint8_t byte = 0, buf[4];
  int32_t len = 0;
  EXPECT_EQ(library->GetFrame(0, nullptr, &byte, 4, buf, &len), KVB_ERR_ARGUMENT);
  EXPECT_EQ(library->GetFrame(0, &byte, nullptr, 4, buf, &len), KVB_ERR_ARGUMENT);
  EXPECT_EQ(library->GetFrame(0, &byte, &byte, 4, buf, nullptr), KVB_ERR_ARGUMENT);
  EXPECT_EQ(port().answers.size(), 1u) << "the answer still waits";
}

TEST_F(Connected, PromiscuousModeLivesWithTheConnection) {
  // A ring of zero records is refused; a second start on a running ring returns true and leaves
  // the captured record in place.
  EXPECT_FALSE(library->StartPromisciousMode(0, 0)) << "a ring needs at least one record";
  ASSERT_TRUE(library->StartPromisciousMode(0, 4));
  port().captured.push_back({KVB_FRAME_DESB_POS, 0x11, 0x22, {1, 2, 3}});
  EXPECT_TRUE(library->StartPromisciousMode(0, 9)) << "a second start keeps the ring";
  ASSERT_EQ(port().captured.size(), 1u);

  uint8_t cmd = 0, addr = 0, buf[3];
  int32_t len = 0;
  // A buffer one byte short is refused and the record stays, so the next read with 3 bytes gets it
  // whole.
  EXPECT_EQ(library->ReadNextPromisciousModeRecord(0, &cmd, &addr, 2, buf, &len), KVB_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(library->ReadNextPromisciousModeRecord(0, &cmd, &addr, 3, buf, &len), KVB_FRAME_DESB_POS);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(library->ReadNextPromisciousModeRecord(0, &cmd, &addr, 3, buf, &len), KVB_ERR_NO_DATA);

  // The record pushed here is dropped by DeletePromisciousModeRecords, so the read that follows
  // finds no data.
  port().captured.push_back({KVB_FRAME_SHORT, 0x11, 0x22, {}});
  EXPECT_TRUE(library->DeletePromisciousModeRecords(0));
  EXPECT_EQ(library->ReadNextPromisciousModeRecord(0, &cmd, &addr, 3, buf, &len), KVB_ERR_NO_DATA);

  // After a stop the ring is gone: reads return KVB_ERR_NO_PROM_BUFFER and delete returns false.
  EXPECT_TRUE(library->StopPromisciousMode(0));
  EXPECT_EQ(library->ReadNextPromisciousModeRecord(0, &cmd, &addr, 3, buf, &len), KVB_ERR_NO_PROM_BUFFER);
  EXPECT_FALSE(library->DeletePromisciousModeRecords(0));

  // Disconnect ends the ring as well, and a start on the now free entry fails.
  ASSERT_TRUE(library->StartPromisciousMode(0, 4));
  ASSERT_EQ(library->Disconnect(0), 0);
  EXPECT_EQ(library->ReadNextPromisciousModeRecord(0, &cmd, &addr, 3, buf, &len), KVB_ERR_NO_PROM_BUFFER);
  EXPECT_FALSE(library->StartPromisciousMode(0, 4)) << "a free entry has no ring";
}

} // namespace
} // namespace kvb::test
