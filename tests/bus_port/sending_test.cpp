#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>

#include "tests/bus_port/port_fixture.h"
#include "tests/common/test_support.h"

namespace kvb::test {
namespace {

class MasterBus : public PortFixture {
protected:
  void SetUp() override {
    PortFixture::SetUp();
    connect(KVB_BUS_MASTER);
    events_();
  }
};

// The password request's data never reaches the trace log, sent or received; other frames do.
TEST_F(PortFixture, PasswordBytesNeverReachTheTraceLog) {
  auto log = std::make_shared<TraceLog>(6, [] { return std::chrono::system_clock::time_point{}; });
  SetLibraryTraceLog(log);
  connect(KVB_BUS_MASTER);
  const FrameRecord password = Record({0x31, 0x32, 0x33, 0x34}, kPasswordCommand, 0x01);
  ASSERT_EQ(port->sendFrame(password), 0);
  EXPECT_EQ(written(), Bytes(password.raw, password.raw + password.rawLength)) << "still sent as it is";
  pass(LongFrame(kPasswordCommand, 0x01, {0x35, 0x36, 0x37, 0x38})); // another master's request
  FrameRecord answer;
  port->getLastDataFrame(answer);
  const FrameRecord other = Record({0x27, 0x09}, 0x12, 0x01);
  ASSERT_EQ(port->sendFrame(other), 0);
  written();
  port.reset();
  SetLibraryTraceLog(nullptr);
  log->Close();

  std::string traced;
  for (const auto &entry : std::filesystem::directory_iterator(".")) {
    if (entry.path().filename().string().rfind("KVB_VOV2_", 0) == 0) {
      traced += sk::test::ReadFileBytes(entry.path());
    }
  }
  ASSERT_FALSE(traced.empty());
  EXPECT_EQ(traced.find("31323334"), std::string::npos) << traced;
  EXPECT_EQ(traced.find("35363738"), std::string::npos) << traced;
  EXPECT_NE(traced.find("Passwort, nicht protokolliert"), std::string::npos) << traced;
  EXPECT_NE(traced.find("2709"), std::string::npos) << "other frames are traced in full\n" << traced;
}

// Every trace file written so far, removed after reading.
std::string TakeTrace() {
  std::string traced;
  for (const auto &entry : std::filesystem::directory_iterator(".")) {
    if (entry.path().filename().string().rfind("KVB_VOV2_", 0) == 0) {
      traced += sk::test::ReadFileBytes(entry.path());
      std::filesystem::remove(entry.path());
    }
  }
  return traced;
}

// Escaped password requests whose length byte (data + 2) is itself stuffed: 0x03, 0x0C, 0x30, 0xC0,
// 0xE5. Neither the synchronisation trace (level 4) nor the received bytes nor the frame show the data.
TEST_F(PortFixture, StuffedLengthBytesDoNotUncoverAPassword) {
  for (const int length : {1, 10, 46, 190, 227}) {
    SCOPED_TRACE(length);
    auto log = std::make_shared<TraceLog>(6, [] { return std::chrono::system_clock::time_point{}; });
    SetLibraryTraceLog(log);
    connect(KVB_BUS_SLAVE); // not yet synchronised: the first pass traces the whole buffer
    const Bytes secret(static_cast<size_t>(length), 0x7B);
    FrameRecord request(true);
    ASSERT_TRUE(request.BuildLong(kPasswordCommand, 0x30, secret.data(), length));
    Bytes bytes = kToken;
    bytes.insert(bytes.end(), request.raw, request.raw + request.rawLength);
    passAll(bytes);
    pass(kToken); // the held bytes are parsed
    port.reset();
    SetLibraryTraceLog(nullptr);
    log->Close();

    const std::string traced = TakeTrace();
    EXPECT_NE(traced.find("Empfangsdaten Syn Buserkennung I erfolgt"), std::string::npos) << traced;
    EXPECT_NE(traced.find("Frame Empfangen Typ Longframe"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("7B"), std::string::npos) << traced;
  }
}

// What a holder of the port's send lock traces reaches the trace's queue only once the lock is let
// go: each time a line is queued, another thread takes the lock at once. Sent by the caller, and by
// the port thread when the answer's time is up.
TEST_F(PortFixture, TraceLinesAreQueuedWithTheSendLockLetGo) {
  auto log = std::make_shared<TraceLog>(6, [] { return std::chrono::system_clock::time_point{}; });
  SetLibraryTraceLog(log);
  connect(KVB_BUS_MASTER);
  std::atomic<bool> inHook{false};
  std::atomic<int> checked{0};
  std::future<bool> stuck; // the other thread that waited: no more checks, it ends at the test's end
  log->SetQueueHook([&] {
    if (inHook.exchange(true)) {
      return; // the other thread's own lines
    }
    auto other = std::async(std::launch::async, [&] {
      FrameRecord none;
      return port->getLastDataFrame(none);
    });
    // Generous: it waits only when the lock is held while the line is queued.
    if (other.wait_for(10s) != std::future_status::ready) {
      stuck = std::move(other);
      return;
    }
    EXPECT_FALSE(other.get()) << "no answer came";
    ++checked;
    inHook = false;
  });
  const FrameRecord first = Record({0x01}, 0x14, 0x05);
  const FrameRecord second = Record({0x02}, 0x15, 0x05);
  ASSERT_EQ(port->sendFrame(first), 0);
  EXPECT_EQ(written(), Bytes(first.raw, first.raw + first.rawLength));
  ASSERT_EQ(port->sendFrame(second), 0);
  after(31);
  EXPECT_EQ(written(), Bytes(second.raw, second.raw + second.rawLength)) << "sent at the time-out";
  EXPECT_FALSE(stuck.valid()) << "a line was queued under the send lock";
  if (stuck.valid()) {
    stuck.wait();
  }
  log->SetQueueHook(nullptr);
  port.reset();
  SetLibraryTraceLog(nullptr);
  log->Close();

  EXPECT_GE(checked.load(), 4);
  const std::string traced = TakeTrace();
  size_t sent = 0;
  for (size_t at = traced.find("sendData - gesendet"); at != std::string::npos;
       at = traced.find("sendData - gesendet", at + 1)) {
    ++sent;
  }
  EXPECT_EQ(sent, 2u) << traced;
}

TEST_F(MasterBus, IdleWritesAtOnceThenStoresWhileWaitingThenRefuses) {
  const FrameRecord first = Record({0x27, 0x09}, 0x14, 0x01);
  EXPECT_EQ(port->sendFrame(first), 0);
  EXPECT_EQ(written(), Bytes(first.raw, first.raw + first.rawLength));
  EXPECT_EQ(events_(), (std::vector<Event>{kFrameSent, FreeToSend(0)}));

  EXPECT_EQ(port->sendFrame(Record({0x01})), 0) << "stored while the answer is awaited";
  EXPECT_EQ(port->sendFrame(Record({0x02})), KVB_ERR_QUEUE_FULL);
  EXPECT_TRUE(writtenNow().empty());
  EXPECT_TRUE(events_().empty()) << "a stored frame posts nothing";
}

TEST_F(MasterBus, UnreadAnswerHoldsTheNextFrameUntilTheAnswerIsFetched) {
  ASSERT_EQ(port->sendFrame(Record({0x01}, 0x14, 0x05)), 0);
  written();
  pass(ShortFrame(0x20, 0x05));
  events_();

  const FrameRecord next = Record({0x02}, 0x15, 0x05);
  EXPECT_EQ(port->sendFrame(next), 0);
  EXPECT_TRUE(writtenNow().empty());

  FrameRecord answer;
  ASSERT_TRUE(port->getLastDataFrame(answer));
  EXPECT_EQ(answer.cmd, 0x20);
  EXPECT_EQ(written(), Bytes(next.raw, next.raw + next.rawLength));
  EXPECT_EQ(events_(), (std::vector<Event>{kFrameSent, FreeToSend(1)}));
}

// A frame that is arriving (a late answer nobody waits for any more) is never talked over: the frame
// handed in meanwhile waits in the slot until the line is quiet, whether the arriving bytes still wait
// in the driver or the port thread holds them already, and goes out once they formed a frame or were
// dropped as a broken one.
TEST_F(PortFixture, AMasterFrameHandedInWhileAFrameIsArrivingWaitsUntilTheLineIsQuiet) {
  const Bytes late = LongFrame(0x14, 0x01, {0x01, 0x00, 0x33});
  const Bytes begun(late.begin(), late.begin() + 4);
  const Bytes rest(late.begin() + 4, late.end());
  struct Case {
    const char *name;
    bool readByThePort; // the begun bytes were read by a pass before the frame is handed in
    Bytes then;         // what completes it
  };
  const Case cases[] = {{"in the driver", false, rest}, {"held", true, rest}, {"broken off", true, {}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    port.reset();
    connect(KVB_BUS_MASTER);
    events_();
    ASSERT_EQ(pty.Write(begun), 0);
    ASSERT_TRUE(pty.WaitSlaveReadable(2s));
    if (c.readByThePort) {
      port->RunPass();
    }
    const FrameRecord next = Record({0x02}, 0x15, 0x01);
    ASSERT_EQ(port->sendFrame(next), 0);
    EXPECT_TRUE(writtenNow().empty()) << "started over the arriving frame";
    EXPECT_TRUE(events_().empty());
    if (c.then.empty()) {
      after(6); // the pause rule drops what never became a frame
    } else {
      pass(c.then);
    }
    after(1);
    EXPECT_EQ(written(), Bytes(next.raw, next.raw + next.rawLength));
    const auto e = events_();
    EXPECT_EQ(std::count(e.begin(), e.end(), kFrameSent), 1);
  }
}

TEST_F(MasterBus, FailedDirectWriteGives2AndNoFreeToSend) {
  ASSERT_EQ(pty.StopSlaveOutput(true), 0);
  EXPECT_EQ(port->sendFrame(Record({0x01})), KVB_ERR_WRITE);
  EXPECT_TRUE(events_().empty());
  EXPECT_EQ(port->sendFrame(Record({0x01})), KVB_ERR_WRITE) << "the slot stays empty";
}

TEST_F(MasterBus, ARefusedRecordIsNotSent) {
  FrameRecord refused(true);
  ASSERT_FALSE(refused.BuildLong(0x14, 0x01, Bytes(200, 0x30).data(), 200));
  EXPECT_EQ(port->sendFrame(refused), KVB_ERR_DATA_TOO_LONG);
  EXPECT_TRUE(writtenNow().empty());
}

TEST_F(SlaveBus, EveryFrameWaitsForTheHandOverEvenWhenIdle) {
  EXPECT_EQ(port->sendFrame(Record({0x01})), 0);
  EXPECT_EQ(port->sendFrame(Record({0x02})), KVB_ERR_QUEUE_FULL);
  EXPECT_TRUE(writtenNow().empty());
  EXPECT_TRUE(events_().empty());
}

TEST_F(SlaveBus, AnswersAreHandedOutOldestFirst) {
  sendViaToken(0x05);
  pass(ShortFrame(0x21, 0x05));
  sendViaToken(0x05);
  pass(ShortFrame(0x22, 0x05));
  FrameRecord r;
  ASSERT_TRUE(port->getLastDataFrame(r));
  EXPECT_EQ(r.cmd, 0x21);
  ASSERT_TRUE(port->getLastDataFrame(r));
  EXPECT_EQ(r.cmd, 0x22);
  EXPECT_FALSE(port->getLastDataFrame(r)) << "KVB_getFrame turns this into -450";
  EXPECT_FALSE(r.valid);
}

TEST(FreeToSendNumber, PortsShareOneCounterAndAConnectRestartsIt) {
  sk::serial::PtyPair a, b, c;
  ASSERT_EQ(a.Open(), 0);
  ASSERT_EQ(b.Open(), 0);
  ASSERT_EQ(c.Open(), 0);
  sk::test::QueueEventTarget events;
  ManualClock clock;
  ReadWriteThread first(events.Handle(), kMessage, a.SlavePath(), KVB_BUS_MASTER, 1, false, clock);
  ReadWriteThread second(events.Handle(), kMessage, b.SlavePath(), KVB_BUS_MASTER, 2, false, clock);
  while (events.TryNext()) {
  }
  ASSERT_EQ(first.sendFrame(Record({1})), 0);
  ASSERT_EQ(second.sendFrame(Record({2})), 0);
  std::vector<uint32_t> numbers;
  while (auto m = events.TryNext()) {
    if (m->wParam == KVB_EVENT_FREE_TO_SEND) {
      numbers.push_back(m->lParam >> 16);
    }
  }
  EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 1}));
  ReadWriteThread third(events.Handle(), kMessage, c.SlavePath(), KVB_BUS_SLAVE, 3, false, clock);
  EXPECT_EQ(freeToSendNumber.load(), 0);
}

} // namespace
} // namespace kvb::test

