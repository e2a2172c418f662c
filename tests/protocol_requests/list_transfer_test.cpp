#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/ctr_data.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_requests.h"
#include "protocol/link_clock.h"
#include "protocol/list_transfer.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "sim/controller/sim_controller.h"
#include "state/main_state.h"
#include "tests/fakes/fake_bus.h"
#include "tests/fakes/link_harness.h"
#include "tests/fakes/meddler.h"
#include "tests/fakes/recording_views.h"
#include "tests/fakes/scripted_responder.h"

namespace {

std::vector<sim::SimParameter> Table(int count, int first = 0x100) {
  std::vector<sim::SimParameter> table;
  for (int i = 0; i < count; ++i) {
    table.push_back(sim::SimParameter{static_cast<uint16_t>(first + i), std::to_string(i * 3), true, true});
  }
  return table;
}

std::vector<int32_t> ListIds() {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < GetCurrentParaCount(); ++i) {
    ids.push_back(GetParaFromList(i).id);
  }
  return ids;
}

std::vector<int32_t> Ids(const std::vector<sim::SimParameter> &table) {
  std::vector<int32_t> ids;
  for (const auto &p : table) {
    ids.push_back(p.number);
  }
  return ids;
}

std::vector<int> SentCommands() {
  std::vector<int> commands;
  for (const auto &f : fake::Sent()) {
    commands.push_back(f.cmd);
  }
  return commands;
}

using fake::Meddler;
using fake::Replacement;
using fake::Silence;

class ListRead : public ::testing::Test {
protected:
  void Use(std::vector<sim::SimParameter> table) {
    controller = std::make_unique<sim::SimController>(std::move(table));
    meddler = std::make_unique<Meddler>(*controller);
    fake::SetResponder(meddler.get());
    fake::ClearSent();
  }
  std::unique_ptr<sim::SimController> controller;
  std::unique_ptr<Meddler> meddler;
  fake::LinkTestBed bed{nullptr};
  int32_t stopped = 0;
};

TEST_F(ListRead, ReadsTheWholeListInOrderWithoutTheEndMarker) {
  Use(sim::BuiltInParameters());
  controller->SetVersion("KD9M V7");
  ASSERT_EQ(GetSwVersion(), 1);
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x777, "old")));
  EXPECT_EQ(ReadKelmController(&stopped), 1);
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(ListIds(), Ids(sim::BuiltInParameters()));
  EXPECT_STREQ(Files().info_version_pc, "KD9M V7");
  const auto commands = SentCommands();
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(std::vector<int>(commands.begin(), commands.begin() + 4),
            (std::vector<int>{0x02, 0x03, 0x13, 0x14}));
}

TEST_F(ListRead, OnlyTheEndMarkerGivesAnEmptyList) {
  Use({});
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x777, "old")));
  EXPECT_EQ(ReadKelmController(&stopped), 1);
  EXPECT_EQ(GetCurrentParaCount(), 0);
}

struct DropCase {
  const char *name;
  int firstDropped; // the first 0x14 request whose reply is lost
  int dropped;      // how many in a row
  int32_t result;
};

class ListReadLostReplies : public ListRead, public ::testing::WithParamInterface<DropCase> {};

