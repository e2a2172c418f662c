#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/para_files.h"
#include "protocol/para_list.h"
#include "protocol/protocol_hooks.h"
#include "sim/controller/sim_controller.h"
#include "sim/controller/sim_timeswitch.h"
#include "sim/controller/sim_timeswitch_responder.h"
#include "tests/fakes/fake_bus.h"
#include "tests/fakes/link_harness.h"
#include "tests/fakes/meddler.h"
#include "tests/fakes/scripted_responder.h"
#include "tests/timeswitch/random_programs.h"
#include "timeswitch/core/program_store.h"
#include "timeswitch/core/ts_transfer.h"
#include "timeswitch/core/ts_transfer_view.h"

namespace {

// Records what the tab would show; the stop toggle turns on after a number of processed fields.
class RecordingView : public TsTransferView {
public:
  void ProcessEvents() override {
    if (++processed == stopAfter) {
      toggle = 1;
    }
  }
  void ProcessDrawEvents() override {}
  int32_t StopToggleValue() override { return toggle; }
  void SetStopToggleValue(int32_t value) override { toggle = value; }
  void ShowStopToggle(bool visible) override { stopToggleShown = visible; }
  void SetWaitCursor(bool on) override { waitCursor = on; }
  void SetProgressValue(int32_t percent) override { lastPercent = percent; }
  void SetProgressText(const std::string &text) override {
    std::lock_guard lock(mutex);
    texts.push_back(text);
  }
  void SetProgressBackgroundGrey() override {}
  void SetProgressBackgroundToFill() override {}
  void ShowProgress(bool) override {}
  void ShowWriteStopped(bool visible) override { writeStopped = visible; }
  void ShowMessage(const std::string &text) override {
    std::lock_guard lock(mutex);
    messages.push_back(text);
  }
  bool Showed(const std::string &text) {
    std::lock_guard lock(mutex);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  std::mutex mutex;
  std::vector<std::string> texts, messages;
  int processed = 0, stopAfter = -1;
  int32_t toggle = 0, lastPercent = -1;
  bool stopToggleShown = false, waitCursor = false, writeStopped = false;
};

class TsTransfer : public testing::Test {
protected:
  // A case of a table calls it again: its bed and time switch are new as well.
  void SetUp() override {
    bed_.reset();
    ts_.reset();
    ts_ = std::make_unique<TsData>();
    sim_ = std::make_unique<Sim>();
    bed_ = std::make_unique<fake::LinkTestBed>(&sim_->line);
    RegisterTimeSwitchHooks();
    SetTsTransferView(&view_);
    SetFlagTS(1);
    for (int i = 0; i < 4; ++i) {
      SetParaLogicChannel(MakeParaEntry(0xC0A + i, "0"));
    }
    SetParaTimeSwitchActivation(MakeParaEntry(0xC1F, "0"));
  }
  void TearDown() override {
    bed_.reset();
    sim_.reset();
    SetTimeSwitchHooks(nullptr);
    SetProgramFileForm(nullptr);
  }

  static std::string StoreValue(int prg, int field) {
    ParaEntry e{};
    GetParaFromPrgList(&e, prg, field);
    return ParaValueText(e);
  }

  int Requests(uint8_t command) const {
    const auto all = sim_->controller.Requests();
    return static_cast<int>(
        std::count_if(all.begin(), all.end(), [&](const sim::SimFrame &f) { return f.cmd == command; }));
  }

  // Replies to the write-result request that lose their result byte on the way, as often as armed.
  class ShortWriteResults : public sim::Responder {
  public:
    explicit ShortWriteResults(sim::Responder &inner) : inner_(inner) {}
    std::optional<sim::SimFrame> Answer(const sim::SimFrame &request) override {
      std::optional<sim::SimFrame> answer = inner_.Answer(request);
      if (answer && answer->kind == 2 && request.cmd == 0x11 && times.load() > 0) {
        --times;
        answer->data.clear();
      }
      return answer;
    }
    std::atomic<int> times{0};

  private:
    sim::Responder &inner_;
  };

