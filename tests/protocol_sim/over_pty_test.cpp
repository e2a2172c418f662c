// Every controller request through the real bus library on a slave bus that the simulator plays on a
// pseudo-terminal, answered by the simulated controller: the wire bytes, the replies and the retries.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvb_vov2.h"
#include "platform/events/queue_message_loop.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/ctr_requests.h"
#include "protocol/kvb_bus_api.h"
#include "protocol/list_transfer.h"
#include "protocol/para_list.h"
#include "protocol/send_slot.h"
#include "sim/bus/sim_bus.h"
#include "sim/controller/sim_controller.h"
#include "sim/controller/sim_timeswitch.h"
#include "sim/controller/sim_timeswitch_responder.h"
#include "state/main_state.h"
#include "tests/common/test_support.h"

namespace {

using namespace std::chrono_literals;

// The library's frames to the controller, as wire bytes, in order.
std::vector<std::vector<uint8_t>> RequestsOnTheWire(const sim::FrameRecorder &recorder) {
  std::vector<std::vector<uint8_t>> frames;
  for (const auto &frame : recorder.Frames()) {
    if (frame.direction == sim::Direction::FromLibrary && frame.role == sim::FrameRole::Request) {
      frames.push_back(frame.bytes);
    }
  }
  return frames;
}

// The line may lose an answer now and then (a loaded machine delays the library's port thread); the
// requests without a retry of their own are tried again, as their callers in the program do on the next
// poll. Retries only repeat frames, so the order of first sends stays what it was.
template <typename Request> int32_t Succeeds(Request request) {
  int32_t result = 0;
  for (int attempt = 0; attempt < 3 && result != 1; ++attempt) {
    result = request();
  }
  return result;
}

// Whether the expected frames were sent in this order; retried frames may stand between them.
bool SentInOrder(const std::vector<std::vector<uint8_t>> &wire,
                 const std::vector<std::vector<uint8_t>> &expected) {
  size_t next = 0;
  for (const auto &frame : wire) {
    if (next < expected.size() && frame == expected[next]) {
      ++next;
    }
  }
  return next == expected.size();
}

// The longest time the line was live between two requests of the library: each frame of the simulator
// in between counts as the time since the frame or request before it, but at most three token periods,
// so that a loaded machine that holds up the simulator's own thread (no token, no answer) is not taken
// for the library's wait.
std::chrono::nanoseconds LongestLiveGap(const std::vector<sim::RecordedFrame> &frames,
                                        std::chrono::nanoseconds period) {
  std::chrono::nanoseconds longest{0};
  std::chrono::nanoseconds live{0};
  std::optional<sim::BusClock::time_point> last;
  for (const auto &frame : frames) {
    if (frame.direction == sim::Direction::FromLibrary && frame.role == sim::FrameRole::Request) {
      longest = std::max(longest, live);
      live = std::chrono::nanoseconds{0};
      last = frame.firstByte;
    } else if (frame.direction == sim::Direction::ToLibrary && last) {
      live += std::min<std::chrono::nanoseconds>(frame.firstByte - *last, 3 * period);
      last = frame.firstByte;
    }
  }
  return longest;
}

template <typename Predicate> bool WaitUntil(Predicate done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The controller and its time switch behind the line; each test gets fresh ones on the same line.
class ControllerSlot final : public sim::Responder {
public:
  void Use(std::shared_ptr<sim::SimController> controller, std::shared_ptr<sim::SimTimeSwitch> timeSwitch) {
    std::lock_guard lock(mMutex);
    mFront = controller && timeSwitch ? std::make_shared<Front>(std::move(controller), std::move(timeSwitch))
                                      : nullptr;
  }
  std::optional<sim::SimFrame> Answer(const sim::SimFrame &request) override {
    std::shared_ptr<Front> front;
    {
      std::lock_guard lock(mMutex);
      front = mFront;
    }
    return front ? front->responder.Answer(request) : std::nullopt;
  }

private:
  struct Front {
    Front(std::shared_ptr<sim::SimController> c, std::shared_ptr<sim::SimTimeSwitch> t)
        : controller(std::move(c)), timeSwitch(std::move(t)) {}
    std::shared_ptr<sim::SimController> controller;
    std::shared_ptr<sim::SimTimeSwitch> timeSwitch;
    sim::TimeSwitchResponder responder{*controller, *timeSwitch};
  };
  std::mutex mMutex;
  std::shared_ptr<Front> mFront;
};

// One simulated line for the suite, connected afresh for each test: opening a port is the library's
// business, tested there, but what the connection sets up belongs to the test (each starts from a fresh
// process's state).
class OverPty : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    slot = std::make_shared<ControllerSlot>();
    sim::SimBusConfig config;
    config.variant = sim::BusVariant::Slave;
    config.period = 10ms;
    config.wholeFrames = true; // these tests are about requests and replies, not the byte timing
    bus = new sim::SimBus(config, slot);
    if (bus->Start() != 0) {
      return;
    }
    portsIni = "[PORTS]\nCOM200=" + bus->SlavePath() + "\n";
    sk::test::WriteFileBytes("KVB_PORTS.ini", portsIni);
    loop = new sk::events::QueueMessageLoop();
    message = loop->RegisterMessageCallback(
        "ALLEVENTS", [](uint32_t code, uint32_t parameter) { KVBConnectEventFunction(code, parameter); });
    loopThread = new std::thread([] { loop->Run(); });
    // Without a plug watch (no udev here) the ports are still listed, which is all this needs.
    (void)KVB_startEventHandling(loop->Handle(), message);
    port = KVB_getInterfaceIdByName("COM200");
  }