TEST_P(ListReadLostReplies, RewindsAndLosesNothingUntilTheFifthTimeout) {
  const DropCase c = GetParam();
  Use(Table(12));
  meddler->rule = [&](uint8_t cmd, int k) -> std::optional<std::optional<sim::SimFrame>> {
    if (cmd == 0x14 && k >= c.firstDropped && k < c.firstDropped + c.dropped) {
      return std::optional<sim::SimFrame>{}; // silence
    }
    return std::nullopt;
  };
  EXPECT_EQ(ReadKelmController(&stopped), c.result);
  if (c.result == 1) {
    EXPECT_EQ(ListIds(), Ids(Table(12))) << "no parameter lost, none twice";
  }
  const auto commands = SentCommands();
  const int rewinds = static_cast<int>(std::count(commands.begin(), commands.end(), 0x12));
  const int restarts = static_cast<int>(std::count(commands.begin(), commands.end(), 0x13)) - 1;
  // Each jump back in a row without a new parameter goes out once more, up to three times.
  int jumps = 0;
  for (int i = 0; i < std::min(c.dropped, TIMEOUT_COUNT - 1); ++i) {
    jumps += 1 + i % 3;
  }
  EXPECT_EQ(rewinds + restarts, jumps);
  if (c.firstDropped == 1) {
    EXPECT_EQ(rewinds, 0) << "before any reply the read starts over from the list start";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ListReadLostReplies,
                         ::testing::Values(DropCase{"OneLost", 6, 1, 1}, DropCase{"FirstLost", 1, 1, 1},
                                           DropCase{"FourInARowContinue", 3, 4, 1},
                                           DropCase{"FiveInARowFail", 3, 5, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ListRead, AnswerOtherThanParameterBusyOrAckFails) {
  Use(Table(8));
  meddler->rule = [](uint8_t cmd, int k) -> std::optional<std::optional<sim::SimFrame>> {
    if (cmd == 0x14 && k == 4) {
      return std::optional<sim::SimFrame>(sim::SimFrame{1, 0xFE, 1, {}});
    }
    if (cmd == 0x14 && k == 2) {
      return std::optional<sim::SimFrame>(sim::SimFrame{1, 0xFD, 1, {}});
    }
    return std::nullopt;
  };
  EXPECT_EQ(ReadKelmController(&stopped), 0);
  EXPECT_EQ(ListIds(), (std::vector<int32_t>{0x100, 0x101})) << "the list keeps what was read";
}

// A value longer than the 11 characters an entry holds cannot be kept: the read ends there with the
// parameter named, and the list holds only what came before it (never an entry blanked in its place).
TEST_F(ListRead, AValueLongerThanAnEntryHoldsEndsTheReadNamingIt) {
  const struct {
    const char *name;
    std::string value;
    int32_t result;
  } cases[] = {
      {"eleven characters", "12345678901", 1},
      {"twelve characters", "123456789012", 0},
      {"as long as a frame carries", std::string(240, '7'), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto table = Table(4, 0xA000);
    table[2].value = c.value;
    Use(table);
    fake::RecordingRequestView messages;
    fake::Installed<RequestView, SetRequestView> installed(&messages);
    Main().quiet = 1;
    EXPECT_EQ(ReadKelmController(&stopped), c.result);
    if (c.result == 1) {
      EXPECT_EQ(ListIds(), Ids(table));
      EXPECT_EQ(GetParaFromList(2).value, c.value);
      EXPECT_TRUE(messages.Calls().empty());
    } else {
      EXPECT_EQ(ListIds(), (std::vector<int32_t>{0xA000, 0xA001}));
      EXPECT_EQ(messages.Calls(), std::vector<std::string>{
                                      "ShowMessage(A.002: Parameter value is longer than 11 characters!\n)"});
    }
  }
}

TEST_F(ListRead, RefusedParametrisationFailsBeforeTheListIsTouched) {
  Use(Table(3));
  meddler->rule = [](uint8_t cmd, int) -> std::optional<std::optional<sim::SimFrame>> {
    if (cmd == 0x03) {
      return std::optional<sim::SimFrame>(sim::SimFrame{1, 0xFF, 1, {}});
    }
    return std::nullopt;
  };
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x777, "old")));
  EXPECT_EQ(ReadKelmController(&stopped), 0);
  EXPECT_EQ(GetCurrentParaCount(), 1);
}

TEST_F(ListRead, StopKeepsEveryParameterReadAndReportsTheStop) {
  Use(Table(10));
  Main().gui = 1;
  fake::RecordingTransferView view(3);
  fake::Installed<TransferView, SetTransferView> installed(&view);
  EXPECT_EQ(ReadKelmController(&stopped), 1);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(ListIds(), (std::vector<int32_t>{0x100, 0x101, 0x102}));
  const auto calls = view.Calls();
  EXPECT_EQ(calls.back(), "ResetStopControl");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Text(Reading P.102 from controller)"), calls.end());
}

TEST_F(ListRead, AFullListEndsTheReadWithAFailure) {
  Use(Table(PARA_LIST_SIZE + 1, 0x4000));
  Main().quiet = 1;
  EXPECT_EQ(ReadKelmController(&stopped), 0);
  EXPECT_EQ(GetCurrentParaCount(), PARA_LIST_SIZE);
}

TEST_F(ListRead, CommandLineProgressIsOneDotPerParameterUnlessQuiet) {
  Use(Table(4));
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadKelmController(&stopped), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ".....");
  Main().quiet = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadKelmController(&stopped), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Answers that go astray on the way back after the controller has moved its read position on (a reply
// cut by a pause leaves one of its bytes as an acknowledge, a reply is lost, ...): the read jumps back
// to the last parameter the list holds, loses none and holds none twice, and waits out no time-out.
struct AstrayCase {
  const char *name;
  std::function<std::optional<sim::SimFrame>(const sim::SimFrame &reply)> becomes;
  // The answer taken is another request's: the read's own may still come, and the jump back leaves the
  // line to it for the library's answer time (40 ms) at least.
  bool anothersAnswer;
};

class ListReadAstray : public ListRead, public ::testing::WithParamInterface<AstrayCase> {};

TEST_P(ListReadAstray, ResumesFromTheLastParameterHeldWithoutATimeout) {
  Use(Table(12));
  fake::SetReportLostReplies(true);
  meddler->onTheWay = [](uint8_t cmd, int k, const std::optional<sim::SimFrame> &answer) -> Replacement {
    if (cmd == 0x14 && k == 6 && answer) {
      return GetParam().becomes(*answer);
    }
    return std::nullopt;
  };
  const int64_t before = bed.clock.NowMs();
  EXPECT_EQ(ReadKelmController(&stopped), 1);
  EXPECT_EQ(ListIds(), Ids(Table(12))) << "no parameter skipped, none twice";
  EXPECT_LT(bed.clock.NowMs() - before, GetEventTimeout()) << "no reply time-out waited";
  const auto commands = SentCommands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x12), 1) << "one jump back";
  if (GetParam().anothersAnswer) {
    const auto sent = fake::Sent();
    const auto jump = std::find_if(sent.begin(), sent.end(), [](const auto &f) { return f.cmd == 0x12; });
    ASSERT_NE(jump, sent.end());
    ASSERT_NE(jump, sent.begin());
    EXPECT_GE(jump->timeMs - std::prev(jump)->timeMs, 40) << "the jump back went out over the read's answer";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListReadAstray,
    ::testing::Values(
        AstrayCase{"CutReplyLeavesAnAcknowledge", [](const sim::SimFrame &) { return fake::AckFrame(); },
                   true},
        AstrayCase{"LibraryReportsTheReplyLost", [](const sim::SimFrame &) { return Silence(); }, false},
        AstrayCase{"ReplyOfAnotherRequest",
                   [](const sim::SimFrame &) {
                     return fake::ReplyFrame(0x02, {'V', '1'});
                   },
                   true},
        AstrayCase{"ReplyTooShortForItsNumber",
                   [](const sim::SimFrame &reply) { return fake::ReplyFrame(0x14, {reply.data[0]}); }, false},
        AstrayCase{"NumberReadBefore",
                   [](const sim::SimFrame &) {
                     return fake::ReplyFrame(0x14, {0x02, 0x01, '6'});
                   },
                   true},
        AstrayCase{"LastNumberAgain",
                   [](const sim::SimFrame &) {
                     return fake::ReplyFrame(0x14, {0x04, 0x01, '1', '2'});
                   },
                   true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ListRead, AReplyLostEveryHundredCostsARetryNotATimeout) {
  Use(Table(450, 0x1000));
  fake::SetReportLostReplies(true);
  meddler->onTheWay = [](uint8_t cmd, int k, const std::optional<sim::SimFrame> &) -> Replacement {
    if (cmd == 0x14 && k % 100 == 0) {
      return Silence();
    }
    return std::nullopt;
  };
  const int64_t before = bed.clock.NowMs();
  EXPECT_EQ(ReadKelmController(&stopped), 1);
  EXPECT_EQ(ListIds(), Ids(Table(450, 0x1000)));
  EXPECT_EQ(bed.clock.NowMs() - before, 4 * 30) << "only the library's answer time-outs";
  const auto commands = SentCommands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x12), 4);
}

// A parameter reply that comes while the read jumps back is the late answer of an earlier read: it
// stays out of the list.
TEST_F(ListRead, AReplyToAnEarlierReadDuringTheJumpBackStaysOutOfTheList) {
  Use(Table(8));
  meddler->rule = [](uint8_t cmd, int k) -> Replacement {
    return cmd == 0x14 && k == 4 ? Replacement(Silence()) : std::nullopt;
  };
  meddler->onTheWay = [](uint8_t cmd, int k, const std::optional<sim::SimFrame> &) -> Replacement {
    if (cmd == 0x12 && k == 1) {
      return Replacement(fake::ReplyFrame(0x14, {0x01, 0x01, '3'})); // the second parameter once more
    }
    return std::nullopt;
  };
  EXPECT_EQ(ReadKelmController(&stopped), 1);
  EXPECT_EQ(ListIds(), Ids(Table(8))) << "no parameter lost, none twice";
}

// A loaded machine's library may hold a read for longer than the reply time-out before a token it can
// use: its answer comes after the write, and the read goes on without a jump back or a second send.
TEST_F(ListRead, AReadTheLibraryHoldsPastTheReplyTimeOutIsAnsweredNotRepeated) {
  Use(Table(12));
  fake::SetAnswersOnLineTime(true);
  constexpr int kHeld = 6;
  fake::HoldFrame(kHeld, 3 * GetEventTimeout() / 2);
  EXPECT_EQ(ReadKelmController(&stopped), 1);
  EXPECT_EQ(ListIds(), Ids(Table(12)));
  const auto commands = SentCommands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x12), 0) << "no jump back";
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x14), 13) << "each read once, and the end marker";
}