  // The simulated controller with its time switch, fresh for each test and each case; the meddler
  // passes every answer on unless a test tells it otherwise.
  struct Sim {
    sim::SimController controller;
    sim::SimTimeSwitch ts;
    sim::TimeSwitchResponder responder{controller, ts};
    fake::Meddler meddler{responder};
    ShortWriteResults line{meddler};
  };
  std::unique_ptr<TsData> ts_; // outlives the bed whose replies reach it
  std::unique_ptr<Sim> sim_;
  RecordingView view_;
  std::unique_ptr<fake::LinkTestBed> bed_;
};

TEST_F(TsTransfer, FullReadFillsTheStoreAndRestoresTheSelector) {
  sim_->ts.Select(7);
  sim_->ts.SetLogicChannel(1, "5");
  sim_->ts.SetActivation("1");
  sim_->ts.SetFieldValue(12, 4, "17");
  sim_->ts.SetFieldValue(50, 9, "0630");
  ClearParaList();
  int32_t error = 0, stopped = 0;
  ASSERT_EQ(ReadProgrammFromCtr(&error, &stopped), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(StoreValue(11, 4), "17");
  EXPECT_EQ(StoreValue(49, 9), "0630");
  EXPECT_EQ(StoreValue(49, 0), "50");
  EXPECT_EQ(ParaValueText(GetParaLogicChannel(1)), "5");
  EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), "1");
  EXPECT_EQ(sim_->ts.Selector(), 7);
  EXPECT_EQ(Requests(0x14), 1 + 4 + 500 + 1);
  EXPECT_EQ(GetCurrentParaCount(), 0); // the selector's reply left the parameter list
  EXPECT_TRUE(view_.Showed("Reading Prg.12 from controller"));
  EXPECT_TRUE(view_.Showed("Reading complete!"));
  EXPECT_FALSE(view_.stopToggleShown);
  EXPECT_FALSE(view_.waitCursor);
  EXPECT_EQ(GetFlagTS(), 1);
}

TEST_F(TsTransfer, ReadStoppedAfterProgramSevenStillEndsCleanly) {
  sim_->ts.Select(3);
  for (int p = 1; p <= 50; ++p) {
    sim_->ts.SetFieldValue(p, 4, "9");
  }
  sim_->ts.SetActivation("1");
  SetParaInPrgList(7, 4, "old", 0);
  view_.stopAfter = 70;
  int32_t error = 0, stopped = 0;
  ASSERT_EQ(ReadProgrammFromCtr(&error, &stopped), 1);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(StoreValue(6, 4), "9");
  EXPECT_EQ(StoreValue(7, 4), "old");
  EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), "1");
  EXPECT_EQ(sim_->ts.Selector(), 3);
  EXPECT_EQ(view_.toggle, 0);
}

// A controller that answers a field with another number every time: the read asks again until its
// retry budget ends, then fails with the field's code, and the stray value is kept nowhere.
TEST_F(TsTransfer, AFieldReplyOfAnotherParameterEndsTheRead) {
  struct Case {
    const char *name;
    uint16_t replyNumber;
    int32_t error;
  };
  const Case cases[] = {
      {"next field", 0xC15, 4},
      {"other group", 0x0983, 3},
      {"a logic channel", 0xC0B, 4},
      {"the activation", 0xC1F, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    sim_->ts.Select(7);
    sim_->ts.SetFieldValue(3, 4, "9");
    sim_->ts.ScriptReadNumber(3, 4, c.replyNumber);
    int32_t error = 0, stopped = 0;
    EXPECT_EQ(ReadProgrammFromCtr(&error, &stopped), 0);
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(view_.stopToggleShown);
    EXPECT_FALSE(view_.waitCursor);
    EXPECT_GT(Requests(0x14), 1 + 4 + 2 * 10 + 5) << "asked again";
    EXPECT_EQ(ParaValueText(GetParaLogicChannel(1)), "0");
    EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), "0");
    EXPECT_EQ(sim_->ts.Selector(), 3) << "no activation read, no selector restore";
  }
}

