// The password field: what is refused before sending, the exchange in window-event mode 5 with its
// busy repeats, failures and time-out, and that the password never appears in a message.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "protocol/ctr_link.h"
#include "protocol/run_settings.h"
#include "shell/gui/main_window.h"
#include "state/window_state.h"
#include "tests/shell_serial_password/entry_fixture.h"

namespace {

using entrytest::EntryTest;
using entrytest::kPasswordControl;
using testbed::WindowTestBed;

// Adds to the fixture the commit of a password and the checks that every ended exchange and every
// failure message must pass.
class PasswordEntry : public EntryTest {
protected:
  // The text is set on the loop thread, then the commit is dispatched and settled, so every reply
  // the exchange posts has been handled before this returns.
  void Commit(const std::string &password) {
    SetPasswordField(password);
    Event(kPasswordControl, ui::EVENT_COMMIT);
  }

  // Whether acknowledged, failed or timed out, an ended exchange has cleared the window-event mode
  // and ctr_comm, emptied the field and stopped the reply watch.
  void ExpectExchangeEnded() {
    EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
    EXPECT_EQ(Main().ctr_comm.load(), 0);
    EXPECT_EQ(PasswordField(), "");
    EXPECT_FALSE(ReplyWatchRunning());
  }

  // Each popup's text is searched for the password; the failing text is printed with the failure.
  void ExpectNoMessageNames(const std::string &password) {
    for (const std::string &text : Popups()) {
      EXPECT_EQ(text.find(password), std::string::npos) << text;
    }
  }
};

// SetUp's ticks have read level 1. Committing "3333" sends the four characters as typed rather
// than a number, and the controller then reports level 3.
TEST_F(PasswordEntry, AcknowledgedPasswordIsSentAsItsCharactersAndTheFieldEmptied) {
  ASSERT_EQ(controller.PasswordLevel(), 1);
  Commit("3333");
  const auto sent = SentWith(CtrCommand::SetPassword);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{'3', '3', '3', '3'}));
  EXPECT_EQ(controller.PasswordLevel(), 3);
  EXPECT_TRUE(Popups().empty());
  ExpectExchangeEnded();
  for (int tick = 0; tick < 3; ++tick) {
    bed.Tick(); // the rotating poll reads the new level
  }
  // The level is kept as text, so the acknowledged "3333" shows up as "3" once the poll has read
  // it.
  EXPECT_STREQ(Link().Data().paralevel, "3");
}

// Only the commit sends: changing the value, or gaining or losing the focus, leaves the frame list
// empty and the typed text in place.
TEST_F(PasswordEntry, OtherEventsThanTheCommitSendNothing) {
  SetPasswordField("3333");
  for (const int event : {ui::EVENT_VAL_CHANGED, ui::EVENT_GOT_FOCUS, ui::EVENT_LOST_FOCUS}) {
    Event(kPasswordControl, event);
  }
  EXPECT_TRUE(fake::Sent().empty());
  EXPECT_EQ(PasswordField(), "3333");
}

// The name becomes the test's suffix; message is the single popup expected for that password.
struct RefusedCase {
  const char *name;
  const char *password;
  const char *message;
};

class PasswordRefused : public PasswordEntry, public ::testing::WithParamInterface<RefusedCase> {};

// A refused text sets no mode and takes no part of the link, and stays in the field so that it can
// be corrected.
TEST_P(PasswordRefused, NothingIsSentAndTheFieldKept) {
  Commit(GetParam().password);
  EXPECT_TRUE(fake::Sent().empty());
  EXPECT_EQ(Popups(), std::vector<std::string>{GetParam().message});
  EXPECT_EQ(PasswordField(), GetParam().password);
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
  EXPECT_EQ(Main().ctr_comm.load(), 0);
}