  static void TearDownTestSuite() {
    EXPECT_EQ(KVB_startEventHandling(nullptr, 0), 0);
    if (loop != nullptr) {
      loop->Quit(0);
      loopThread->join();
      delete loopThread;
      delete loop;
    }
    if (bus != nullptr) {
      bus->Stop();
      delete bus;
    }
  }

  void SetUp() override {
    Main().gui = 0;
    Link().SetBus(&KvbExportsApi());
    SetEventTimeout(1500);
    ASSERT_GE(port, 0) << "the simulated line is not offered";
    // A connect reads the port list afresh, from the test's own folder.
    sk::test::WriteFileBytes("KVB_PORTS.ini", portsIni);
    ASSERT_EQ(KVB_connectEvent(port, loop->Handle(), message), 0);
    connected = true;
    ASSERT_TRUE(
        WaitUntil([] { return Main().subscribed.load() == 1 && KVB_getBusType(port) == KVB_BUS_SLAVE; }, 10s))
        << "the simulated line was not connected";
    Main().quiet = 0;
    ClearParaList();
    SetBusPrtlState(-1, 0);
    slot->Use(controller, timeSwitch);
    ASSERT_EQ(Succeeds(EnterPara), 1);
    bus->Recorder().Clear();
  }

  void TearDown() override {
    slot->Use(nullptr, nullptr);
    if (connected) {
      (void)DisconnectBus(port); // the test ends either way
    }
    if (HasFailure() && bus != nullptr) {
      // What went over the line tells a lost reply from a wrong one.
      std::ostringstream wire;
      bus->Recorder().Write(wire, bus->StartTime());
      std::cerr << "The line since the test began:\n" << wire.str();
    }
  }

  static inline std::shared_ptr<ControllerSlot> slot;
  static inline sim::SimBus *bus = nullptr;
  static inline sk::events::QueueMessageLoop *loop = nullptr;
  static inline std::thread *loopThread = nullptr;
  static inline int32_t port = -1;
  static inline uint32_t message = 0;
  static inline std::string portsIni;
  bool connected = false;
  std::shared_ptr<sim::SimController> controller = std::make_shared<sim::SimController>();
  std::shared_ptr<sim::SimTimeSwitch> timeSwitch = std::make_shared<sim::SimTimeSwitch>();
};