// A value longer than a store entry holds is never kept empty as if read: the read ends at once, names
// the parameter and keeps the old value; eleven characters are read whole.
TEST_F(TsTransfer, AValueTooLongEndsTheReadNamingItsParameter) {
  struct Case {
    const char *name;
    std::string value;
    bool read;
  };
  const Case cases[] = {
      {"twelve characters", "123456789012", false},
      {"forty characters", std::string(40, '9'), false},
      {"eleven characters", "12345678901", true},
  };
  struct Place {
    const char *name;
    std::function<void(sim::SimTimeSwitch &, const std::string &)> set;
    std::function<std::string()> held;
    const char *parameter;
    int reads; // the read that meets the value is the last one, not asked again
  };
  const Place places[] = {
      {"a field", [](sim::SimTimeSwitch &ts, const std::string &v) { ts.SetFieldValue(12, 4, v); },
       [] { return StoreValue(11, 4); }, "P.C14", 6 + 10 * 11 + 4},
      {"a logic channel", [](sim::SimTimeSwitch &ts, const std::string &v) { ts.SetLogicChannel(1, v); },
       [] { return ParaValueText(GetParaLogicChannel(1)); }, "P.C0B", 3},
      {"the activation", [](sim::SimTimeSwitch &ts, const std::string &v) { ts.SetActivation(v); },
       [] { return ParaValueText(GetParaTimeSwitchActivation()); }, "P.C1F", 506},
  };
  for (const Place &place : places) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(place.name) + ", " + c.name);
      TearDown();
      SetUp();
      view_.messages.clear();
      SetParaInPrgList(11, 4, "old", 0);
      place.set(sim_->ts, c.value);
      int32_t error = 0, stopped = 0;
      EXPECT_EQ(ReadProgrammFromCtr(&error, &stopped), c.read ? 1 : 0);
      if (c.read) {
        EXPECT_EQ(place.held(), c.value);
        EXPECT_TRUE(view_.messages.empty());
        continue;
      }
      EXPECT_NE(place.held(), "") << "kept empty as if read";
      EXPECT_EQ(view_.messages,
                std::vector<std::string>{std::string(place.parameter) +
                                         ": Parameter value is longer than 11 characters!\n"});
      EXPECT_EQ(Requests(0x14), place.reads);
    }
  }
}

// Replies that go astray after the controller took the read (lost on the way back, cut down to an
// acknowledge, or carrying another number): the read resumes at the parameter it wants, so that every
// value ends as the controller holds it, and a lost reply that the library reports costs no time-out.
// The reads are numbered as the controller sees them: 1 the selector, 2 to 5 the channels A to D,
// 6 + 10 x (program - 1) + field the program fields, 506 the activation.
struct AstrayRead {
  const char *name;
  int read;
  enum How { Lost, LostUnreported, NextNumber, Acknowledge } how;
};

void PrintTo(const AstrayRead &c, std::ostream *out) {
  *out << c.name;
}

class TsReadAstray : public TsTransfer, public testing::WithParamInterface<AstrayRead> {
protected:
  // Every field, channel and the activation with a value of its own; program 7 selected.
  void FillController() {
    for (int p = 1; p <= PRG_COUNT; ++p) {
      for (int f = 1; f < PRG_FIELD_COUNT; ++f) {
        sim_->ts.SetFieldValue(p, f, std::to_string(1000 + 10 * p + f));
      }
    }
    for (int i = 0; i < 4; ++i) {
      sim_->ts.SetLogicChannel(i, std::to_string(21 + i));
    }
    sim_->ts.SetActivation("1");
    sim_->ts.Select(7);
  }

  // The clock's time for a read that nothing disturbs.
  int64_t UndisturbedReadMs() {
    FillController();
    int32_t error = 0, stopped = 0;
    const int64_t before = bed_->clock.NowMs();
    EXPECT_EQ(ReadProgrammFromCtr(&error, &stopped), 1);
    return bed_->clock.NowMs() - before;
  }

  void ExpectStoreAsController() {
    for (int p = 0; p < PRG_COUNT; ++p) {
      ASSERT_EQ(StoreValue(p, PRG_NUMBER), std::to_string(p + 1));
      for (int f = 1; f < PRG_FIELD_COUNT; ++f) {
        ParaEntry e{};
        GetParaFromPrgList(&e, p, f);
        ASSERT_EQ(ParaValueText(e), sim_->ts.FieldValue(p + 1, f)) << "program " << p + 1 << " field " << f;
        ASSERT_EQ(e.id, 0xC10 + f);
        ASSERT_EQ(e.status, PRG_STATUS_GOOD);
      }
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ParaValueText(GetParaLogicChannel(i)), sim_->ts.LogicChannel(i)) << "channel " << i;
    }
    EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), "1");
    EXPECT_EQ(sim_->ts.Selector(), 7) << "the selector restored";
    EXPECT_EQ(GetCurrentParaCount(), 0) << "no reply left in the parameter list";
  }
};