// "GGGGG" is not hex yet gets the length message, so length is checked first: four characters
// pass, five or more are refused. Empty, a lone minus and a space fail the hex check.
INSTANTIATE_TEST_SUITE_P(
    Texts, PasswordRefused,
    ::testing::Values(RefusedCase{"FiveHexDigits", "12345", "This password is too long!\n"},
                      RefusedCase{"LengthBeforeDigits", "GGGGG", "This password is too long!\n"},
                      RefusedCase{"SevenCharacters", "1234567", "This password is too long!\n"},
                      RefusedCase{"LetterBeyondF", "12G4", "This is not a valid hex-number!\n"},
                      RefusedCase{"Empty", "", "This is not a valid hex-number!\n"},
                      RefusedCase{"LoneMinus", "-", "This is not a valid hex-number!\n"},
                      RefusedCase{"Space", "12 4", "This is not a valid hex-number!\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A leading minus and lower-case letters pass the check; the four characters go out unchanged,
// with no case change.
TEST_F(PasswordEntry, LowerCaseAndLeadingMinusAreSentAsTyped) {
  Commit("-abc");
  const auto sent = SentWith(CtrCommand::SetPassword);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{'-', 'a', 'b', 'c'}));
  ExpectExchangeEnded();
}

// busyReplies is how many busy replies the controller gives before acknowledging; requests is how
// many SetPassword frames are then expected; failed says whether the exchange ends with
// "Connection failed!".
struct BusyCase {
  int busyReplies;
  size_t requests;
  bool failed;
};

class PasswordBusy : public PasswordEntry, public ::testing::WithParamInterface<BusyCase> {};

// Each busy reply sends the same frame again: 1 busy gives 2 requests; 29 busy gives 30, the
// thirtieth acknowledged; 30 busy gives 30 and then the failure, with no thirty-first request and
// the level left at 1.
TEST_P(PasswordBusy, BusyRepliesAreRepeatedUntilTheThirtieth) {
  controller.InjectBusy(GetParam().busyReplies, CtrCommand::SetPassword);
  Commit("4444");
  EXPECT_EQ(SentWith(CtrCommand::SetPassword).size(), GetParam().requests);
  for (const auto &frame : SentWith(CtrCommand::SetPassword)) {
    EXPECT_EQ(frame.data, (std::vector<uint8_t>{'4', '4', '4', '4'}));
  }
  if (GetParam().failed) {
    EXPECT_EQ(Popups(), std::vector<std::string>{"Connection failed!"});
    EXPECT_EQ(controller.PasswordLevel(), 1);
  } else {
    EXPECT_TRUE(Popups().empty());
    EXPECT_EQ(controller.PasswordLevel(), 4);
  }
  ExpectExchangeEnded();
}

INSTANTIATE_TEST_SUITE_P(Counts, PasswordBusy,
                         ::testing::Values(BusyCase{1, 2, false}, BusyCase{29, 30, false},
                                           BusyCase{30, 30, true}),
                         [](const auto &info) { return "Busy" + std::to_string(info.param.busyReplies); });

// arrange puts the controller into the state that makes it answer the password with something
// other than an acknowledge or busy.
struct FailedCase {
  const char *name;
  std::function<void(sim::SimController &)> arrange;
};

class PasswordFailed : public PasswordEntry, public ::testing::WithParamInterface<FailedCase> {};

// Such a reply is not repeated: one request, one popup, and the message does not contain the
// password.
TEST_P(PasswordFailed, ReplyOtherThanAcknowledgeOrBusyEndsWithConnectionFailed) {
  GetParam().arrange(controller);
  Commit("2222");
  EXPECT_EQ(SentWith(CtrCommand::SetPassword).size(), 1u);
  EXPECT_EQ(Popups(), std::vector<std::string>{"Connection failed!"});
  ExpectExchangeEnded();
  ExpectNoMessageNames("2222");
}

INSTANTIATE_TEST_SUITE_P(Replies, PasswordFailed,
                         ::testing::Values(FailedCase{"NotInParametrisation",
                                                      [](sim::SimController &c) {
                                                        c.SetParametrisation(false);
                                                      }},
                                           FailedCase{"NotSupported",
                                                      [](sim::SimController &c) {
                                                        c.SetNotSupported(CtrCommand::SetPassword, true);
                                                      }}),
                         [](const auto &info) { return std::string(info.param.name); });

// With the reply swallowed, the exchange stays in WINEVENT_PASSWORD with ctr_comm set and the
// field dimmed; only the reply time-out ends it, which also undims the field.
TEST_F(PasswordEntry, UnansweredPasswordEndsAfterTheReplyTimeout) {
  controller.InjectNoAnswer(1, CtrCommand::SetPassword);
  Commit("3333");
  EXPECT_EQ(getWinEvent(), WINEVENT_PASSWORD);
  EXPECT_EQ(Main().ctr_comm.load(), 1);
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, kPasswordControl, ui::ATTR_DIMMED), 1);
  EXPECT_TRUE(ExpireAfterReplyTimeout());
  EXPECT_EQ(Popups(), std::vector<std::string>{"Connection failed!"});
  ExpectExchangeEnded();
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, kPasswordControl, ui::ATTR_DIMMED), 0);
}

