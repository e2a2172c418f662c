// Editing the serial-number field: no bus lock while the field is edited, the confirmed write of
// P.927 through window-event modes 1 and 2, its refusals and failures, and that every way out frees the
// bus lock and leaves the parameter list as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/runtime/ui_thread.h"
#include "protocol/ctr_link.h"
#include "shell/gui/window_callbacks.h"
#include "state/window_state.h"
#include "tests/shell_serial_password/entry_fixture.h"

namespace {

using entrytest::EntryTest;
using entrytest::kReadSerialNumber;
using entrytest::kSerialControl;

const std::string kConfirmText =
    "You have changed serial number!\n\nDo you really want to set new serial number?\n";
const std::string kFailedText = "Setting serial number is failed!\n";

class SerialNumberEntry : public EntryTest {
protected:
  // What a write must leave alone: a held parameter set whose last entry has number 0.
  void HoldParameterSet() {
    Win().pcok = 1;
    OnUi([] {
      ClearParaList();
      ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x100, "5")));
      ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x000, "7")));
      Link().Data().SetWriteIndex(1);
    });
  }

  void ExpectParameterSetUntouched() {
    ASSERT_EQ(GetCurrentParaCount(), 2);
    EXPECT_EQ(GetParaFromList(0).id, 0x100);
    EXPECT_STREQ(GetParaFromList(0).value, "5");
    EXPECT_EQ(GetParaFromList(1).id, 0x000);
    EXPECT_STREQ(GetParaFromList(1).value, "7");
    EXPECT_EQ(GetParaFromList(1).status, 0);
    EXPECT_EQ(Link().Data().GetWriteIndex(), 1);
  }

  // The write is over and nothing of it is left holding the link.
  void ExpectEditEnded() {
    EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
    EXPECT_EQ(Main().ctr_comm.load(), 0);
    EXPECT_FALSE(SerialNumberWriteRunning());
    EXPECT_FALSE(SerialNumberHoldsBusLock());
    EXPECT_TRUE(LockFree(WinLocks().lockHandleG));
    EXPECT_TRUE(LockFree(WinLocks().lockPollHandleG));
  }

  // The timer's poll runs again: a presence poll goes out on the next tick.
  void ExpectPollRuns() {
    fake::ClearSent();
    bed.Tick();
    EXPECT_EQ(SentWith(CtrCommand::PingCtr).size(), 1u);
  }
};

TEST_F(SerialNumberEntry, FocusTakesNoBusLockAndLeavingUnchangedSendsNothingEveryTime) {
  for (int edit = 0; edit < 2; ++edit) {
    fake::ClearSent();
    Event(kSerialControl, ui::EVENT_GOT_FOCUS);
    EXPECT_FALSE(SerialNumberHoldsBusLock()) << "edit " << edit;
    EXPECT_TRUE(LockFree(WinLocks().lockHandleG)) << "the poll goes on while the field is edited";
    Event(kSerialControl, ui::EVENT_LOST_FOCUS);
    ExpectEditEnded();
    EXPECT_TRUE(fake::Sent().empty());
    EXPECT_TRUE(Popups().empty());
    ExpectPollRuns();
  }
}

// Ticks of the timer while the field has the focus. A tick that cannot get on within a generous limit
// is reported, and the edit is ended so that it can finish.
class SerialNumberFocused : public SerialNumberEntry {
protected:
  bool TicksGoOn(int ticks) {
    auto done = std::async(std::launch::async, [&] {
      for (int i = 0; i < ticks; ++i) {
        bed.Tick();
      }
    });
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
      return true;
    }
    OnUi([] { EndSerialPasswordEntry(); });
    done.wait();
    return false;
  }
};

TEST_F(SerialNumberFocused, LostControllerShowsAtTheNextPresencePoll) {
  Event(kSerialControl, ui::EVENT_GOT_FOCUS);
  controller.InjectNoAnswer(100, CtrCommand::PingCtr);
  // The first lost poll of a controller that answers the tab's poll is a lost reply; the second is not.
  ASSERT_TRUE(TicksGoOn(2)) << "the timer's tick waits while the field has the focus";
  EXPECT_EQ(Main().ctr_present.load(), 0);
  EXPECT_EQ(bed.Attribute(Win().handle, 27, ui::ATTR_VISIBLE), 0) << "the link lamp goes out";
  ui::Value label;
  ui::GetCtrlAttribute(Win().handle, 36, ui::ATTR_LABEL_TEXT, label);
  EXPECT_EQ(ui::ValueAsText(label), "Connect");
}