TEST_P(TsReadAstray, ResumesAtTheWantedParameter) {
  const AstrayRead c = GetParam();
  const int64_t undisturbed = UndisturbedReadMs();
  TearDown();
  SetUp();
  FillController();
  fake::SetReportLostReplies(c.how != AstrayRead::LostUnreported);
  sim_->meddler.onTheWay = [&](uint8_t cmd, int k,
                               const std::optional<sim::SimFrame> &answer) -> fake::Replacement {
    if (cmd != 0x14 || k != c.read || !answer) {
      return std::nullopt;
    }
    switch (c.how) {
    case AstrayRead::NextNumber: {
      sim::SimFrame next = *answer;
      ++next.data[0];
      return next;
    }
    case AstrayRead::Acknowledge:
      return fake::AckFrame();
    default:
      return fake::Silence();
    }
  };
  int32_t error = 0, stopped = 0;
  const int64_t before = bed_->clock.NowMs();
  ASSERT_EQ(ReadProgrammFromCtr(&error, &stopped), 1) << "error " << error;
  const int64_t took = bed_->clock.NowMs() - before;
  EXPECT_EQ(error, 0);
  ExpectStoreAsController();
  if (c.how != AstrayRead::LostUnreported) {
    // Besides the pause before the activation's read, which a jump back to it repeats.
    const int64_t pause = c.read == 506 ? 2000 : 0;
    EXPECT_LT(took - undisturbed - pause, GetEventTimeout()) << "a retry, not a reply time-out";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TsReadAstray,
    testing::Values(AstrayRead{"SelectorLost", 1, AstrayRead::Lost},
                    AstrayRead{"SelectorNextNumber", 1, AstrayRead::NextNumber},
                    AstrayRead{"ChannelALost", 2, AstrayRead::Lost},
                    AstrayRead{"ChannelBLost", 3, AstrayRead::Lost},
                    AstrayRead{"ChannelCLost", 4, AstrayRead::Lost},
                    AstrayRead{"ChannelDLost", 5, AstrayRead::Lost},
                    AstrayRead{"ChannelANextNumber", 2, AstrayRead::NextNumber},
                    AstrayRead{"ChannelDNextNumber", 5, AstrayRead::NextNumber},
                    AstrayRead{"ChannelBAcknowledge", 3, AstrayRead::Acknowledge},
                    AstrayRead{"FirstFieldLost", 6, AstrayRead::Lost},
                    AstrayRead{"FieldLost", 6 + 20 + 4, AstrayRead::Lost},
                    AstrayRead{"FieldLostUnreported", 6 + 20 + 4, AstrayRead::LostUnreported},
                    AstrayRead{"FieldNextNumber", 6 + 20 + 4, AstrayRead::NextNumber},
                    AstrayRead{"FieldAcknowledge", 6 + 20 + 4, AstrayRead::Acknowledge},
                    AstrayRead{"LastFieldOfAProgramLost", 6 + 20 + 9, AstrayRead::Lost},
                    AstrayRead{"LastFieldOfAProgramNextNumber", 6 + 20 + 9, AstrayRead::NextNumber},
                    AstrayRead{"ProgramNumberNextNumber", 6 + 30, AstrayRead::NextNumber},
                    AstrayRead{"LastFieldOfTheLastProgramLost", 505, AstrayRead::Lost},
                    AstrayRead{"ActivationLost", 506, AstrayRead::Lost},
                    AstrayRead{"ActivationNextNumber", 506, AstrayRead::NextNumber}),
    [](const auto &info) { return std::string(info.param.name); });

// The line dies in the middle of a read: the library reports each request lost, or the port goes
// away. The read ends with its failure once the losses have lasted about one reply time-out, or at
// once; the jumps back do not multiply the waiting.
class TsReadDeadLine : public TsTransfer, public testing::WithParamInterface<bool> {};

TEST_P(TsReadDeadLine, EndsWithAFailureWithoutWaitingOutTheTimeouts) {
  const bool portGoes = GetParam();
  fake::SetReportLostReplies(true);
  bool dead = false;
  sim_->meddler.rule = [&](uint8_t cmd, int k) -> fake::Replacement {
    if (cmd == 0x14 && k == 30 && !dead) {
      dead = true;
      if (portGoes) {
        KVB_HWND target = bed_->loop.Handle();
        target->post(target->context, fake::UiLoop::kMessage, KVB_EVENT_PORT_LOST, 0);
      }
    }
    return dead ? fake::Replacement(fake::Silence()) : std::nullopt;
  };
  int32_t error = 0, stopped = 0;
  const int64_t before = bed_->clock.NowMs();
  EXPECT_EQ(ReadProgrammFromCtr(&error, &stopped), 0);
  EXPECT_EQ(error, 0);
  EXPECT_LT(bed_->clock.NowMs() - before, 2 * GetEventTimeout());
  EXPECT_FALSE(view_.stopToggleShown);
}

INSTANTIATE_TEST_SUITE_P(Table, TsReadDeadLine, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "PortGoes" : "RepliesLost"; });