// A loaded machine's library may hold a read past the read's wait for its write and write it just as the
// jump back goes to it: the read's answer then comes while the jump waits, and the jump's own acknowledge
// after it. A jump sent again at once takes that acknowledge for its own, and every later answer comes one
// request late for good.
TEST_F(ListRead, AJumpThatMeetsALateReadAnswerWaitsForItsOwnAcknowledge) {
  Use(Table(12));
  fake::SetAnswersOnLineTime(true);
  constexpr int kHeld = 6;
  fake::HoldFrame(kHeld, FRAME_OUT_LIMIT_MS + GetEventTimeout() / 2);
  EXPECT_EQ(ReadKelmController(&stopped), 1);
  EXPECT_EQ(ListIds(), Ids(Table(12))) << "no parameter lost, none twice";
  const auto commands = SentCommands();
  ASSERT_GE(commands.size(), static_cast<size_t>(kHeld));
  EXPECT_EQ(commands[kHeld - 1], 0x14) << "the frame held is a read";
  EXPECT_LE(std::count(commands.begin(), commands.end(), 0x12), 2) << "the jump back, and its repeat";
}

// The same, and the jump's own acknowledge is lost on the way back: the jump has waited as long as its
// own answer takes and goes out again, instead of waiting out the reply time-out, which on a line that
// loses every third answer ended reads after the next losses.
TEST_F(ListRead, AJumpWhoseOwnAcknowledgeIsLostAfterALateReadAnswerGoesOutAgainSoon) {
  Use(Table(12));
  fake::SetAnswersOnLineTime(true);
  constexpr int kHeld = 6;
  fake::HoldFrame(kHeld, FRAME_OUT_LIMIT_MS + GetEventTimeout() / 2);
  meddler->onTheWay = [&](uint8_t cmd, int k, const std::optional<sim::SimFrame> &) -> Replacement {
    return cmd == 0x12 && k == 1 ? Replacement(Silence()) : std::nullopt;
  };
  EXPECT_EQ(ReadKelmController(&stopped), 1);
  EXPECT_EQ(ListIds(), Ids(Table(12))) << "no parameter lost, none twice";
  const auto sent = fake::Sent();
  std::vector<int64_t> jumps;
  for (const auto &f : sent) {
    if (f.cmd == 0x12) {
      jumps.push_back(f.timeMs);
    }
  }
  ASSERT_EQ(jumps.size(), 2u) << "the jump back, and once its acknowledge was lost, its repeat";
  EXPECT_LT(jumps[1] - jumps[0], GetEventTimeout() / 4) << "the repeat did not wait out the reply time-out";
}