TEST_F(OverPty, RequestsGoOutAsTheirExactFrames) {
  controller->SetPasswordLevel(1);
  EXPECT_EQ(Succeeds([] { return SetPassword("3333"); }), 1);
  EXPECT_EQ(Succeeds([] { return GetParaLevel(); }), 1);
  EXPECT_STREQ(Link().Data().paralevel, "3");
  EXPECT_EQ(Succeeds([] { return LeavePara(); }), 1);
  const std::vector<std::vector<uint8_t>> expected = {
      {0x10, 0x03, 0x01, 0x04, 0x04},                                           // enter parametrisation
      {0x02, 0x06, 0x06, 0x02, 0x15, 0x01, 0x33, 0x33, 0x33, 0x33, 0xE2, 0x04}, // password "3333"
      {0x10, 0x03, 0x01, 0x04, 0x04},
      {0x10, 0x16, 0x01, 0x17, 0x04}, // password level
      {0x10, 0x04, 0x01, 0x05, 0x04}, // leave parametrisation
  };
  EXPECT_TRUE(SentInOrder(RequestsOnTheWire(bus->Recorder()), expected));
}

TEST_F(OverPty, DataRequestsFillTheStores) {
  controller->SetVersion("KD8 V2.01");
  EXPECT_EQ(Succeeds([] { return GetSwVersion(); }), 1);
  EXPECT_STREQ(Link().Data().info_version_ctr, "KD8 V2.01");
  EXPECT_EQ(Succeeds([] { return GetInputs(); }), 1);
  EXPECT_EQ(Link().Data().GetInputsStateBuffer()[0], controller->Inputs()[0]);
  EXPECT_EQ(Succeeds([] { return GetOutputs(); }), 1);
  EXPECT_EQ(Succeeds([] { return GetFullState(); }), 1);
  EXPECT_EQ(Succeeds([] { return GetErrorMemory(); }), 1);
  EXPECT_EQ(Link().Data().GetErrMemoBuffer()[10], 10);
  EXPECT_EQ(Succeeds([] { return 1 - DataExchange(CtrCommand::GetDoorCycles, 0, nullptr, EV_DOOR_CYCLES); }),
            1);
  EXPECT_EQ(Link().Data().ulDoorCycleCntG, controller->DoorCycles());
  timeSwitch->SetClock({2026, 1, 1, 12, 0, 0});
  EXPECT_EQ(Succeeds([] { return 1 - DataExchange(CtrCommand::GetDateTime, 0, nullptr, EV_DATE_TIME); }), 1);
  EXPECT_STREQ(Link().Data().ctr_date, "2026-01-01");
  EXPECT_STREQ(Link().Data().ctr_time, "12:00:00");
}

TEST_F(OverPty, FactoryDefaultOnlyFromLevelThree) {
  controller->SetPasswordLevel(2);
  ASSERT_EQ(Succeeds([] { return GetParaLevel(); }), 1);
  EXPECT_EQ(SetFactoryDefault(), 0);
  EXPECT_FALSE(controller->FactoryDefaultDone());
  controller->SetPasswordLevel(3);
  ASSERT_EQ(Succeeds([] { return GetParaLevel(); }), 1);
  EXPECT_EQ(Succeeds([] { return SetFactoryDefault(); }), 1);
  EXPECT_TRUE(controller->FactoryDefaultDone());
}

TEST_F(OverPty, DisplayFlagsAndKd9mPages) {
  SetBusPrtlState(-1, 1);
  EXPECT_EQ(Succeeds([] { return GetLCD(); }), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Link().Data().GetLcdTextBuffer() + 1), 11), "Door closed")
      << "behind the cursor";
  controller->SetNotSupported(0x71, true);
  EXPECT_EQ(Succeeds([] { return GetSSD() == 0 && GetBusPrtlState(PRTL_SSD) == 0 ? 1 : 0; }), 1);
  bus->Recorder().Clear();
  EXPECT_EQ(GetSSD(), 0);
  EXPECT_TRUE(RequestsOnTheWire(bus->Recorder()).empty()) << "not sent again until the flags are set";
  SetBusPrtlState(-1, 1);
  controller->SetNotSupported(0x71, false);
  EXPECT_EQ(Succeeds([] { return GetSSD(); }), 1);

  controller->SetVersion("KD9M V3.12");
  ASSERT_EQ(Succeeds([] { return GetSwVersion(); }), 1);
  controller->SetErrorPage(5, "E17 Motor blocked");
  bus->Recorder().Clear();
  EXPECT_EQ(Succeeds([] { return GetErrorMemory(); }), 1);
  EXPECT_STREQ(reinterpret_cast<char *>(Link().Data().GetErrMemoExt(5)), "E17 Motor blocked");
  EXPECT_TRUE(SentInOrder(RequestsOnTheWire(bus->Recorder()),
                          {{0x02, 0x03, 0x03, 0x02, 0x25, 0x01, 0x00, 0x26, 0x04},
                           {0x02, 0x03, 0x03, 0x02, 0x25, 0x01, 0x02, 0x28, 0x04},
                           {0x02, 0x03, 0x03, 0x02, 0x25, 0x01, 0x07, 0x2D, 0x04}}));
}