// The read takes the programs one after the other from the one selected: a selection of program 1
// that the controller did not take, whatever its result, would read another program as program 1.
TEST_F(TsTransfer, SelectionRefusedEndsTheReadWithItsResultAndReadsNoField) {
  for (const uint8_t result : {1, 2, 3, 4, 5, 7}) {
    SCOPED_TRACE(static_cast<int>(result));
    TearDown();
    SetUp();
    SetParaInPrgList(0, 4, "old", 0);
    sim_->ts.Select(7);
    sim_->ts.SetFieldValue(7, 4, "9");
    sim_->ts.ScriptWriteResult(0xC10, 1, result);
    int32_t error = 0, stopped = 0;
    EXPECT_EQ(ReadProgrammFromCtr(&error, &stopped), 0);
    EXPECT_EQ(error, result);
    EXPECT_EQ(Requests(0x14), 1) << "the saved selector only";
    EXPECT_EQ(StoreValue(0, 4), "old");
  }
}

TEST_F(TsTransfer, SelectionWithoutAWriteResultEndsTheRead) {
  sim_->ts.Select(7);
  sim_->controller.InjectNoAnswer(100, 0x11);
  int32_t error = 0, stopped = 0;
  EXPECT_EQ(ReadProgrammFromCtr(&error, &stopped), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Requests(0x14), 1);
}

TEST_F(TsTransfer, FullWriteWithOneRefusedFieldReportsIt) {
  tstest::RandomPrograms(11);
  SetPrgListFromPara();
  SetParaLogicChannel(MakeParaEntry(0xC0C, "3"));
  SetParaTimeSwitchActivation(MakeParaEntry(0xC1F, "1"));
  sim_->ts.Select(9);
  sim_->ts.ScriptWriteResult(0xC14, 12, 4);
  int32_t error = 0;
  ASSERT_EQ(WriteProgrammToCtr(&error), 1);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0], "\nErrors encountered while writing:\n\n"
                               "P.C14: Parameter value is implausible!\n"
                               "\n504 positions have been written.\n"
                               "503 positions have been effectively written.\n");
  for (int p = 0; p < PRG_COUNT; ++p) {
    for (int f = 1; f < PRG_FIELD_COUNT; ++f) {
      if (p == 11 && f == 4) {
        continue;
      }
      ASSERT_EQ(sim_->ts.FieldValue(p + 1, f), GetIPrgStrVal(p, f)) << p << "/" << f;
    }
  }
  EXPECT_EQ(sim_->ts.LogicChannel(2), "3");
  EXPECT_EQ(sim_->ts.Activation(), "1");
  EXPECT_EQ(sim_->ts.Selector(), 9);
  EXPECT_TRUE(view_.Showed("Writing Prg.3 to controller"));
  EXPECT_TRUE(view_.Showed("Writing complete!"));
  EXPECT_FALSE(view_.writeStopped);
  EXPECT_EQ(GetCurrentParaCount(), 0); // placeholders and the selector's reply are gone
}

// Answers that go astray during a write after the controller took the request. A write names its
// parameter, so sending it again is harmless; what must not happen is a write result taken as given
// when none came with its byte, a job failed for a stray answer, or a selector read that restores
// another program. The write of program 12's field 4 is refused (result 4): the report must name it.
// The requests are numbered per command as the controller sees them: writes 1 to 4 the channels, 5 the
// selection, 6 + 10 x (program - 1) + field the fields; write results 1 to 4 the channels, then
// 5 + 10 x (program - 1) + field the fields.
struct AstrayWrite {
  const char *name;
  uint8_t cmd;
  int request;
  enum How { Lost, WithoutItsByte, Acknowledge } how;
};

void PrintTo(const AstrayWrite &c, std::ostream *out) {
  *out << c.name;
}

class TsWriteAstray : public TsTransfer, public testing::WithParamInterface<AstrayWrite> {};