// A line that loses every n-th request, whether the controller never got it or acted on it and its
// answer was lost: the jump back and its repeat must not keep the loss on the read after them.
struct PeriodicLossCase {
  const char *name;
  int every;
  bool controllerActed;
};

class ListReadPeriodicLoss : public ListRead, public ::testing::WithParamInterface<PeriodicLossCase> {};

TEST_P(ListReadPeriodicLoss, ReadsTheWholeListInOrder) {
  const PeriodicLossCase c = GetParam();
  Use(Table(12));
  fake::SetReportLostReplies(true);
  int requests = 0;
  const auto lost = [&] { return ++requests % c.every == 0; };
  if (c.controllerActed) {
    meddler->onTheWay = [&](uint8_t, int, const std::optional<sim::SimFrame> &) -> Replacement {
      return lost() ? Replacement(Silence()) : std::nullopt;
    };
  } else {
    meddler->rule = [&](uint8_t, int) -> Replacement {
      return lost() ? Replacement(Silence()) : std::nullopt;
    };
  }
  EXPECT_EQ(ReadKelmController(&stopped), 1);
  EXPECT_EQ(ListIds(), Ids(Table(12))) << "no parameter lost, none twice";
}

INSTANTIATE_TEST_SUITE_P(Table, ListReadPeriodicLoss,
                         ::testing::Values(PeriodicLossCase{"EveryThirdNeverTaken", 3, false},
                                           PeriodicLossCase{"EveryThirdAnswerLost", 3, true},
                                           PeriodicLossCase{"EveryFourthNeverTaken", 4, false},
                                           PeriodicLossCase{"EveryFourthAnswerLost", 4, true},
                                           PeriodicLossCase{"EveryFifthAnswerLost", 5, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The line dies in the middle of a read: the library reports each request lost, or the port goes
// away. The read ends with its failure once the losses have lasted one reply time-out, or at once,
// instead of after five rounds of reply time-outs.
class ListReadDeadLine : public ListRead, public ::testing::WithParamInterface<bool> {};

TEST_P(ListReadDeadLine, EndsWithAFailureWithoutWaitingOutTheTimeouts) {
  const bool portGoes = GetParam();
  Use(Table(100));
  fake::SetReportLostReplies(true);
  bool dead = false;
  meddler->rule = [&](uint8_t cmd, int k) -> Replacement {
    if (cmd == 0x14 && k == 40 && !dead) {
      dead = true;
      if (portGoes) {
        KVB_HWND target = bed.loop.Handle();
        target->post(target->context, fake::UiLoop::kMessage, KVB_EVENT_PORT_LOST, 0);
      }
    }
    return dead ? Replacement(Silence()) : std::nullopt;
  };
  const int64_t before = bed.clock.NowMs();
  EXPECT_EQ(ReadKelmController(&stopped), 0);
  EXPECT_EQ(GetCurrentParaCount(), 39) << "the list keeps what was read";
  EXPECT_LT(bed.clock.NowMs() - before, GetEventTimeout() + 100);
}

INSTANTIATE_TEST_SUITE_P(Table, ListReadDeadLine, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "PortGoes" : "RepliesLost"; });

// Each repeat is a lost reply: the read ends once the repeats have lasted one reply time-out (each
// answer comes a token period, 20 ms, after its request).
TEST_F(ListRead, AControllerRepeatingOneNumberEndsTheRead) {
  Use(Table(20));
  meddler->rule = [&](uint8_t cmd, int k) -> Replacement {
    if (cmd == 0x14 && k > 5) {
      bed.clock.Advance(20);
      // Bounded, so that a read that takes each repeat for a parameter ends too (and fails the test).
      return k < 500 ? fake::ReplyFrame(0x14, {0x04, 0x01, '1', '2'}) : fake::ReplyFrame(0x14, {0xFF, 0xFF});
    }
    return std::nullopt;
  };
  const int64_t before = bed.clock.NowMs();
  EXPECT_EQ(ReadKelmController(&stopped), 0);
  EXPECT_EQ(ListIds(), (std::vector<int32_t>{0x100, 0x101, 0x102, 0x103, 0x104}));
  EXPECT_LT(bed.clock.NowMs() - before, GetEventTimeout() + 100);
}

// An endless run of busy answers ends the transfer once it has lasted as long as five reply
// time-outs; each busy answer comes a token period (20 ms) after its request.
struct BusyStormCase {
  const char *name;
  uint8_t command;
};

class BusyStorm : public ListRead, public ::testing::WithParamInterface<BusyStormCase> {};

TEST_P(BusyStorm, EndsTheTransferAfterItsBudgetInTime) {
  const BusyStormCase c = GetParam();
  Use(Table(20));
  int busy = 0;
  meddler->rule = [&](uint8_t cmd, int k) -> Replacement {
    // Bounded, so that a transfer without a budget ends too (and fails the test).
    if (cmd == c.command && k > 3 && busy < 2000) {
      ++busy;
      bed.clock.Advance(20);
      return fake::StatusFrame(0xFD);
    }
    return std::nullopt;
  };
  const int64_t before = bed.clock.NowMs();
  if (c.command == 0x14) {
    EXPECT_EQ(ReadKelmController(&stopped), 0);
  } else {
    for (const auto &p : Table(20)) {
      ASSERT_TRUE(AppendParaToList(MakeParaEntry(p.number, "1")));
    }
    EXPECT_EQ(WriteKelmController(), 0);
  }
  const int64_t elapsed = bed.clock.NowMs() - before;
  EXPECT_GE(elapsed, TIMEOUT_COUNT * GetEventTimeout());
  EXPECT_LT(elapsed, TIMEOUT_COUNT * GetEventTimeout() + 1000);
}

INSTANTIATE_TEST_SUITE_P(Table, BusyStorm,
                         ::testing::Values(BusyStormCase{"ReadNextParameter", 0x14},
                                           BusyStormCase{"WriteParameter", 0x10},
                                           BusyStormCase{"GetWriteResult", 0x11}),
                         [](const auto &info) { return std::string(info.param.name); });

// Stop acts within half a second whatever the transfer waits for: a reply from a controller that went
// silent, or an end to busy answers, in the read, in the write and while entering parametrisation.
struct StopCase {
  const char *name;
  bool read;
  uint8_t command; // from its stuckFrom-th request on, the controller is silent or busy
  int stuckFrom;
  bool busy;
};

class StopWhileWaiting : public ListRead, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopWhileWaiting, ActsWithinHalfASecond) {
  const StopCase c = GetParam();
  Use(Table(20));
  Main().gui = 1;
  std::atomic<int64_t> stuckAt{0};
  int busyAnswers = 0;
  meddler->rule = [&](uint8_t cmd, int k) -> Replacement {
    if (cmd == c.command && k >= c.stuckFrom) {
      if (stuckAt == 0) {
        stuckAt = bed.clock.NowMs();
      }
      // Bounded, so that a transfer that never looks at the stop ends too (and fails the test).
      if (c.busy && ++busyAnswers < 2000) {
        bed.clock.Advance(20);
        return fake::StatusFrame(0xFD);
      }
      return Silence();
    }
    return std::nullopt;
  };
  // The transfer looks at the stop control once per parameter; the stop is pressed once the transfer
  // is stuck (after three parameters, or at once while entering parametrisation) and stays pressed.
  const bool atOnce = c.command == 0x03;
  fake::RecordingTransferView view(atOnce ? 1 : 4, true);
  fake::Installed<TransferView, SetTransferView> installed(&view);
  if (c.read) {
    ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x777, "old")));
    EXPECT_EQ(ReadKelmController(&stopped), 1);
    EXPECT_EQ(stopped, 1);
    const std::vector<int32_t> kept =
        atOnce ? std::vector<int32_t>{0x777} : std::vector<int32_t>{0x100, 0x101, 0x102};
    EXPECT_EQ(ListIds(), kept);
  } else {
    for (const auto &p : Table(20)) {
      ASSERT_TRUE(AppendParaToList(MakeParaEntry(p.number, "1")));
    }
    EXPECT_EQ(WriteKelmController(), 1) << "the user's stop is no failure";
    EXPECT_EQ(view.Calls().back(), "Stopped(1)");
  }
  ASSERT_NE(stuckAt.load(), 0);
  EXPECT_LE(bed.clock.NowMs() - stuckAt.load(), 500);
}

