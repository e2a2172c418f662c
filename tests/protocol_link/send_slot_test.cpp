#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kvb_vov2.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/send_slot.h"
#include "tests/fakes/fake_bus.h"
#include "tests/fakes/link_harness.h"
#include "tests/fakes/scripted_responder.h"

namespace {

std::vector<int> SentCommands() {
  std::vector<int> commands;
  for (const auto &frame : fake::Sent()) {
    commands.push_back(frame.cmd);
  }
  return commands;
}

// Steps: 'S' SendFrame with the next command (1, 2, ...), 'F' a free-to-send event, 'D' drop parked.
struct SlotCase {
  const char *name;
  SendSlotState start;
  std::string steps;
  SendSlotState end;
  std::vector<int> sent;
};

class SendSlotStates : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SendSlotStates, MovesBetweenIdleHeldAndParked) {
  const SlotCase c = GetParam();
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed(&silent);
  fake::SetGrantAfterSend(false);
  bed.loop.Drain();
  Link().Slot().ForgoGrant();
  if (c.start == SendSlotState::SlotHeld) {
    FreeToSend();
  }
  fake::ClearSent();
  uint8_t command = 1;
  for (char step : c.steps) {
    if (step == 'S') {
      SendFrame(command++, 0, nullptr);
    } else if (step == 'F') {
      FreeToSend();
    } else {
      DropParkedFrame();
    }
  }
  EXPECT_EQ(GetSendSlotState(), c.end);
  EXPECT_EQ(SentCommands(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SendSlotStates,
    ::testing::Values(
        SlotCase{"SecondParkedFrameReplacesFirst", SendSlotState::Idle, "SSF", SendSlotState::Idle, {2}},
        SlotCase{
            "HeldSlotSendsAtOnceThenParks", SendSlotState::SlotHeld, "SS", SendSlotState::FrameParked, {1}},
        SlotCase{"GrantWithNothingParkedIsKept", SendSlotState::Idle, "FF", SendSlotState::SlotHeld, {}},
        SlotCase{"ParkedFrameGoesOutAtNextGrant", SendSlotState::Idle, "SF", SendSlotState::Idle, {1}},
        SlotCase{"DroppedFrameNeverGoesOut", SendSlotState::Idle, "SDF", SendSlotState::SlotHeld, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// What happens while a frame is in the library: a free-to-send event or another frame handed in must
// not wait for the library call, and the library's answer must not undo what they did meanwhile.
struct InLibraryCase {
  const char *name;
  bool grantMeanwhile; // a free-to-send event comes
  bool parkMeanwhile;  // another request's frame (command 2) is handed in
  int32_t libraryResult;
  SendSlotState end;
  std::vector<int> sent;
};

class WhileInTheLibrary : public ::testing::TestWithParam<InLibraryCase> {};

TEST_P(WhileInTheLibrary, NothingWaitsAndNoGrantIsLost) {
  const InLibraryCase c = GetParam();
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed(&silent);
  fake::SetGrantAfterSend(false);
  bed.loop.Drain();
  Link().Slot().ForgoGrant();
  FreeToSend();
  fake::ClearSent();
  std::future<void> meanwhile;
  bool doneInTheLibrary = false;
  int calls = 0;
  fake::SetSendHook([&]() -> int32_t {
    if (++calls > 1) {
      return 0;
    }
    meanwhile = std::async(std::launch::async, [&c] {
      if (c.grantMeanwhile) {
        FreeToSend();
      }
      if (c.parkMeanwhile) {
        Link().Slot().SendOrPark(KVB_FRAME_SHORT, 2, 0, nullptr);
      }
    });
    // Generous: it waits only when the slot's lock is held across the library call.
    doneInTheLibrary = meanwhile.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    return c.libraryResult;
  });
  SendFrame(1, 0, nullptr);
  meanwhile.get();
  EXPECT_TRUE(doneInTheLibrary) << "waited for the library call";
  EXPECT_EQ(GetSendSlotState(), c.end);
  EXPECT_EQ(SentCommands(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WhileInTheLibrary,
    ::testing::Values(
        InLibraryCase{
            "GrantOutlivesAFullQueue", true, false, KVB_ERR_QUEUE_FULL, SendSlotState::SlotHeld, {}},
        InLibraryCase{"FullQueueTakesTheGrant", false, false, KVB_ERR_QUEUE_FULL, SendSlotState::Idle, {}},
        InLibraryCase{
            "OtherRefusalKeepsTheGrant", false, false, KVB_ERR_PORT_NOT_OPEN, SendSlotState::SlotHeld, {}},
        InLibraryCase{"GrantKeptWhenTheFrameIsTaken", true, false, 0, SendSlotState::SlotHeld, {1}},
        InLibraryCase{
            "ParkedFrameTakesTheKeptGrant", false, true, KVB_ERR_PORT_NOT_OPEN, SendSlotState::Idle, {2}},
        InLibraryCase{"ParkedFrameWaitsForTheLibrarysGrant",
                      false,
                      true,
                      KVB_ERR_QUEUE_FULL,
                      SendSlotState::FrameParked,
                      {}},
        InLibraryCase{"ParkedFrameWaitsBehindATakenFrame", false, true, 0, SendSlotState::FrameParked, {1}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SendFrameForm, ParkedLongFrameIsACopyAndShortFormsFollowTheRule) {
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed(&silent);
  fake::SetGrantAfterSend(false);
  bed.loop.Drain();
  Link().Slot().ForgoGrant();
  fake::ClearSent();
  uint8_t data[3] = {0x27, 0x09, '7'};
  SendFrame(0x10, 3, data);
  data[0] = 0; // the caller's buffer is the caller's again
  FreeToSend();
  SendFrame(0x12, 0, data); // length 0 with data: short
  FreeToSend();
  SendFrame(0x14, 2, nullptr); // length without data: short
  FreeToSend();
  const auto sent = fake::Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].kind, KVB_FRAME_LONG);
  EXPECT_EQ(sent[0].addr, 1);
  EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0x27, 0x09, '7'}));
  EXPECT_EQ(sent[1].kind, KVB_FRAME_SHORT);
  EXPECT_EQ(sent[2].kind, KVB_FRAME_SHORT);
  EXPECT_TRUE(sent[2].data.empty());
}

TEST(ResponseEvents, LowestFirstAutoResetAndTimeout) {
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed(&silent, 700);
  SignalEvent(EV_PARA);
  SignalEvent(EV_ACK);
  EXPECT_EQ(WaitForEvent(), EV_ACK);
  EXPECT_EQ(WaitForEvent(), EV_PARA);
  const int64_t before = bed.clock.NowMs();
  EXPECT_EQ(WaitForEvent(), WAIT_TIMEOUT_RESULT);
  EXPECT_GE(bed.clock.NowMs() - before, 700);
}

TEST(ResponseEvents, SendFrameDropsAnswersOfEarlierExchanges) {
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed(&silent);
  SignalEvent(EV_ACK);
  SendFrame(0x01, 0, nullptr);
  EXPECT_EQ(WaitForEvent(), WAIT_TIMEOUT_RESULT);
}

TEST(ResponseEvents, FireEventIgnoresNumbersOutsideTheTable) {
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed(&silent);
  FireEvent(22);
  FireEvent(-1);
  EXPECT_EQ(WaitForEvent(), WAIT_TIMEOUT_RESULT);
  FireEvent(EV_RESERVED);
  EXPECT_EQ(WaitForEvent(), EV_RESERVED);
}

// On a slave bus the library holds a frame until a token it can still use; a loaded machine's port
// thread may skip tokens for seconds. No answer can come before the write, so the reply time-out counts
// from there; a frame that is not written by the absent time-out is not waited for longer.
struct HeldFrameCase {
  const char *name;
  int32_t timeoutMs;
  int32_t holdMs; // from the hand-in to the write
  bool answered;
  WaitEnd end;
  int64_t endsAfterMs; // from the hand-in; the write's event may come a token period later
};

class ReplyWaitOfAHeldFrame : public ::testing::TestWithParam<HeldFrameCase> {};

TEST_P(ReplyWaitOfAHeldFrame, CountsFromTheWrite) {
  const HeldFrameCase c = GetParam();
  fake::ScriptedResponder controller;
  if (c.answered) {
    controller.Then(fake::AckFrame());
  }
  fake::LinkTestBed bed(&controller, c.timeoutMs);
  fake::SetAnswersOnLineTime(true);
  fake::HoldFrame(1, c.holdMs);
  fake::ClearSent();
  SendFrame(0x03, 0, nullptr);
  const int64_t handedIn = bed.clock.NowMs();
  const WaitResult result = WaitForReply();
  EXPECT_EQ(result.end, c.end);
  if (c.end == WaitEnd::Answer) {
    EXPECT_EQ(result.event, EV_ACK);
  }
  constexpr int64_t kTokenMs = 20;
  EXPECT_GE(bed.clock.NowMs() - handedIn, c.endsAfterMs);
  EXPECT_LE(bed.clock.NowMs() - handedIn, c.endsAfterMs + kTokenMs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyWaitOfAHeldFrame,
    ::testing::Values(
        HeldFrameCase{"HeldBrieflyAndUnanswered", 2500, 1000, false, WaitEnd::Timeout, 3500},
        HeldFrameCase{"HeldPastTheTimeOutIsStillAnswered", 2500, 4000, true, WaitEnd::Answer, 4000},
        HeldFrameCase{"HeldPastTheTimeOutAndUnanswered", 2500, 4000, false, WaitEnd::Timeout, 6500},
        HeldFrameCase{"NeverWrittenEndsAtTheAbsentTimeOut", 2500, 60000, false, WaitEnd::Timeout,
                      FRAME_OUT_LIMIT_MS},
        HeldFrameCase{"NeverWrittenWithAShortTimeOut", 100, 60000, false, WaitEnd::Timeout,
                      FRAME_OUT_LIMIT_MS},
        HeldFrameCase{"NeverWrittenWithALongerTimeOut", 15000, 60000, false, WaitEnd::Timeout, 15000}),
    [](const auto &info) { return std::string(info.param.name); });

// A wait with a time-out of its own (a pause that listens for a late answer) is not stretched by a
// frame the library still holds.
TEST(ReplyWaitOfAHeldFrame, AWaitWithinItsOwnTimeCountsFromNow) {
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed(&silent, 2500);
  fake::SetAnswersOnLineTime(true);
  fake::HoldFrame(1, 60000);
  SendFrame(0x03, 0, nullptr);
  const int64_t before = bed.clock.NowMs();
  EXPECT_EQ(WaitForReplyWithin(10).end, WaitEnd::Timeout);
  EXPECT_EQ(bed.clock.NowMs() - before, 10);
}

struct ExchangeCase {
  const char *name;
  std::vector<std::optional<sim::SimFrame>> script;
  int32_t expected;
  int32_t result;
  size_t sends;
};

class DataExchangeScript : public ::testing::TestWithParam<ExchangeCase> {};

std::vector<std::optional<sim::SimFrame>> Repeat(const sim::SimFrame &frame, int times,
                                                 std::vector<std::optional<sim::SimFrame>> then = {}) {
  std::vector<std::optional<sim::SimFrame>> script(static_cast<size_t>(times), frame);
  script.insert(script.end(), then.begin(), then.end());
  return script;
}

TEST_P(DataExchangeScript, FollowsTheRetryRule) {
  const ExchangeCase c = GetParam();
  fake::ScriptedResponder controller(c.script);
  fake::LinkTestBed bed(&controller);
  fake::ClearSent();
  EXPECT_EQ(DataExchange(0x03, 0, nullptr, c.expected), c.result);
  bed.loop.Drain();
  const auto sent = fake::Sent();
  EXPECT_EQ(sent.size(), c.sends);
  for (size_t i = 1; i < sent.size(); ++i) {
    EXPECT_GE(sent[i].timeMs - sent[i - 1].timeMs, DATA_EXCHANGE_BUSY_PAUSE_MS) << "resend " << i;
    EXPECT_EQ(sent[i].cmd, 0x03);
  }
  EXPECT_NE(GetSendSlotState(), SendSlotState::FrameParked) << "a given-up request must not stay parked";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DataExchangeScript,
    ::testing::Values(
        ExchangeCase{"AckAtOnce", {fake::AckFrame()}, EV_ACK, 0, 1},
        ExchangeCase{"Busy30ThenAck", Repeat(fake::StatusFrame(0xFD), 30, {fake::AckFrame()}), EV_ACK, 0, 31},
        ExchangeCase{"Busy31Fails", Repeat(fake::StatusFrame(0xFD), 31), EV_ACK, 1, 31},
        ExchangeCase{"WrongEventThenTimeout", {fake::AckFrame()}, EV_PARA, 1, 1},
        ExchangeCase{"Silence", {}, EV_ACK, 1, 1},
        ExchangeCase{"Busy12ThenOtherAnswerEnds",
                     Repeat(fake::StatusFrame(0xFD), 12, {fake::StatusFrame(0xFE)}), EV_ACK, 1, 13}),
    [](const auto &info) { return std::string(info.param.name); });

// The library reports a reply lost ("no answer in time") 30 ms after the request: the exchange sends
// again at once instead of waiting out its reply time-out. Losses end it once there were five in a
// row and they lasted one reply time-out (a loaded machine may lose a few in a burst).
struct LostCase {
  const char *name;
  int lost; // replies lost in a row before the acknowledge
  int32_t result;
};

class DataExchangeLostReplies : public ::testing::TestWithParam<LostCase> {};

TEST_P(DataExchangeLostReplies, ResendAtOnceUntilTheRunOfLossesEnds) {
  const LostCase c = GetParam();
  std::vector<std::optional<sim::SimFrame>> script(static_cast<size_t>(c.lost), std::nullopt);
  script.push_back(fake::AckFrame());
  fake::ScriptedResponder controller(script);
  fake::LinkTestBed bed(&controller);
  fake::SetReportLostReplies(true);
  fake::ClearSent();
  const int64_t before = bed.clock.NowMs();
  EXPECT_EQ(DataExchange(0x03, 0, nullptr, EV_ACK), c.result);
  const int64_t elapsed = bed.clock.NowMs() - before;
  if (c.result == 0) {
    EXPECT_EQ(fake::Sent().size(), static_cast<size_t>(c.lost) + 1);
    EXPECT_EQ(elapsed, 30 * c.lost) << "only the library's answer time-outs, no reply time-out";
  } else {
    EXPECT_GE(elapsed, GetEventTimeout());
    EXPECT_LT(elapsed, GetEventTimeout() + 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DataExchangeLostReplies,
                         ::testing::Values(LostCase{"OneLost", 1, 0}, LostCase{"FourLost", 4, 0},
                                           LostCase{"ABurstOfTwentyLost", 20, 0},
                                           LostCase{"LostForAReplyTimeOutFail", 100, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// A lost reply reported for a frame written before this request began is not this request's.
TEST(DataExchangeLostReplies, ALossBeforeTheRequestWasWrittenIsNotItsOwn) {
  fake::ScriptedResponder controller({fake::AckFrame()});
  fake::LinkTestBed bed(&controller);
  bed.loop.SetAutoTimeout(false); // the request waits for its grant, however long
  fake::SetGrantAfterSend(false);
  bed.loop.Drain();
  Link().Slot().ForgoGrant();
  fake::ClearSent();
  std::thread requester([] { EXPECT_EQ(DataExchange(0x03, 0, nullptr, EV_ACK), 0); });
  while (GetSendSlotState() != SendSlotState::FrameParked) {
    std::this_thread::yield();
  }
  KVB_HWND target = bed.loop.Handle();
  target->post(target->context, fake::UiLoop::kMessage, KVB_EVENT_ERROR, KVB_ERROR_ANSWER_TIMEOUT << 16);
  bed.loop.Drain();
  fake::GrantSlot();
  requester.join();
  EXPECT_EQ(fake::Sent().size(), 1u);
}

// A request that cannot go out (too long for a frame, refused by the library when sent at once or at
// the grant of a parked frame, the port gone) ends its exchange at once, not at the reply time-out.
struct RefusalCase {
  const char *name;
  uint8_t length;
  std::function<void(fake::LinkTestBed &)> before;
  bool parked; // the request waits for a grant, which comes once it is parked
};

class SendRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SendRefusal, EndsTheExchangeAtOnce) {
  const RefusalCase c = GetParam();
  fake::ScriptedResponder controller({fake::AckFrame()});
  fake::LinkTestBed bed(&controller);
  if (c.parked) {
    bed.loop.SetAutoTimeout(false); // the request waits for its grant, however long
    fake::SetGrantAfterSend(false);
    bed.loop.Drain();
    Link().Slot().ForgoGrant();
  }
  c.before(bed);
  bed.loop.Drain();
  fake::ClearSent();
  const int64_t start = bed.clock.NowMs();
  const std::vector<uint8_t> data(c.length, 'x');
  std::thread requester(
      [&] { EXPECT_EQ(DataExchange(0x15, c.length, c.length > 0 ? data.data() : nullptr, EV_ACK), 1); });
  if (c.parked) {
    while (GetSendSlotState() != SendSlotState::FrameParked) {
      std::this_thread::yield();
    }
    KVB_HWND target = bed.loop.Handle();
    target->post(target->context, fake::UiLoop::kMessage, KVB_EVENT_FREE_TO_SEND, 0);
  }
  requester.join();
  EXPECT_EQ(bed.clock.NowMs() - start, 0) << "no reply time-out waited";
  EXPECT_TRUE(fake::Sent().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SendRefusal,
    ::testing::Values(RefusalCase{"MoreDataThanTheLibrarySends", 248, [](fake::LinkTestBed &) {}, false},
                      RefusalCase{"LibraryRefuses", 4,
                                  [](fake::LinkTestBed &) { ASSERT_EQ(KVB_disconnect(0), 0); }, false},
                      RefusalCase{"LibraryRefusesTheParkedFrame", 4,
                                  [](fake::LinkTestBed &) { ASSERT_EQ(KVB_disconnect(0), 0); }, true},
                      RefusalCase{"PortGone", 4,
                                  [](fake::LinkTestBed &bed) {
                                    KVB_HWND target = bed.loop.Handle();
                                    target->post(target->context, fake::UiLoop::kMessage, KVB_EVENT_PORT_LOST,
                                                 0);
                                  },
                                  false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SendRefusal, ARefusedFrameLeavesTheGrantForTheNextRequest) {
  fake::ScriptedResponder controller({fake::AckFrame()});
  fake::LinkTestBed bed(&controller);
  fake::SetGrantAfterSend(false);
  bed.loop.Drain();
  Link().Slot().ForgoGrant();
  FreeToSend();
  const std::vector<uint8_t> data(248, 'x');
  EXPECT_EQ(DataExchange(0x15, 248, data.data(), EV_ACK), 1);
  EXPECT_EQ(GetSendSlotState(), SendSlotState::SlotHeld);
  EXPECT_EQ(DataExchange(0x03, 0, nullptr, EV_ACK), 0);
}

} // namespace