TEST_P(TsWriteAstray, EndsWithTheControllerHoldingEveryValueAndReportsTheRefusal) {
  const AstrayWrite c = GetParam();
  tstest::RandomPrograms(3);
  SetPrgListFromPara();
  SetParaTimeSwitchActivation(MakeParaEntry(0xC1F, "1"));
  sim_->ts.Select(9);
  sim_->ts.ScriptWriteResult(0xC14, 12, 4);
  fake::SetReportLostReplies(true);
  sim_->meddler.onTheWay = [&](uint8_t cmd, int k,
                               const std::optional<sim::SimFrame> &answer) -> fake::Replacement {
    if (cmd != c.cmd || k != c.request || !answer) {
      return std::nullopt;
    }
    switch (c.how) {
    case AstrayWrite::WithoutItsByte:
      return fake::ReplyFrame(cmd, {});
    case AstrayWrite::Acknowledge:
      return fake::AckFrame();
    default:
      return fake::Silence();
    }
  };
  int32_t error = 0;
  ASSERT_EQ(WriteProgrammToCtr(&error), 1);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(view_.messages.size(), 1u) << "the refused field reported";
  EXPECT_NE(view_.messages[0].find("P.C14: Parameter value is implausible!\n"), std::string::npos);
  EXPECT_NE(view_.messages[0].find("503 positions have been effectively written."), std::string::npos);
  for (int p = 0; p < PRG_COUNT; ++p) {
    for (int f = 1; f < PRG_FIELD_COUNT; ++f) {
      if (p != 11 || f != 4) {
        ASSERT_EQ(sim_->ts.FieldValue(p + 1, f), GetIPrgStrVal(p, f)) << p + 1 << "/" << f;
      }
    }
  }
  EXPECT_EQ(sim_->ts.Activation(), "1");
  EXPECT_EQ(sim_->ts.Selector(), 9) << "the selector restored";
  EXPECT_EQ(GetCurrentParaCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TsWriteAstray,
    testing::Values(
        AstrayWrite{"SelectorReplyLost", 0x14, 1, AstrayWrite::Lost},
        AstrayWrite{"ChannelAcknowledgeLost", 0x10, 2, AstrayWrite::Lost},
        AstrayWrite{"FieldAcknowledgeLost", 0x10, 6 + 20 + 4, AstrayWrite::Lost},
        AstrayWrite{"FieldAcknowledgeLostAtAProgramEnd", 0x10, 6 + 20 + 9, AstrayWrite::Lost},
        AstrayWrite{"RefusedWriteResultLost", 0x11, 5 + 110 + 4, AstrayWrite::Lost},
        AstrayWrite{"RefusedWriteResultWithoutItsByte", 0x11, 5 + 110 + 4, AstrayWrite::WithoutItsByte},
        AstrayWrite{"RefusedWriteResultCutToAnAcknowledge", 0x11, 5 + 110 + 4, AstrayWrite::Acknowledge},
        AstrayWrite{"ActivationAcknowledgeLost", 0x10, 506, AstrayWrite::Lost}),
    [](const auto &info) { return std::string(info.param.name); });

// A field write lands in the program that the controller holds selected: when it refuses to select a
// program, none of that program's fields may go out, or they would overwrite another program. The write
// ends there as failed: the programs before it are written, it and every later one stay pending, and no
// report counts a position that was never sent.
TEST_F(TsTransfer, RefusedSelectionEndsTheWriteAsFailedAndWritesNothingOfThatProgram) {
  struct Case {
    const char *name;
    int refusedProgram; // 0: every selection
    uint8_t result;
  };
  const Case cases[] = {
      {"program 12 implausible", 12, 4}, {"program 50 does not exist", 50, 1},
      {"program 3 corrupt", 3, 5},       {"program 7 unknown result", 7, 9},
      {"every program", 0, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    view_.messages.clear();
    tstest::RandomPrograms(5);
    SetPrgListFromPara();
    SetParaTimeSwitchActivation(MakeParaEntry(0xC1F, "1"));
    sim_->ts.Select(9);
    for (int p = 1; p <= PRG_COUNT; ++p) {
      sim_->ts.SetFieldValue(p, 4, "old");
    }
    sim_->ts.ScriptWriteResult(0xC10, c.refusedProgram, c.result);
    int32_t error = 0;
    EXPECT_EQ(WriteProgrammToCtr(&error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(view_.messages.empty()) << "no report of positions: the caller tells of the failure";
    const int firstRefused = c.refusedProgram == 0 ? 1 : c.refusedProgram;
    for (int p = 0; p < PRG_COUNT; ++p) {
      const bool written = p + 1 < firstRefused;
      ASSERT_EQ(sim_->ts.FieldValue(p + 1, 4), written ? GetIPrgStrVal(p, 4) : "old") << p + 1;
      for (int f = 1; f < PRG_FIELD_COUNT; ++f) {
        ParaEntry e{};
        GetParaFromPrgList(&e, p, f);
        ASSERT_EQ(e.status, written ? 0 : 255) << p + 1 << "/" << f;
      }
    }
    EXPECT_EQ(sim_->ts.Activation(), "0") << "nothing sent after the refusal";
    EXPECT_FALSE(view_.Showed("Writing complete!"));
    EXPECT_FALSE(view_.stopToggleShown);
    EXPECT_FALSE(view_.waitCursor);
  }
}

// The report counts what went out: a write stopped after program 7 sent the four channels and 70
// fields, whatever the store still holds pending.
TEST_F(TsTransfer, AStoppedWriteReportsThePositionsItSent) {
  tstest::RandomPrograms(8);
  SetPrgListFromPara();
  sim_->ts.ScriptWriteResult(0xC14, 3, 4);
  view_.stopAfter = 70;
  int32_t error = 0;
  ASSERT_EQ(WriteProgrammToCtr(&error), 1);
  EXPECT_TRUE(view_.writeStopped);
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0], "\nErrors encountered while writing:\n\n"
                               "P.C14: Parameter value is implausible!\n"
                               "\n74 positions have been written.\n"
                               "73 positions have been effectively written.\n");
}

TEST_F(TsTransfer, WriteRefusedAsNotWriteableStopsAndLeavesTheFieldPending) {
  SetPrgListFromPara();
  SetParaTimeSwitchActivation(MakeParaEntry(0xC1F, "1"));
  sim_->ts.Select(4);
  sim_->ts.ScriptWriteResult(0xC13, 5, 2);
  int32_t error = 0;
  EXPECT_EQ(WriteProgrammToCtr(&error), 0);
  EXPECT_EQ(error, 2);
  ParaEntry e{};
  GetParaFromPrgList(&e, 4, 3);
  EXPECT_EQ(e.status, 255);
  EXPECT_EQ(sim_->ts.Activation(), "0"); // not sent
  EXPECT_EQ(sim_->ts.Selector(), 5);     // not restored
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_FALSE(view_.stopToggleShown);
}

TEST_F(TsTransfer, NothingIsWrittenUnderNumberZero) {
  SetPrgListFromPara();
  int32_t error = 0;
  ASSERT_EQ(WriteProgrammToCtr(&error), 1);
  for (const sim::SimFrame &request : sim_->controller.Requests()) {
    if (request.cmd == 0x10) {
      ASSERT_GE(request.data.size(), 2u);
      EXPECT_NE(request.data[0] | request.data[1] << 8, 0);
    }
  }
}

TEST_F(TsTransfer, WriteResultTimeOuts) {
  struct Case {
    int silentTimes;
    int32_t result;
  };
  for (const Case c : {Case{4, 1}, Case{5, 0}}) {
    SCOPED_TRACE(c.silentTimes);
    TearDown();
    SetUp();
    sim_->controller.SetParametrisation(true);
    const uint8_t frame[] = {0x0A, 0x0C, '1'};
    ASSERT_EQ(WriteParaTS(sizeof frame, frame), 1);
    sim_->controller.InjectNoAnswer(c.silentTimes, 0x11);
    EXPECT_EQ(GetWriteResultTS(), c.result);
  }
}

// A write-result reply without its result byte tells nothing: it is asked for again like a reply that
// did not come, under the list write's budget (five misses in a row that have lasted one reply
// time-out end the request); it never leaves a stale result standing.
TEST_F(TsTransfer, AWriteResultWithoutItsByteIsAskedForAgain) {
  struct Case {
    int shortTimes;
    int32_t result;
  };
  constexpr int kNever = 1'000'000; // a controller that never sends the byte
  for (const Case c : {Case{4, 1}, Case{5, 1}, Case{kNever, 0}}) {
    SCOPED_TRACE(c.shortTimes);
    TearDown();
    SetUp();
    sim_->controller.SetParametrisation(true);
    const uint8_t frame[] = {0x0A, 0x0C, '1'};
    ASSERT_EQ(WriteParaTS(sizeof frame, frame), 1);
    SetCurrentIndexes(0, 1);
    SetCurrentParaError(PRG_STATUS_PENDING);
    sim_->line.times = c.shortTimes;
    const int64_t before = bed_->clock.NowMs();
    EXPECT_EQ(GetWriteResultTS(), c.result);
    if (c.result == 1) {
      EXPECT_EQ(Requests(0x11), c.shortTimes + 1);
    } else {
      EXPECT_GE(bed_->clock.NowMs() - before, GetEventTimeout());
    }
    EXPECT_EQ(GetCurrentParaError(), c.result == 1 ? 0 : PRG_STATUS_PENDING);
  }
}

TEST_F(TsTransfer, BusyAnswersAreRepeatedWithoutCounting) {
  sim_->controller.SetParametrisation(true);
  sim_->controller.InjectBusy(12, 0x10);
  const uint8_t frame[] = {0x0A, 0x0C, '1'};
  EXPECT_EQ(WriteParaTS(sizeof frame, frame), 1);
  EXPECT_EQ(Requests(0x10), 13);
  sim_->controller.SetNotSupported(0x11, true);
  EXPECT_EQ(GetWriteResultTS(), 0); // any other answer ends it at once
}

TEST_F(TsTransfer, ClockWrites) {
  int32_t error = 0;
  ASSERT_EQ(SetDate("07-04-2013", &error), 1);
  ASSERT_EQ(SetTime("23:59:30", &error), 1);
  const auto writes = sim_->ts.Writes();
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes[0].number, 0xC04);
  EXPECT_EQ(writes[0].value, "0704");
  EXPECT_EQ(writes[1].number, 0xC06);
  EXPECT_EQ(writes[1].value, "2013");
  EXPECT_EQ(writes[2].value, "23");
  EXPECT_EQ(writes[4].number, 0xC03);
  EXPECT_EQ(Requests(0x11), 5); // every clock write's result is asked for
  EXPECT_EQ(error, 0);
}

TEST_F(TsTransfer, EveryClockWriteResultCounts) {
  struct Case {
    const char *name;
    uint16_t number;
    int result;       // scripted result; -1 no answer to the write-result request, -2 one without its byte
    int32_t exitCode; // of the command line's date-and-time write
  };
  const Case cases[] = {
      {"all good", 0, 0, 0},
      {"date refused as not writeable", 0xC04, 2, 2},
      {"first time write not visible", 0xC01, 3, 3},
      {"minute implausible", 0xC02, 4, 1},
      {"year does not exist", 0xC06, 1, 1},
      {"no write result", 0, -1, 1},
      {"write results without their byte", 0, -2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.result > 0) {
      sim_->ts.ScriptWriteResult(c.number, 0, static_cast<uint8_t>(c.result));
    }
    if (c.result == -1) {
      sim_->controller.InjectNoAnswer(100, 0x11);
    }
    if (c.result == -2) {
      sim_->line.times = 1'000'000;
    }
    SetFlagTS(0);
    EXPECT_EQ(WriteControllerDateTime("12-31-2026", "23:30:05"), c.exitCode);
    if (c.exitCode == 0) {
      const sim::SimTimeSwitch::Clock clock = sim_->ts.GetClock();
      EXPECT_EQ(clock.year, 2026);
      EXPECT_EQ(clock.month, 12);
      EXPECT_EQ(clock.day, 31);
      EXPECT_EQ(clock.hour, 23);
      EXPECT_EQ(clock.minute, 30);
      EXPECT_EQ(clock.second, 5);
    }
  }
}

TEST_F(TsTransfer, MalformedClockTextsAreRefusedWithoutARequest) {
  int32_t error = 0;
  EXPECT_EQ(SetDate("7-4-13", &error), 0);
  EXPECT_EQ(SetTime("1:2", &error), 0);
  EXPECT_EQ(Requests(0x10), 0);
}

TEST_F(TsTransfer, DateAndTimeRead) {
  sim_->ts.SetClock({2013, 7, 4, 9, 5, 3});
  ASSERT_EQ(GetDateTime(), 1);
  EXPECT_STREQ(Link().Data().ctr_date, "2013-07-04");
  EXPECT_STREQ(Link().Data().ctr_time, "09:05:03");

  sim_->ts.ScriptDateTimeLength(7);
  EXPECT_EQ(GetDateTime(), 0);
  EXPECT_STREQ(Link().Data().ctr_date, "");
  EXPECT_STREQ(Link().Data().ctr_time, "");
}

TEST_F(TsTransfer, ProgressPercentAndTexts) {
  EXPECT_EQ(GetProgressPercentTS(0), 0);
  EXPECT_EQ(GetProgressPercentTS(4), 0);
  EXPECT_EQ(GetProgressPercentTS(5), 1);
  EXPECT_EQ(GetProgressPercentTS(500), 100);
  InitProgressBarTS(1);
  EXPECT_EQ(view_.lastPercent, 0);
  EXPECT_TRUE(view_.Showed("Start reading!"));
  InitProgressBarTS(0);
  EXPECT_TRUE(view_.Showed("Start writing!"));
}

} // namespace