INSTANTIATE_TEST_SUITE_P(Table, StopWhileWaiting,
                         ::testing::Values(StopCase{"ReadSilent", true, 0x14, 4, false},
                                           StopCase{"ReadBusy", true, 0x14, 4, true},
                                           StopCase{"ReadEnteringBusy", true, 0x03, 1, true},
                                           StopCase{"WriteResultSilent", false, 0x11, 4, false},
                                           StopCase{"WriteBusy", false, 0x10, 4, true},
                                           StopCase{"WriteEnteringSilent", false, 0x03, 1, false}),
                         [](const auto &info) { return std::string(info.param.name); });

class ListWrite : public ::testing::Test {
protected:
  ListWrite() {
    fake::ClearSent();
    ClearParaList();
  }
  sim::SimController controller{Table(10)};
  fake::LinkTestBed bed{&controller};
  fake::RecordingRequestView messages;
  fake::Installed<RequestView, SetRequestView> installed{&messages};
};

TEST_F(ListWrite, EmptyListSendsOnlyParametrisation) {
  EXPECT_EQ(WriteKelmController(), 1);
  EXPECT_EQ(SentCommands(), (std::vector<int>{0x03}));
  EXPECT_TRUE(messages.Calls().empty());
}

TEST_F(ListWrite, WritesEachEntryAndReportsEveryFailedResult) {
  const uint8_t results[] = {0, 1, 2, 3, 4, 5, 6, 7};
  for (uint8_t r : results) {
    controller.ForceWriteResult(static_cast<uint16_t>(0x100 + r), r);
    ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x100 + r, "v" + std::to_string(r))));
  }
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0xA001, "x")));
  controller.ForceWriteResult(0xA001, 0x2A);
  EXPECT_EQ(WriteKelmController(), 0);
  EXPECT_EQ(messages.Calls(), (std::vector<std::string>{"ShowMessage(\nErrors encountered while writing:\n\n"
                                                        "P.101: Parameter doesn't exist\n"
                                                        "P.102: Parameter isn't writeable!\n"
                                                        "P.103: Parameter isn't visible!\n"
                                                        "P.104: Parameter value is implausible!\n"
                                                        "P.105: Parameter value is corrupt!\n"
                                                        "P.106: Unknown error! (0x06)\n"
                                                        "P.107: Profile value is implausible!\n"
                                                        "A.001: Unknown error! (0x2a)\n)"}));
  const auto sent = fake::Sent();
  ASSERT_EQ(sent.size(), 1u + 2 * 9);
  EXPECT_EQ(sent[1].cmd, 0x10);
  EXPECT_EQ(sent[1].data, (std::vector<uint8_t>{0x00, 0x01, 'v', '0'}));
  EXPECT_EQ(sent[2].cmd, 0x11);
  EXPECT_EQ(sent[17].data, (std::vector<uint8_t>{0x01, 0xA0, 'x'}));
}