TEST_F(SerialNumberFocused, ControllerLostAndBackWhileTheFieldHasTheFocusWritesNothingOnLeaving) {
  // The loss resets the field and the number; the controller's number read back meanwhile must not
  // make the reset field look like a change of the user's.
  Event(kSerialControl, ui::EVENT_GOT_FOCUS);
  controller.InjectNoAnswer(2, CtrCommand::PingCtr); // two polls in a row: the controller is lost
  ASSERT_TRUE(TicksGoOn(2));
  ASSERT_EQ(Main().ctr_present.load(), 0);
  ASSERT_TRUE(TicksGoOn(4));
  ASSERT_EQ(Main().ctr_present.load(), 1);
  ASSERT_GE(SentWith(CtrCommand::JumpToPara).size(), 1u) << "the serial number was read meanwhile";
  Event(kSerialControl, ui::EVENT_LOST_FOCUS);
  EXPECT_TRUE(SentWith(CtrCommand::WritePara).empty());
  EXPECT_TRUE(Popups().empty());
  EXPECT_EQ(controller.ValueOf(0x927), std::to_string(kReadSerialNumber));
  ExpectEditEnded();
  bed.Tick();
  bed.Tick();
  bed.Tick();
  EXPECT_EQ(SerialField(), kReadSerialNumber) << "shown again once the field is left";
}

TEST_F(SerialNumberFocused, PollLeavesTheNumberBeingTypedAndItIsWrittenOnLeaving) {
  Event(kSerialControl, ui::EVENT_GOT_FOCUS);
  SetSerialField(555);
  ASSERT_TRUE(TicksGoOn(3)) << "the timer's tick waits while the field has the focus";
  EXPECT_EQ(SentWith(CtrCommand::JumpToPara).size(), 1u) << "the serial number is still read";
  EXPECT_EQ(SerialField(), 555u);
  EXPECT_EQ(bed.Attribute(Win().handle, kSerialControl, ui::ATTR_VISIBLE), 1);
  Event(kSerialControl, ui::EVENT_LOST_FOCUS);
  EXPECT_EQ(controller.ValueOf(0x927), "555");
  ExpectEditEnded();
}

TEST_F(SerialNumberEntry, ChangedNumberIsWrittenAsP927AndTakenOverAfterTheResult) {
  HoldParameterSet();
  EnterSerialNumber(12345678);

  const auto writes = SentWith(CtrCommand::WritePara);
  ASSERT_EQ(writes.size(), 1u);
  const std::vector<uint8_t> expected = {0x27, 0x09, '1', '2', '3', '4', '5', '6', '7', '8'};
  EXPECT_EQ(writes[0].data, expected);
  const auto results = SentWith(CtrCommand::GetWriteResult);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].data.empty());

  EXPECT_EQ(controller.ValueOf(0x927), "12345678");
  EXPECT_EQ(Win().ulSerNumG.load(), 12345678u);
  EXPECT_EQ(SerialField(), 12345678u);
  EXPECT_EQ(Popups(), std::vector<std::string>{kConfirmText});
  ExpectEditEnded();
  ExpectParameterSetUntouched();
  ExpectPollRuns();
}

TEST_F(SerialNumberEntry, TwoSuccessiveEditsBothWrite) {
  EnterSerialNumber(111);
  EXPECT_EQ(controller.ValueOf(0x927), "111");
  Event(kSerialControl, ui::EVENT_LOST_FOCUS); // leaving after the write: unchanged now
  EnterSerialNumber(4294967295u);
  EXPECT_EQ(controller.ValueOf(0x927), "4294967295");
  EXPECT_EQ(Win().ulSerNumG.load(), 4294967295u);
  EXPECT_EQ(SentWith(CtrCommand::WritePara).size(), 2u);
  ExpectEditEnded();
}

TEST_F(SerialNumberEntry, AnswerOtherThanYesPutsTheOldNumberBackAndSendsNothing) {
  bed.confirm = false;
  EnterSerialNumber(999);
  EXPECT_EQ(SerialField(), kReadSerialNumber);
  EXPECT_EQ(Win().ulSerNumG.load(), kReadSerialNumber);
  EXPECT_TRUE(fake::Sent().empty());
  EXPECT_EQ(Popups(), std::vector<std::string>{kConfirmText});
  ExpectEditEnded();
}

