#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kvb_vov2.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_events.h"
#include "protocol/link_pace.h"
#include "protocol/request_retry.h"
#include "protocol/send_slot.h"
#include "state/main_state.h"
#include "tests/fakes/fake_bus.h"
#include "tests/fakes/link_harness.h"
#include "tests/fakes/scripted_responder.h"

namespace {

constexpr int32_t kReplyTimeoutMs = 2500;

// The bus library gives an answer up after 30 ms (error 500). A slave bus, and a bus-master line that
// answered in time and has not shown itself slow, ask again at once. A bus-master line on which an
// answer came late is slow for the rest of the connection, and with the mobile-network setting every
// line is: there the request waits for the answer before it is sent again, so that it never goes out
// over it: with the setting its reply time-out, on a line that showed itself slow twice as long as its
// late answer took.
struct PaceCase {
  const char *name;
  int32_t busType;
  bool mobile;
  int64_t lateAnswerBeforeMs; // an earlier exchange of this connection was answered that late (0: in time)
  int64_t resendAfterMs;      // from the lost request to its second send
};

// A bus-master connection that has answered in time: its pace is known.
void StartAnsweredMasterLine(fake::ScriptedResponder &controller) {
  StartLinkPace(0, KVB_BUS_MASTER);
  controller.Then(fake::AckFrame());
  ASSERT_EQ(DataExchange(0x03, 0, nullptr, EV_ACK), 0);
}

// An exchange given up after 30 ms whose answer comes lateByMs after its write, when the request no
// longer waits.
void AnswerOneLate(fake::LinkTestBed &bed, fake::ManualClock &clock, int64_t lateByMs) {
  SendFrame(0x03, 0, nullptr);
  ASSERT_FALSE(fake::Sent().empty());
  const int64_t written = fake::Sent().back().timeMs; // it may have waited for an answer before it
  ASSERT_EQ(WaitForReply().end, WaitEnd::ReplyLost);
  ASSERT_LE(clock.NowMs(), written + lateByMs) << "the wait outlasted the answer";
  clock.Advance(written + lateByMs - clock.NowMs());
  fake::InjectCopy(fake::AckFrame());
  bed.loop.Drain();
}

void PrintTo(const PaceCase &c, std::ostream *out) {
  *out << c.name;
}

class LinkPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(LinkPace, ALostReplyIsAskedAgainAtOnceOnlyOnAFastLink) {
  const PaceCase c = GetParam();
  fake::ScriptedResponder controller;
  fake::LinkTestBed bed(&controller, kReplyTimeoutMs);
  fake::SetReportLostReplies(true);
  EnableMobilenetwork(c.mobile ? 1 : 0);
  StartLinkPace(0, c.busType);
  controller.Then(fake::AckFrame());
  ASSERT_EQ(DataExchange(0x03, 0, nullptr, EV_ACK), 0);
  if (c.lateAnswerBeforeMs > 0) {
    AnswerOneLate(bed, bed.clock, c.lateAnswerBeforeMs);
  }
  EXPECT_EQ(LinkIsSlow(), c.mobile || c.lateAnswerBeforeMs > 0);
  controller.Then(std::nullopt);
  controller.Then(fake::AckFrame());
  fake::ClearSent();
  EXPECT_EQ(DataExchange(0x03, 0, nullptr, EV_ACK), 0);
  const auto sent = fake::Sent();
  ASSERT_EQ(sent.size(), 2u);
  // The fake library moves the clock on by its 30 ms inside the send, before the wait begins.
  EXPECT_EQ(sent[1].timeMs - sent[0].timeMs, c.resendAfterMs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkPace,
    ::testing::Values(PaceCase{"SlaveBus", KVB_BUS_SLAVE, false, 0, 30},
                      PaceCase{"FastMasterLine", KVB_BUS_MASTER, false, 0, 30},
                      PaceCase{"MasterLineThatAnsweredLate", KVB_BUS_MASTER, false, 150, 300},
                      // At least the 40 ms within which the library takes an answer.
                      PaceCase{"MasterLineThatAnsweredJustLate", KVB_BUS_MASTER, false, 35, 80},
                      PaceCase{"MasterLineThatAnsweredVeryLate", KVB_BUS_MASTER, false, 4000,
                               kReplyTimeoutMs},
                      PaceCase{"MasterLineWithTheMobileSetting", KVB_BUS_MASTER, true, 0, kReplyTimeoutMs},
                      PaceCase{"SlaveBusWithTheMobileSetting", KVB_BUS_SLAVE, true, 0, kReplyTimeoutMs}),
    [](const auto &info) { return std::string(info.param.name); });

// A line made slow by one late answer (a loaded machine does that to a fast one) does not make every
// lost reply cost that long: each wait that ends without its answer halves the next, down to 80 ms,
// after which the line is fast again; a late answer, even one that came after its wait ended, makes it
// slow again for as long as that answer took.
std::vector<int64_t> WaitsOfAnExchangeThatLoses(fake::ScriptedResponder &controller, int lost) {
  controller.Then(std::nullopt, lost);
  controller.Then(fake::AckFrame());
  fake::ClearSent();
  EXPECT_EQ(DataExchange(0x03, 0, nullptr, EV_ACK), 0);
  std::vector<int64_t> waits;
  const auto sent = fake::Sent();
  for (size_t i = 1; i < sent.size(); ++i) {
    waits.push_back(sent[i].timeMs - sent[i - 1].timeMs);
  }
  return waits;
}

// A bus-master line that has not answered yet may answer late: its first lost reply is waited for up
// to the reply time-out, not asked again every 30 ms over the answer still due. Unanswered, it shows the
// line fast: the next lost reply is asked again at once.
TEST(LinkPace, ANewMasterLineWaitsForItsFirstLostReplyOnce) {
  fake::ScriptedResponder controller;
  fake::LinkTestBed bed(&controller, kReplyTimeoutMs);
  fake::SetReportLostReplies(true);
  EnableMobilenetwork(0);
  StartLinkPace(0, KVB_BUS_MASTER);
  EXPECT_EQ(WaitsOfAnExchangeThatLoses(controller, 2), (std::vector<int64_t>{kReplyTimeoutMs, 30}));
  EXPECT_FALSE(LinkIsSlow());
}

// A bus-master connection without the mobile-network setting that answered in time, made slow by one
// answer lateByMs late.
void ConnectSlowMasterLine(fake::LinkTestBed &bed, fake::ScriptedResponder &controller, int64_t lateByMs) {
  fake::SetReportLostReplies(true);
  EnableMobilenetwork(0);
  StartAnsweredMasterLine(controller);
  AnswerOneLate(bed, bed.clock, lateByMs);
}

TEST(LinkPace, EachLostReplyOnASlowLineShortensTheNextWait) {
  fake::ScriptedResponder controller;
  fake::LinkTestBed bed(&controller, kReplyTimeoutMs);
  ConnectSlowMasterLine(bed, controller, 400);
  EXPECT_EQ(WaitsOfAnExchangeThatLoses(controller, 4), (std::vector<int64_t>{800, 400, 200, 100}));
  EXPECT_TRUE(LinkIsSlow());
  EXPECT_EQ(WaitsOfAnExchangeThatLoses(controller, 2), (std::vector<int64_t>{80, 30}));
  EXPECT_FALSE(LinkIsSlow());
  AnswerOneLate(bed, bed.clock, 100);
  EXPECT_TRUE(LinkIsSlow());
  EXPECT_EQ(WaitsOfAnExchangeThatLoses(controller, 1), (std::vector<int64_t>{200}));
}

// A connection that ends, its port lost or closed, takes what it showed of its pace along: the next
// starts fast and reads no copies until its own connect asks for them.
TEST(LinkPace, ALostOrClosedPortForgetsThePace) {
  for (const bool closed : {false, true}) {
    fake::ScriptedResponder controller;
    fake::LinkTestBed bed(&controller, kReplyTimeoutMs);
    ConnectSlowMasterLine(bed, controller, 150);
    ASSERT_TRUE(LinkIsSlow());
    ASSERT_TRUE(LinkCopiesFrames());
    if (closed) {
      EXPECT_EQ(DisconnectBus(0), 0);
    } else {
      bed.loop.Run([] { KVBConnectEventFunction(KVB_EVENT_PORT_LOST, 0); });
    }
    EXPECT_FALSE(LinkIsSlow()) << (closed ? "closed" : "lost");
    EXPECT_FALSE(LinkCopiesFrames()) << (closed ? "closed" : "lost");
  }
}

// An answer that comes after the library gave its request up is taken when it comes before the
// request is sent again: the exchange ends with one send, and the link counts as slow from then on.
struct LateCase {
  const char *name;
  bool mobile;
  int32_t lateByMs;
  std::vector<std::optional<sim::SimFrame>> answers; // the first comes late
  int32_t expected;
  size_t sends; // a busy answer is asked again, as any busy answer
};

void PrintTo(const LateCase &c, std::ostream *out) {
  *out << c.name;
}

class LateAnswer : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateAnswer, IsTakenAndTheLinkIsSlowFromThenOn) {
  const LateCase c = GetParam();
  fake::ScriptedResponder controller(c.answers);
  fake::LinkTestBed bed(&controller, kReplyTimeoutMs);
  fake::SetReportLostReplies(true);
  EnableMobilenetwork(c.mobile ? 1 : 0);
  StartLinkPace(0, KVB_BUS_MASTER);
  ASSERT_TRUE(fake::CopiesFrames());
  fake::SetLateAnswers(1, c.lateByMs);
  fake::ClearSent();
  EXPECT_EQ(DataExchange(0x14, 0, nullptr, c.expected), 0);
  EXPECT_EQ(fake::Sent().size(), c.sends) << "never sent again over its answer";
  EXPECT_TRUE(LinkIsSlow());
  bed.loop.Drain();
  // The next connection starts fast again.
  EnableMobilenetwork(0);
  StartLinkPace(0, KVB_BUS_MASTER);
  EXPECT_FALSE(LinkIsSlow());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateAnswer,
    ::testing::Values(
        LateCase{"MobileReply300", true, 300, {fake::ReplyFrame(0x14, {0x10, 0, '5'})}, EV_PARA, 1},
        LateCase{"MobileAcknowledge2400", true, 2400, {fake::AckFrame()}, EV_ACK, 1},
        LateCase{"MobileBusy", true, 100, {fake::StatusFrame(0xFD), fake::AckFrame()}, EV_ACK, 2},
        // A new bus-master line's first answer, 100 ms late: repeated every 30 ms, the fourth write
        // would go out over it.
        LateCase{"NewMasterLine", false, 100, {fake::ReplyFrame(0x02, {'K', 'D'})}, EV_SW_VERSION, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// After an answer of another kind the request waits again; the library, which took that answer for
// it, waits for no frame any more: the request's own answer that comes then is taken from the copies.
TEST(LateAnswer, AfterAStrayAnswerTheRequestsOwnIsTaken) {
  fake::ScriptedResponder controller({fake::ReplyFrame(0x02, {'K', 'D'})});
  fake::LinkTestBed bed(&controller, kReplyTimeoutMs);
  bed.loop.SetAutoTimeout(false);
  StartLinkPace(0, KVB_BUS_MASTER);
  fake::ClearSent();
  std::thread requester([] { EXPECT_EQ(DataExchange(0x03, 0, nullptr, EV_ACK), 0); });
  while (fake::Sent().empty()) {
    std::this_thread::yield();
  }
  bed.loop.Drain(); // the stray answer is handed on
  while (!EventWaiterIdle()) {
    std::this_thread::yield();
  }
  fake::InjectCopy(fake::AckFrame());
  requester.join();
  EXPECT_EQ(fake::Sent().size(), 1u);
  EXPECT_TRUE(LinkIsSlow());
}

// On a line that has not shown itself slow, a late answer that comes in the pause before a write is
// sent again answers it: the write does not go out a second time.
TEST(LateAnswer, ALateAnswerInThePauseBeforeTheResendIsTaken) {
  fake::ScriptedResponder controller({fake::AckFrame()});
  fake::LinkTestBed bed(&controller, kReplyTimeoutMs);
  fake::SetReportLostReplies(true);
  EnableMobilenetwork(0);
  StartLinkPace(0, KVB_BUS_MASTER);
  fake::SetLateAnswers(1, 35);
  fake::ClearSent();
  const uint8_t frame[] = {0x05, 0x00, '5', '1'};
  EXPECT_EQ(SendUntil(0x10, sizeof frame, frame, EV_ACK), Step::Done);
  EXPECT_EQ(fake::Sent().size(), 1u);
  EXPECT_TRUE(LinkIsSlow());
}

// Late answers to a request sent more than once come one behind the other: the library takes the first
// for the request in flight, and the request's own answer comes right behind the next, before the
// requester has looked at the first. It is taken all the same, whether the requester is waiting again
// or not yet.
TEST(LateAnswer, ItsOwnAnswerRightBehindStrayOnesIsTaken) {
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed(&silent, kReplyTimeoutMs);
  bed.loop.SetAutoTimeout(false);
  StartLinkPace(0, KVB_BUS_MASTER);
  fake::ClearSent();
  std::thread requester([] { EXPECT_EQ(DataExchange(0x03, 0, nullptr, EV_ACK), 0); });
  while (!EventWaiterIdle()) {
    std::this_thread::yield();
  }
  const sim::SimFrame version = fake::ReplyFrame(0x02, {'K', 'D'});
  bed.loop.Run([&] {
    fake::InjectFrame(version); // taken by the library for the request in flight
    fake::InjectCopy(version);
    fake::InjectCopy(fake::AckFrame());
  });
  bed.loop.Drain();
  bed.loop.SetAutoTimeout(true); // a requester that missed its answer ends at its time-out
  bed.loop.Drain();
  requester.join();
  EXPECT_EQ(fake::Sent().size(), 1u);
}

// With the mobile-network setting, a request given up by the library gets its acknowledge late, from the
// copy only; the next request has not been sent yet.
void TakeALateAcknowledgeFromItsCopy() {
  fake::SetReportLostReplies(true);
  EnableMobilenetwork(1);
  StartLinkPace(0, KVB_BUS_MASTER);
  SendFrame(0x03, 0, nullptr);
  std::thread controller([] {
    while (!EventWaiterIdle()) {
      std::this_thread::yield();
    }
    fake::InjectCopy(fake::AckFrame());
  });
  EXPECT_EQ(WaitForEvent(), EV_ACK);
  controller.join();
  fake::SetReportLostReplies(false);
}

// The library copies a frame before it looks at it. When the late answer taken from its copy lets the
// next request go out in between, the library hands that same frame on as the next request's answer:
// it is not taken twice.
TEST(LateAnswer, TheLateAnswerHandedOnAfterTheNextSendIsNotItsAnswer) {
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed(&silent, kReplyTimeoutMs);
  bed.loop.SetAutoTimeout(false);
  TakeALateAcknowledgeFromItsCopy();
  SendFrame(0x14, 0, nullptr);
  fake::InjectFrame(fake::AckFrame()); // the same acknowledge, handed on after the send
  // The library took it for the request's answer and waits for none: the reply comes as a copy only.
  std::thread reply([] {
    while (!EventWaiterIdle()) {
      std::this_thread::yield();
    }
    fake::InjectCopy(fake::ReplyFrame(0x14, {0x10, 0, '5'}));
  });
  EXPECT_EQ(WaitForEvent(), EV_PARA);
  reply.join();
}

// The copies are read as they come, so the next request's answer can be read from its copy before the
// frame the library handed on ahead of it: the taken late answer again, or that answer itself. Either
// way the request gets its own answer, once.
struct ReadAheadCase {
  const char *name;
  bool lateOneHandedOn; // else the library looked at the late answer before the send and dropped it
};

void PrintTo(const ReadAheadCase &c, std::ostream *out) {
  *out << c.name;
}

class CopyReadAhead : public ::testing::TestWithParam<ReadAheadCase> {};

TEST_P(CopyReadAhead, TheNextRequestGetsItsOwnAnswerOnce) {
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed(&silent, kReplyTimeoutMs);
  bed.loop.SetAutoTimeout(false);
  TakeALateAcknowledgeFromItsCopy();
  SendFrame(0x14, 0, nullptr);
  const bool lateOneHandedOn = GetParam().lateOneHandedOn;
  std::thread line([&] {
    while (!EventWaiterIdle()) {
      std::this_thread::yield();
    }
    bed.loop.Run([&] {
      const sim::SimFrame reply = fake::ReplyFrame(0x14, {0x10, 0, '5'});
      fake::InjectFrame(lateOneHandedOn ? fake::AckFrame() : reply); // its event waits in the queue
      fake::InjectCopy(reply);
      KVBConnectEventFunction(KVB_EVENT_PROM_RECORD, 0); // the copies read before that event
    });
  });
  EXPECT_EQ(WaitForEvent(), EV_PARA);
  line.join();
  bed.loop.SetAutoTimeout(true);
  bed.loop.Drain();
  SetEventTimeout(100);
  EXPECT_EQ(WaitForEvent(), WAIT_TIMEOUT_RESULT) << "no answer left over";
}

INSTANTIATE_TEST_SUITE_P(Table, CopyReadAhead,
                         ::testing::Values(ReadAheadCase{"TheLateOneHandedOn", true},
                                           ReadAheadCase{"ItsOwnHandedOn", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A request is never sent over the answer that the request before it may still get. After an answer of
// another kind (the late answer of an earlier request) its own may still come, and after a repeat of a
// request the library gave up the answer taken may have been the given-up one's: the next request waits
// until an answer comes or the library's answer time for the last write has passed. A request answered
// in time is followed at once.
struct OwnAnswerCase {
  const char *name;
  std::vector<std::optional<sim::SimFrame>> answers; // to the first request; the last answers it
  int32_t expected;
  int64_t leastGapMs; // from the last write of the first request to the next request
  int64_t mostGapMs;
};

void PrintTo(const OwnAnswerCase &c, std::ostream *out) {
  *out << c.name;
}

class OwnAnswer : public ::testing::TestWithParam<OwnAnswerCase> {};

TEST_P(OwnAnswer, TheNextRequestLeavesTheLineToIt) {
  const OwnAnswerCase c = GetParam();
  fake::ScriptedResponder controller;
  fake::LinkTestBed bed(&controller, kReplyTimeoutMs);
  fake::SetReportLostReplies(true);
  EnableMobilenetwork(0);
  StartAnsweredMasterLine(controller);
  for (const auto &answer : c.answers) {
    controller.Then(answer);
  }
  controller.Then(fake::AckFrame());
  fake::ClearSent();
  if (c.expected == EV_PARA) {
    SendFrame(0x14, 0, nullptr);
    EXPECT_EQ(Classify(WaitForReply(), c.expected), Outcome::Miss);
  } else {
    EXPECT_EQ(DataExchange(0x03, 0, nullptr, c.expected), 0);
  }
  const uint8_t number[] = {0x05, 0x00};
  SendFrame(0x12, sizeof number, number);
  // Handed in before the loop granted the slot, the frame goes out from the loop once it does.
  auto sent = fake::Sent();
  for (const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       sent.size() < 2 && std::chrono::steady_clock::now() < giveUp; sent = fake::Sent()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(sent.size(), 2u);
  const int64_t gap = sent.back().timeMs - sent[sent.size() - 2].timeMs;
  EXPECT_GE(gap, c.leastGapMs);
  EXPECT_LE(gap, c.mostGapMs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnAnswer,
    ::testing::Values(OwnAnswerCase{"AnsweredInTime", {fake::AckFrame()}, EV_ACK, 0, 0},
                      OwnAnswerCase{"AnsweredByAnotherKind", {fake::AckFrame()}, EV_PARA, 40, 50},
                      OwnAnswerCase{"RepeatOfALostOne", {std::nullopt, fake::AckFrame()}, EV_ACK, 40, 50}),
    [](const auto &info) { return std::string(info.param.name); });

// The own answer that comes while the next request waits for it lets that request go at once.
TEST(OwnAnswer, ThatComesEndsTheNextRequestsWait) {
  fake::ScriptedResponder controller({fake::AckFrame()});
  fake::LinkTestBed bed(&controller, kReplyTimeoutMs);
  StartLinkPace(0, KVB_BUS_MASTER);
  ASSERT_TRUE(fake::CopiesFrames());
  fake::ClearSent();
  SendFrame(0x14, 0, nullptr);
  ASSERT_EQ(Classify(WaitForReply(), EV_PARA), Outcome::Miss);
  bed.loop.SetAutoTimeout(false);
  std::atomic<bool> sentNext{false};
  std::thread reply([&] {
    while (!EventWaiterIdle() && !sentNext) {
      std::this_thread::yield();
    }
    bed.clock.Advance(20);
    fake::InjectCopy(fake::ReplyFrame(0x14, {0x05, 0, '5'}));
  });
  SendFrame(0x12, 0, nullptr);
  sentNext = true;
  reply.join();
  const auto sent = fake::Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].timeMs - sent[0].timeMs, 20);
}

// A request repeated at once three times before the first write's late answer came has one answer due
// for each later write: the next request waits for all of them, not for the first that comes.
TEST(OwnAnswer, OfEachRepeatOfALateChainIsWaitedFor) {
  fake::ScriptedResponder controller;
  fake::LinkTestBed bed(&controller, kReplyTimeoutMs);
  fake::SetReportLostReplies(true);
  EnableMobilenetwork(0);
  StartAnsweredMasterLine(controller);
  controller.Then(std::nullopt, 3);
  controller.Then(fake::AckFrame());
  ASSERT_TRUE(fake::CopiesFrames());
  fake::ClearSent();
  for (int write = 0; write < 3; ++write) {
    SendFrame(0x02, 0, nullptr);
    ASSERT_EQ(WaitForReply().end, WaitEnd::ReplyLost) << write;
  }
  bed.clock.Advance(20); // the first write's answer is 110 ms late
  SendFrame(0x02, 0, nullptr);
  ASSERT_EQ(WaitForReply().event, EV_ACK);
  bed.loop.SetAutoTimeout(false);
  std::atomic<bool> sentNext{false};
  std::thread replies([&] {
    for (int answer = 0; answer < 3; ++answer) {
      while (!EventWaiterIdle() && !sentNext) {
        std::this_thread::yield();
      }
      if (sentNext) {
        return;
      }
      bed.clock.Advance(30);
      fake::InjectCopy(fake::AckFrame());
      bed.loop.Drain();
    }
  });
  const int64_t waitStart = bed.clock.NowMs();
  SendFrame(0x03, 0, nullptr);
  sentNext = true;
  replies.join();
  bed.loop.Drain();
  const auto sent = fake::Sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent.back().timeMs - waitStart, 90) << "went out before the last repeat's answer";
  EXPECT_EQ(LostReplyWaitMs(kReplyTimeoutMs), 2 * 110) << "as late as the first write's answer";
}

// A repeat of a request the library gave up that gets a second answer after the one it took shows that
// the one taken was the given-up write's, late: the line is slow from then on, as slow as that answer
// was. The own answer of a request that took an answer of another kind tells nothing of the kind.
struct SecondAnswerCase {
  const char *name;
  std::vector<std::optional<sim::SimFrame>> answers; // to the first request; the last is taken
  bool slow;
};

void PrintTo(const SecondAnswerCase &c, std::ostream *out) {
  *out << c.name;
}

class SecondAnswer : public ::testing::TestWithParam<SecondAnswerCase> {};

TEST_P(SecondAnswer, ToARepeatShowsTheLineSlow) {
  const SecondAnswerCase c = GetParam();
  fake::ScriptedResponder controller;
  fake::LinkTestBed bed(&controller, kReplyTimeoutMs);
  fake::SetReportLostReplies(true);
  EnableMobilenetwork(0);
  StartAnsweredMasterLine(controller);
  for (const auto &answer : c.answers) {
    controller.Then(answer);
  }
  ASSERT_TRUE(fake::CopiesFrames());
  SendFrame(0x03, 0, nullptr);
  const WaitResult first = WaitForReply();
  if (c.answers.size() > 1) {
    ASSERT_EQ(first.end, WaitEnd::ReplyLost);
    SendFrame(0x03, 0, nullptr); // the fake moved its clock on by the library's 30 ms
    ASSERT_EQ(WaitForReply().event, EV_ACK);
  } else {
    ASSERT_EQ(Classify(first, EV_PARA), Outcome::Miss);
  }
  bed.loop.SetAutoTimeout(false);
  std::atomic<bool> sentNext{false};
  std::thread reply([&] {
    while (!EventWaiterIdle() && !sentNext) {
      std::this_thread::yield();
    }
    bed.clock.Advance(10);
    fake::InjectCopy(fake::AckFrame());
  });
  SendFrame(0x12, 0, nullptr);
  sentNext = true;
  reply.join();
  bed.loop.Drain();
  EXPECT_EQ(LinkIsSlow(), c.slow);
  if (c.slow) {
    EXPECT_EQ(LostReplyWaitMs(kReplyTimeoutMs), 2 * 40) << "the taken answer came 30 ms after its write";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecondAnswer,
    ::testing::Values(SecondAnswerCase{"RepeatOfALostOne", {std::nullopt, fake::AckFrame()}, true},
                      SecondAnswerCase{"AnsweredByAnotherKind", {fake::AckFrame()}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A frame the library hands on itself is not taken twice from the copies.
TEST(LateAnswer, AnAnswerInTimeIsTakenOnce) {
  fake::ScriptedResponder controller({fake::AckFrame(), fake::ReplyFrame(0x14, {0x10, 0, '5'})});
  fake::LinkTestBed bed(&controller, kReplyTimeoutMs);
  StartLinkPace(0, KVB_BUS_MASTER);
  ASSERT_TRUE(fake::CopiesFrames());
  EXPECT_EQ(DataExchange(0x03, 0, nullptr, EV_ACK), 0);
  EXPECT_EQ(DataExchange(0x14, 0, nullptr, EV_PARA), 0);
  bed.loop.Drain();
  EXPECT_FALSE(LinkIsSlow());
  SetEventTimeout(100);
  EXPECT_EQ(WaitForEvent(), WAIT_TIMEOUT_RESULT) << "no answer left over";
}

} // namespace