TEST_F(ListWrite, AllGoodWritesSucceedWithoutReport) {
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x101, "42")));
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x102, "43")));
  EXPECT_EQ(WriteKelmController(), 1);
  EXPECT_TRUE(messages.Calls().empty());
  EXPECT_EQ(controller.ValueOf(0x102), "43");
}

TEST_F(ListWrite, ReportNamesOnlyEntriesTheWriteReached) {
  Main().gui = 1;
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x101, "1")));
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x102, "2", 5))); // left over from an earlier read
  fake::RecordingTransferView view(1);
  fake::Installed<TransferView, SetTransferView> progress(&view);
  EXPECT_EQ(WriteKelmController(), 1);
  EXPECT_TRUE(messages.Calls().empty());
  const auto calls = view.Calls();
  EXPECT_EQ(calls.back(), "Stopped(1)");
}

TEST_F(ListWrite, BusyIsRepeatedAfterTenMillisecondsAndFiveTimeoutsFail) {
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x101, "1")));
  controller.InjectBusy(3, 0x10);
  EXPECT_EQ(WriteKelmController(), 1);
  const auto sent = fake::Sent();
  ASSERT_EQ(sent.size(), 1u + 4 + 1);
  for (size_t i = 2; i <= 4; ++i) {
    EXPECT_EQ(sent[i].timeMs - sent[i - 1].timeMs, 10);
  }
  controller.InjectNoAnswer(5, 0x11);
  EXPECT_EQ(WriteKelmController(), 0);
}