// The question takes the focus from the field; while it is open the timer's poll must leave the field
// showing the number the question is about.
TEST_F(SerialNumberEntry, WhileTheQuestionIsOpenTheFieldShowsTheNumberAboutToBeWritten) {
  bool editing = false;
  uint32_t shown = 0;
  ui::SetPopupResponder([&](const ui::PopupRequest &) {
    ui::DispatchCtrlEvent(Win().handle, kSerialControl, ui::EVENT_LOST_FOCUS, 0, 0);
    editing = SerialNumberBeingEdited();
    shown = SerialField();
    ui::PopupAnswer answer;
    answer.result = 0;
    return answer;
  });
  EnterSerialNumber(999);
  ui::SetPopupResponder(nullptr);
  EXPECT_TRUE(editing) << "the poll would put the controller's number into the field";
  EXPECT_EQ(shown, 999u);
  EXPECT_EQ(SerialField(), kReadSerialNumber) << "No puts the old number back";
  ExpectEditEnded();
}

struct RefusalCase {
  uint8_t result;
  const char *message;
};

class SerialNumberRefused : public SerialNumberEntry, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SerialNumberRefused, ControllersResultIsShownAndTheOldNumberKept) {
  HoldParameterSet();
  controller.ForceWriteResult(0x927, GetParam().result);
  EnterSerialNumber(77);
  EXPECT_EQ(Win().ulSerNumG.load(), kReadSerialNumber);
  EXPECT_EQ(SerialField(), kReadSerialNumber);
  EXPECT_EQ(Popups(), (std::vector<std::string>{kConfirmText, GetParam().message}));
  ExpectEditEnded();
  ExpectParameterSetUntouched();
}

INSTANTIATE_TEST_SUITE_P(WriteResults, SerialNumberRefused,
                         ::testing::Values(RefusalCase{1, "Parameter for serial number doesn't exist!\n"},
                                           RefusalCase{2, "Parameter for serial number isn't writeable!\n"},
                                           RefusalCase{3, "Parameter for serial number isn't visible!\n"},
                                           RefusalCase{4, "Serial number isn't plausible!\n"},
                                           RefusalCase{5, "Setting serial number is failed!\n"},
                                           RefusalCase{7, "Setting serial number is failed!\n"}),
                         [](const auto &info) { return "Result" + std::to_string(info.param.result); });

struct FailureCase {
  const char *name;
  std::function<void(sim::SimController &)> arrange;
  size_t resultRequests;
  const char *controllerHolds; // a write acknowledged before its result failed has taken place
};

class SerialNumberFailed : public SerialNumberEntry, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SerialNumberFailed, UnexpectedReplyEndsTheWriteWithoutRepeatingIt) {
  HoldParameterSet();
  GetParam().arrange(controller);
  EnterSerialNumber(4711);
  EXPECT_EQ(SentWith(CtrCommand::WritePara).size(), 1u) << "a busy write is not repeated";
  EXPECT_EQ(SentWith(CtrCommand::GetWriteResult).size(), GetParam().resultRequests);
  EXPECT_EQ(Popups(), (std::vector<std::string>{kConfirmText, kFailedText}));
  EXPECT_EQ(Win().ulSerNumG.load(), kReadSerialNumber);
  EXPECT_EQ(SerialField(), kReadSerialNumber);
  EXPECT_EQ(controller.ValueOf(0x927), GetParam().controllerHolds);
  ExpectEditEnded();
  ExpectParameterSetUntouched();
  ExpectPollRuns();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SerialNumberFailed,
    ::testing::Values(
        FailureCase{"WriteBusy", [](sim::SimController &c) { c.InjectBusy(1, CtrCommand::WritePara); }, 0,
                    "20240815"},
        FailureCase{"WriteNotSupported",
                    [](sim::SimController &c) { c.SetNotSupported(CtrCommand::WritePara, true); }, 0,
                    "20240815"},
        FailureCase{"NotInParametrisation", [](sim::SimController &c) { c.SetParametrisation(false); }, 0,
                    "20240815"},
        FailureCase{"ResultBusy", [](sim::SimController &c) { c.InjectBusy(1, CtrCommand::GetWriteResult); },
                    1, "4711"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SerialNumberEntry, UnansweredWriteEndsAfterTheReplyTimeoutAndFreesTheLock) {
  HoldParameterSet();
  controller.InjectNoAnswer(1, CtrCommand::WritePara);
  EnterSerialNumber(4711);
  EXPECT_EQ(getWinEvent(), WINEVENT_SERIAL_WRITE);
  EXPECT_EQ(Main().ctr_comm.load(), 1);
  EXPECT_FALSE(LockFree(WinLocks().lockHandleG));
  bool early = true;
  OnUi([&] { early = ExpireReplyWatch(); });
  EXPECT_FALSE(early) << "nothing ends before the reply time-out";

  EXPECT_TRUE(ExpireAfterReplyTimeout());
  EXPECT_EQ(Popups(), (std::vector<std::string>{kConfirmText, kFailedText}));
  EXPECT_EQ(SerialField(), kReadSerialNumber);
  ExpectEditEnded();
  ExpectParameterSetUntouched();
  ExpectPollRuns();
}

TEST_F(SerialNumberEntry, UnansweredResultRequestEndsAfterTheReplyTimeout) {
  controller.InjectNoAnswer(1, CtrCommand::GetWriteResult);
  EnterSerialNumber(4711);
  EXPECT_EQ(getWinEvent(), WINEVENT_SERIAL_RESULT);
  EXPECT_TRUE(ExpireAfterReplyTimeout());
  EXPECT_EQ(Win().ulSerNumG.load(), kReadSerialNumber);
  ExpectEditEnded();
}

struct LateResultCase {
  uint8_t result;
  uint32_t taken;
  std::vector<std::string> popups;
};

class SerialNumberListEmptied : public SerialNumberEntry,
                                public ::testing::WithParamInterface<LateResultCase> {};

TEST_P(SerialNumberListEmptied, ResultStillReachesTheWriteAndNoEntryOfTheList) {
  // The list is emptied and refilled while the result is awaited (the parametrisation tab drops a set
  // it does not hold): the result must neither be lost nor land in an entry of the new list.
  controller.InjectNoAnswer(1, CtrCommand::GetWriteResult);
  EnterSerialNumber(4711);
  ASSERT_EQ(getWinEvent(), WINEVENT_SERIAL_RESULT);
  OnUi([] {
    ClearParaList();
    ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x200, "9")));
    Link().Data().SetWriteIndex(0);
  });
  fake::InjectFrame(sim::SimFrame{2, CtrCommand::GetWriteResult, 1, {GetParam().result}});
  Settle();
  EXPECT_EQ(Win().ulSerNumG.load(), GetParam().taken);
  EXPECT_EQ(Popups(), GetParam().popups);
  ASSERT_EQ(GetCurrentParaCount(), 1);
  EXPECT_EQ(GetParaFromList(0).id, 0x200);
  EXPECT_EQ(GetParaFromList(0).status, 0);
  ExpectEditEnded();
}