namespace kvb::test {
namespace {

// The thread that writes a frame is held off right after the write (50 ms of the port's clock pass
// while it waits) and no answer comes. Whatever the threads' timing, the program must see the frame
// sent before its time-out, and the time-out exactly once.
class HeldOffSender : public PortFixture, public ::testing::WithParamInterface<int32_t> {};

TEST_P(HeldOffSender, FrameSentReachesTheProgramBeforeTheAnswerTimeOut) {
  const bool slaveBus = GetParam() == KVB_BUS_SLAVE;
  connect(GetParam());
  if (slaveBus) {
    pass(kToken); // synchronises; the token stays for the next pass
    pass({0x06});
  }
  std::atomic<bool> holdOff{true};
  port->SetAfterWriteHook([&] {
    if (holdOff.exchange(false)) {
      clock.Advance(50);
      std::this_thread::sleep_for(150ms); // the port thread runs meanwhile
    }
  });
  port->SetMaxReadWaitMs(2);
  port->Resume();
  events_();
  ASSERT_EQ(port->sendFrame(Record({0x01}, 0x14, 0x01)), 0);
  std::vector<Event> seen;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::count(seen.begin(), seen.end(), Error(KVB_ERROR_ANSWER_TIMEOUT)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    if (slaveBus && std::find(seen.begin(), seen.end(), kFrameSent) == seen.end()) {
      ASSERT_EQ(pty.Write(kToken), 0); // the port thread writes at a hand-over
    }
    if (const auto m = events.WaitNext(100ms)) {
      seen.push_back({m->wParam, static_cast<uint16_t>(m->lParam >> 16)});
    }
    clock.Advance(1); // the answer's time limit passes on the port's clock only
  }
  std::this_thread::sleep_for(50ms);
  for (const Event &e : events_()) {
    seen.push_back(e);
  }
  const auto sent = std::find(seen.begin(), seen.end(), kFrameSent);
  const auto timedOut = std::find(seen.begin(), seen.end(), Error(KVB_ERROR_ANSWER_TIMEOUT));
  ASSERT_NE(sent, seen.end()) << ::testing::PrintToString(seen);
  ASSERT_NE(timedOut, seen.end());
  EXPECT_LT(sent, timedOut) << "FRAME_SENT after the time-out of its own frame";
  EXPECT_EQ(std::count(seen.begin(), seen.end(), Error(KVB_ERROR_ANSWER_TIMEOUT)), 1);
  port->ShutDown();
}

INSTANTIATE_TEST_SUITE_P(BothBusKinds, HeldOffSender, ::testing::Values(KVB_BUS_MASTER, KVB_BUS_SLAVE));

} // namespace
} // namespace kvb::test