TEST_F(OverPty, BusyAnswersAreRepeated) {
  controller->InjectBusy(3, 0x22);
  EXPECT_EQ(Succeeds([] { return GetInputs(); }), 1);
  EXPECT_GE(RequestsOnTheWire(bus->Recorder()).size(), 4u) << "three busy answers, then the reply";
}

TEST_F(OverPty, WholeListReadAndWrite) {
  std::vector<sim::SimParameter> table;
  for (uint16_t n = 0x920; n < 0x940; ++n) {
    table.push_back(sim::SimParameter{n, std::to_string(n * 7), n != 0x921, true});
  }
  controller = std::make_shared<sim::SimController>(table);
  slot->Use(controller, timeSwitch);
  int32_t stopped = 0;
  Main().quiet = 1;
  ASSERT_EQ(ReadKelmController(&stopped), 1);
  ASSERT_EQ(GetCurrentParaCount(), static_cast<int32_t>(table.size()));
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(GetParaFromList(static_cast<int32_t>(i)).id, table[i].number);
    EXPECT_STREQ(GetParaFromList(static_cast<int32_t>(i)).value, table[i].value.c_str());
  }
  ClearParaList();
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x927, "31415926")));
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x921, "5"))); // read-only
  testing::internal::CaptureStderr();
  EXPECT_EQ(WriteKelmController(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nErrors encountered while writing:\n\nP.921: Parameter isn't writeable!\n");
  EXPECT_EQ(controller->ValueOf(0x927), "31415926");
}

// A reply lost now and then: the library reports it about 30 ms after the request, and the read goes
// back and on at once instead of waiting out its reply time-out. The time-out is long here, so that a
// loaded machine's delays stand far from it: a request that waits it out shows as 4 s of a live line,
// and a simulator held up for a second or two (its answers then as late as on a radio link) does not
// use up the read's retries.
TEST_F(OverPty, AReplyLostEveryHundredCostsARetryNotATimeout) {
  SetEventTimeout(4000);
  std::vector<sim::SimParameter> table;
  for (uint16_t n = 0x100; n < 0x100 + 320; ++n) {
    table.push_back(sim::SimParameter{n, std::to_string(n), true, true});
  }
  controller = std::make_shared<sim::SimController>(table);
  slot->Use(controller, timeSwitch);
  sim::FaultPlan faults;
  faults.noAnswerEvery = 100;
  bus->InjectFaults(faults);
  int32_t stopped = 0;
  Main().quiet = 1;
  const int32_t result = ReadKelmController(&stopped);
  bus->InjectFaults({});
  ASSERT_EQ(result, 1);
  ASSERT_EQ(GetCurrentParaCount(), static_cast<int32_t>(table.size()));
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(GetParaFromList(static_cast<int32_t>(i)).id, table[i].number);
  }
  const std::vector<sim::RecordedFrame> frames = bus->Recorder().Frames();
  const auto jumps = std::count_if(frames.begin(), frames.end(), [](const sim::RecordedFrame &frame) {
    return frame.direction == sim::Direction::FromLibrary && frame.role == sim::FrameRole::Request &&
           frame.cmd == 0x12;
  });
  EXPECT_GE(jumps, 3) << "each lost reply sends the read position back";
  EXPECT_LT(LongestLiveGap(frames, 10ms), 2000ms) << "a lost reply waited out the time-out";
}

} // namespace