INSTANTIATE_TEST_SUITE_P(
    Results, SerialNumberListEmptied,
    ::testing::Values(LateResultCase{0, 4711, {kConfirmText}},
                      LateResultCase{
                          4, kReadSerialNumber, {kConfirmText, "Serial number isn't plausible!\n"}}),
    [](const auto &info) { return "Result" + std::to_string(info.param.result); });

TEST_F(SerialNumberEntry, CommitWhileTheWriteRunsStartsNoSecondWrite) {
  controller.InjectNoAnswer(1, CtrCommand::WritePara);
  EnterSerialNumber(1000);
  SetSerialField(2000);
  Event(kSerialControl, ui::EVENT_COMMIT);
  Event(kSerialControl, ui::EVENT_LOST_FOCUS);
  EXPECT_EQ(SentWith(CtrCommand::WritePara).size(), 1u);
  EXPECT_EQ(Popups(), std::vector<std::string>{kConfirmText});
  EXPECT_TRUE(ExpireAfterReplyTimeout());
  ExpectEditEnded();
}

TEST_F(SerialNumberEntry, ClosingTheMainWindowWithAChangedNumberAsksAndWrites) {
  Event(kSerialControl, ui::EVENT_GOT_FOCUS);
  SetSerialField(31337);
  OnUi([] { ui::DispatchPanelEvent(Win().handle, ui::EVENT_CLOSE, 0, 0); });
  Settle();
  EXPECT_EQ(Popups(), std::vector<std::string>{kConfirmText});
  EXPECT_EQ(controller.ValueOf(0x927), "31337");
  EXPECT_EQ(Win().ulSerNumG.load(), 31337u);
  ExpectEditEnded();
}

TEST_F(SerialNumberEntry, MainPanelLosingTheFocusWhileTheFieldHasNoneChangesNothing) {
  // The timer's poll has taken a new number into ulSerNumG and not yet into the field.
  Win().ulSerNumG = 5150;
  OnUi([] { ui::DispatchPanelEvent(Win().handle, ui::EVENT_LOST_FOCUS, 0, 0); });
  Settle();
  EXPECT_TRUE(Popups().empty());
  EXPECT_TRUE(fake::Sent().empty());
  EXPECT_EQ(controller.ValueOf(0x927), std::to_string(kReadSerialNumber));
  ExpectEditEnded();
}