// While an unanswered serial-number write holds WINEVENT_SERIAL_WRITE, a password commit sends
// nothing and leaves the mode to the write; the write's time-out then frees the bus lock.
TEST_F(PasswordEntry, PasswordIsNotSentWhileASerialNumberWriteWaits) {
  controller.InjectNoAnswer(1, CtrCommand::WritePara);
  EnterSerialNumber(4711);
  ASSERT_EQ(getWinEvent(), WINEVENT_SERIAL_WRITE);
  SetPasswordField("3333");
  OnUi([] { HandlePasswordField(Win().handle, kPasswordControl, ui::EVENT_COMMIT, nullptr, 0, 0); });
  Settle();
  EXPECT_TRUE(SentWith(CtrCommand::SetPassword).empty());
  EXPECT_EQ(getWinEvent(), WINEVENT_SERIAL_WRITE);
  EXPECT_TRUE(ExpireAfterReplyTimeout());
  EXPECT_EQ(getWinEvent(), WINEVENT_NONE);
  EXPECT_TRUE(LockFree(WinLocks().lockHandleG));
}

// With no command named, the controller answers none of the next ten requests, whatever they are.
TEST_F(PasswordEntry, DisconnectDuringTheExchangeLeavesTheBusyStateToTheDisconnect) {
  controller.InjectNoAnswer(10); // the link is gone
  Commit("3333");
  ASSERT_EQ(getWinEvent(), WINEVENT_PASSWORD);
  // The Disconnect thread ends the mode and the busy state, then its refreshes wait for the bus lock
  // that the exchange holds until its time-out.
  std::thread disconnect(RunDisconnect);
  // Waits with no limit for the Disconnect thread to clear the mode; the exchange's time-out only
  // comes after.
  while (getWinEvent() != WINEVENT_NONE) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ExpireAfterReplyTimeout());
  disconnect.join();
  EXPECT_TRUE(Popups().empty()) << "the Disconnect ended the exchange, not a failure";
  EXPECT_FALSE(ReplyWatchRunning());
  EXPECT_TRUE(LockFree(WinLocks().lockHandleG));
}

} // namespace