TEST_F(ListWrite, WindowProgressShowsCompleteBeforeTheLastWriteResult) {
  Main().gui = 1;
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x101, "1")));
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x102, "2")));
  struct View final : fake::RecordingTransferView {
    void SetProgressBackgroundToFill() override {
      Add("Fill after " + std::to_string(fake::Sent().size()) + " frames");
    }
  } view;
  fake::Installed<TransferView, SetTransferView> progress(&view);
  const int64_t before = bed.clock.NowMs();
  EXPECT_EQ(WriteKelmController(), 1);
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{"Value(0)", "Text(Writing P.101 to controller)",
                                                    "Text(Writing complete!)", "Fill after 4 frames",
                                                    "ResetStopControl", "Stopped(0)"}));
  EXPECT_GE(bed.clock.NowMs() - before, 500) << "the complete text stays 500 ms";
}

TEST(ReadProgress, ClimbsByAtMostATenthAndNeverFallsBack) {
  EXPECT_EQ(EstimateReadProgress(-1), 0);
  EXPECT_FLOAT_EQ(LastReadProgressEstimate(), 0.01f);
  EXPECT_EQ(EstimateReadProgress(0x0001), 0);
  EXPECT_FLOAT_EQ(LastReadProgressEstimate(), 0.02f);
  EXPECT_EQ(EstimateReadProgress(0x0002), 0);
  EXPECT_FLOAT_EQ(LastReadProgressEstimate(), 0.03f);
  EXPECT_EQ(EstimateReadProgress(0x0800), 0);
  EXPECT_NEAR(LastReadProgressEstimate(), 0.13f, 1e-5);
  EXPECT_EQ(EstimateReadProgress(0xFFFF), 0) << "beyond 100 keeps the last estimate";
  EXPECT_NEAR(LastReadProgressEstimate(), 0.13f, 1e-5);
}

TEST(ProgressBar, InitAndCompleteTexts) {
  fake::RecordingTransferView view;
  fake::Installed<TransferView, SetTransferView> installed(&view);
  fake::ManualClock clock;
  SetProtocolClock(&clock);
  InitProgressBar(1);
  ShowTransferProgress(42, 0xA001, 1);
  ShowTransferProgress(100, 0, 1);
  InitProgressBar(0);
  HideProgressBar();
  SetProtocolClock(nullptr);
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{"Grey", "Value(0)", "Text(Start reading!)", "ShowReading",
                                                    "Value(42)", "Text(Reading A.001 from controller)",
                                                    "Text(Reading complete!)", "Fill", "Grey", "Value(0)",
                                                    "Text(Start writing!)", "ShowWriting", "Hide"}));
}

} // namespace