TEST_F(SerialNumberEntry, CommitAfterAWriteWhileTheFieldKeepsTheFocusWritesAgainUnderTheBusLock) {
  EnterSerialNumber(111);
  ASSERT_FALSE(SerialNumberHoldsBusLock()) << "the write's end gives the lock back";
  SetSerialField(222);
  Event(kSerialControl, ui::EVENT_COMMIT);
  EXPECT_EQ(controller.ValueOf(0x927), "222");
  EXPECT_EQ(SentWith(CtrCommand::WritePara).size(), 2u);
  Event(kSerialControl, ui::EVENT_LOST_FOCUS);
  ExpectEditEnded();
}

TEST_F(SerialNumberEntry, ChangeWhileAQueuedTransferRunsIsPutBack) {
  Main().ctr_comm = 1; // a whole-list read takes its replies without a lock
  EnterSerialNumber(4711);
  EXPECT_TRUE(SentWith(CtrCommand::WritePara).empty());
  EXPECT_EQ(SerialField(), kReadSerialNumber);
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
  EXPECT_FALSE(SerialNumberHoldsBusLock());
  Main().ctr_comm = 0;
}

TEST_F(SerialNumberEntry, ChangeWhileAPasswordWaitsForItsReplyIsPutBack) {
  controller.InjectNoAnswer(1, CtrCommand::SetPassword);
  SetPasswordField("3333");
  Event(entrytest::kPasswordControl, ui::EVENT_COMMIT);
  ASSERT_EQ(getWinEvent(), WINEVENT_PASSWORD);
  EnterSerialNumber(4711);
  EXPECT_TRUE(SentWith(CtrCommand::WritePara).empty());
  EXPECT_EQ(getWinEvent(), WINEVENT_PASSWORD) << "the password keeps its replies";
  EXPECT_EQ(SerialField(), kReadSerialNumber);
  EXPECT_FALSE(SerialNumberHoldsBusLock());
  EXPECT_TRUE(ExpireAfterReplyTimeout());
  EXPECT_TRUE(LockFree(WinLocks().lockHandleG));
}

TEST_F(SerialNumberEntry, QuitWithAFocusedFieldLeavesTheLocksFree) {
  Event(kSerialControl, ui::EVENT_GOT_FOCUS);
  OnUi([] { HandleQuitButton(Win().handle, 0, ui::EVENT_COMMIT, nullptr, 0, 0); });
  EXPECT_FALSE(SerialNumberHoldsBusLock());
  EXPECT_TRUE(LockFree(WinLocks().lockHandleG));
  EXPECT_TRUE(LockFree(WinLocks().lockPollHandleG));
}

TEST_F(SerialNumberEntry, QuitDuringAWriteEndsItQuietly) {
  HoldParameterSet();
  controller.InjectNoAnswer(1, CtrCommand::WritePara);
  EnterSerialNumber(4711);
  OnUi([] { HandleQuitButton(Win().handle, 0, ui::EVENT_COMMIT, nullptr, 0, 0); });
  EXPECT_EQ(Popups(), std::vector<std::string>{kConfirmText});
  EXPECT_EQ(SerialField(), kReadSerialNumber);
  ExpectEditEnded();
  ExpectParameterSetUntouched();
}

} // namespace

namespace {

// The window's thread waiting for the bus lock to start the write: the timer thread holds it for an
// exchange whose reply only the window's thread can deliver, so the wait must keep serving events, and
// the write goes out once the lock is free.
TEST_F(SerialNumberEntry, WriteWaitingForTheBusLockServesEventsAndGoesOutAfterwards) {
  std::thread::id loopThread;
  OnUi([&] { loopThread = std::this_thread::get_id(); });

  // Let go once the window's thread has served an event; after a generous limit otherwise, so that a
  // fault shows as a failure rather than a hang.
  entrytest::BusLockHolder timerThread(std::chrono::seconds(5));

  int servings = 0;
  ui::SetUiThreadHooks(ui::UiThreadHooks{[loopThread] { return std::this_thread::get_id() == loopThread; },
                                         [&] {
                                           if (servings++ == 0) {
                                             timerThread.Release();
                                           }
                                         },
                                         [](std::function<void()>) { return false; }});
  Event(kSerialControl, ui::EVENT_GOT_FOCUS);
  SetSerialField(4711);
  OnUi([] { ui::DispatchCtrlEvent(Win().handle, kSerialControl, ui::EVENT_COMMIT, 0, 0); });
  ui::ClearUiThreadHooks();
  Settle();

  EXPECT_GT(servings, 0) << "the wait must serve the window's events";
  EXPECT_EQ(controller.ValueOf(0x927), "4711");
  ExpectEditEnded();
}

} // namespace