namespace {

// An exchange of the timer is under way when the password is committed: while the password's mode is
// set every reply goes to it, so the password waits until the timer's exchange is over.
TEST_F(PasswordEntry, PasswordWaitsForTheTimersExchangeToEnd) {
  // Starts true so that the check below also fails if the holder never ran its callback.
  bool sentWhileHeld = true;
  {
    // Holds the bus lock for up to 100 ms and, just before letting go, records whether the
    // password frame had already gone out. Leaving the block releases the lock and joins, so the
    // checks below see the exchange after the lock came free.
    entrytest::BusLockHolder timerThread(std::chrono::milliseconds(100),
                                         [&] { sentWhileHeld = !SentWith(CtrCommand::SetPassword).empty(); });
    Commit("3333");
  }
  EXPECT_FALSE(sentWhileHeld);
  EXPECT_EQ(SentWith(CtrCommand::SetPassword).size(), 1u);
  EXPECT_EQ(controller.PasswordLevel(), 3);
  ExpectExchangeEnded();
  EXPECT_FALSE(PasswordHoldsBusLock());
  EXPECT_TRUE(LockFree(WinLocks().lockHandleG));
}

// Disconnect ends the mode of an unanswered password while its exchange still holds the bus lock until
// its time-out; a password committed meanwhile takes that hold over, so the lock is free once it ends.
TEST_F(PasswordEntry, PasswordCommittedAfterADisconnectEndedTheLastOneLeavesTheBusLockFree) {
  // The first password gets no reply, so its exchange keeps the bus lock until its time-out.
  controller.InjectNoAnswer(1, CtrCommand::SetPassword);
  Commit("3333");
  ASSERT_TRUE(PasswordHoldsBusLock());
  // Does on the loop thread what Disconnect does: ends the mode and ctr_comm while the first
  // exchange's hold on the lock remains.
  OnUi([] {
    setWinEvent(WINEVENT_NONE);
    SetCtrComm(0);
  });
  Commit("4444");
  ASSERT_EQ(SentWith(CtrCommand::SetPassword).size(), 2u);
  ExpectExchangeEnded();
  EXPECT_FALSE(PasswordHoldsBusLock());
  EXPECT_TRUE(LockFree(WinLocks().lockHandleG)) << "the last exchange's hold was never given back";
}

// While unanswered, the test thread cannot take the bus lock; after expiry both the exchange's own
// flag and a try on the lock show it free.
TEST_F(PasswordEntry, ExchangeHoldsTheBusLockUntilItEnds) {
  controller.InjectNoAnswer(1, CtrCommand::SetPassword);
  Commit("3333");
  EXPECT_TRUE(PasswordHoldsBusLock());
  EXPECT_FALSE(LockFree(WinLocks().lockHandleG));
  EXPECT_TRUE(ExpireAfterReplyTimeout());
  EXPECT_FALSE(PasswordHoldsBusLock());
  EXPECT_TRUE(LockFree(WinLocks().lockHandleG));
}

} // namespace

namespace {

// With the parametrisation time-out at 2500 and the event time-out at 100, 2499 ms does not expire
// the watch and 2500 does, so the longer one is used.
TEST_F(PasswordEntry, ReplyTimeoutIsNeverTheShortOneOfAnAbsentController) {
  Settings().slParaTimeoutG = 2500;
  SetEventTimeout(100);
  controller.InjectNoAnswer(1, CtrCommand::SetPassword);
  Commit("3333");
  bed.link.clock.Advance(2499);
  bool expired = true;
  OnUi([&] { expired = ExpireReplyWatch(); });
  EXPECT_FALSE(expired);
  bed.link.clock.Advance(1);
  OnUi([&] { expired = ExpireReplyWatch(); });
  EXPECT_TRUE(expired);
  Settle();
  EXPECT_EQ(Popups(), std::vector<std::string>{"Connection failed!"});
  ExpectExchangeEnded();
}

} // namespace

namespace {

// The controller going absent hides the field, but not under a user who is typing into it: what he
// types would be lost. Once he leaves it, it is hidden, and what he typed stays in it.
TEST_F(PasswordEntry, TheFieldBeingTypedIntoIsNotHiddenAndKeepsItsText) {
  // The test thread sets presence and runs HandleVisibilityCTR itself, between events that run on
  // the loop thread.
  Event(kPasswordControl, ui::EVENT_GOT_FOCUS);
  SetPasswordField("12");
  Main().ctr_present = 0;
  HandleVisibilityCTR();
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, kPasswordControl, ui::ATTR_VISIBLE), 1);
  SetPasswordField("1234");
  // Once the focus is lost, the next visibility pass hides the field; the text "1234" typed while
  // the controller was absent survives the hiding and the showing again.
  Event(kPasswordControl, ui::EVENT_LOST_FOCUS);
  HandleVisibilityCTR();
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, kPasswordControl, ui::ATTR_VISIBLE), 0);
  EXPECT_EQ(PasswordField(), "1234");
  Main().ctr_present = 1;
  HandleVisibilityCTR();
  EXPECT_EQ(WindowTestBed::Attribute(Win().handle, kPasswordControl, ui::ATTR_VISIBLE), 1);
  EXPECT_EQ(PasswordField(), "1234");
}

} // namespace
