#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kvb_vov2.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/para_list.h"
#include "protocol/protocol_hooks.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/send_slot.h"
#include "state/main_state.h"
#include "tests/fakes/fake_bus.h"
#include "tests/fakes/link_harness.h"
#include "tests/fakes/recording_views.h"
#include "tests/fakes/scripted_responder.h"

namespace {

uint32_t PortEvent(int32_t port, uint32_t value) {
  return static_cast<uint32_t>(port) | value << 16;
}

class BusEventCallback : public ::testing::Test {
protected:
  void Deliver(uint32_t code, uint32_t parameter) {
    bed.loop.Run([&] { KVBConnectEventFunction(code, parameter); });
  }
  fake::ScriptedResponder controller;
  fake::LinkTestBed bed{&controller};
  fake::RecordingLinkView view;
  fake::Installed<LinkView, SetLinkView> installed{&view};
};

TEST_F(BusEventCallback, ConnectedMarksThePortOpenAndShowsKnownBusTypes) {
  EXPECT_EQ(Main().subscribed.load(), 1);
  EXPECT_EQ(GetComPort(), 0);
  struct Case {
    int32_t busType;
    std::vector<std::string> calls;
  };
  const Case cases[] = {{KVB_BUS_OFF, {"ShowBusType(AUS)"}},
                        {KVB_BUS_NONE, {"ShowBusType(unknown)"}},
                        {KVB_BUS_DESB_19200, {"ShowBusType(DESB 19200)"}},
                        {KVB_BUS_AUTO, {}},
                        {KVB_BUS_MASTER_9600E, {}}};
  for (const Case &c : cases) {
    view.Clear();
    Main().cnop = 1;
    fake::SetBusType(c.busType);
    Deliver(KVB_EVENT_CONNECTED, PortEvent(0, 0));
    EXPECT_EQ(view.Calls(), c.calls) << c.busType;
    EXPECT_EQ(Main().cnop.load(), 0);
  }
}

TEST_F(BusEventCallback, ANewConnectionAndLossOfTheOpenPortDropAParkedRequest) {
  for (uint32_t code :
       {static_cast<uint32_t>(KVB_EVENT_CONNECTED), static_cast<uint32_t>(KVB_EVENT_PORT_LOST)}) {
    fake::SetGrantAfterSend(false);
    bed.loop.Drain();
    Link().Slot().ForgoGrant();
    SendFrame(0x01, 0, nullptr);
    ASSERT_EQ(GetSendSlotState(), SendSlotState::FrameParked);
    Main().subscribed = 0; // as every connect of the program begins
    Deliver(code, PortEvent(0, KVB_BUS_SLAVE));
    EXPECT_NE(GetSendSlotState(), SendSlotState::FrameParked) << code;
  }
  Link().Slot().ForgoGrant();
  SendFrame(0x01, 0, nullptr);
  EXPECT_EQ(DisconnectBus(0), 0);
  EXPECT_NE(GetSendSlotState(), SendSlotState::FrameParked);
  EXPECT_EQ(fake::Disconnects(), 1);
}

// The library finds the bus again within the same connection (a slave bus back after a silence): the
// request that waits for its turn goes out at the next free-to-send instead of running into its time-out.
TEST_F(BusEventCallback, DetectionAgainWithinTheConnectionKeepsTheParkedRequest) {
  fake::SetGrantAfterSend(false);
  bed.loop.Drain();
  Link().Slot().ForgoGrant();
  SendFrame(0x01, 0, nullptr);
  ASSERT_EQ(GetSendSlotState(), SendSlotState::FrameParked);
  ASSERT_EQ(Main().subscribed.load(), 1);
  ASSERT_EQ(GetComPort(), 0);
  Deliver(KVB_EVENT_CONNECTED, PortEvent(0, KVB_BUS_SLAVE));
  EXPECT_EQ(GetSendSlotState(), SendSlotState::FrameParked);
  SetComPort(1); // another port's connection is a new one
  Deliver(KVB_EVENT_CONNECTED, PortEvent(0, KVB_BUS_SLAVE));
  EXPECT_NE(GetSendSlotState(), SendSlotState::FrameParked);
}

// Without real-time priority the port thread may miss its turn on a busy machine: said once a run,
// however many connections report it.
TEST_F(BusEventCallback, NoRealtimePriorityIsSaidOnce) {
  Deliver(KVB_EVENT_STATUS, PortEvent(0, KVB_STATUS_SYNCHRONISED));
  EXPECT_TRUE(view.Calls().empty());
  Deliver(KVB_EVENT_STATUS, PortEvent(0, KVB_STATUS_NO_REALTIME));
  Deliver(KVB_EVENT_STATUS, PortEvent(0, KVB_STATUS_NO_REALTIME));
  Deliver(KVB_EVENT_STATUS, PortEvent(1, KVB_STATUS_NO_REALTIME));
  ASSERT_EQ(view.Calls().size(), 1u);
  EXPECT_NE(view.Calls()[0].find("usermod -aG servicekit-rt"), std::string::npos) << view.Calls()[0];
}

TEST_F(BusEventCallback, NewPortsGoToTheRingAndAreSelectedOnlyWhileNoPortIsOpen) {
  Main().gui = 1;
  Deliver(KVB_EVENT_PORT_NEW, 1);
  Main().subscribed = 0;
  Deliver(KVB_EVENT_PORT_NEW, 0);
  Deliver(KVB_EVENT_PORT_NEW, 7); // no such port: no name, nothing shown
  Main().gui = 0;
  Deliver(KVB_EVENT_PORT_NEW, 0);
  EXPECT_EQ(view.Calls(),
            (std::vector<std::string>{"AddPortToRing(COM2 (poor configuration),1)", "AddPortToRing(COM1,0)",
                                      "SelectPortInRing(0)", "AddPortToRing(COM1,0)"}));
}

// A connected port whose USB adapter still holds bytes back (the library could not lower its latency
// timer) is reported once a run, with the fix; a well-set port says nothing.
TEST_F(BusEventCallback, AnAdapterLeftSlowIsReportedOnceWithTheFix) {
  fake::RecordingRequestView requests;
  fake::Installed<RequestView, SetRequestView> installedRequests{&requests};
  Deliver(KVB_EVENT_CONNECTED, PortEvent(0, KVB_BUS_SLAVE));
  EXPECT_TRUE(requests.Calls().empty()) << "COM1 is no poor configuration";
  Deliver(KVB_EVENT_CONNECTED, PortEvent(1, KVB_BUS_SLAVE));
  Deliver(KVB_EVENT_CONNECTED, PortEvent(1, KVB_BUS_SLAVE));
  ASSERT_EQ(requests.Calls().size(), 1u);
  EXPECT_NE(requests.Calls()[0].find("latency_timer}=\"1\""), std::string::npos) << requests.Calls()[0];
  EXPECT_NE(requests.Calls()[0].find("16 ms late"), std::string::npos);
}

// Once a run is once a link: the next run's link says it again. No bed: a link is made only while no
// other thread uses one.
TEST(BusEventNotes, EachLinkSaysTheNoteOnce) {
  fake::RecordingLinkView view;
  fake::Installed<LinkView, SetLinkView> installed{&view};
  const uint32_t noRealtime = PortEvent(0, KVB_STATUS_NO_REALTIME);
  KVBConnectEventFunction(KVB_EVENT_STATUS, noRealtime);
  {
    CtrLink next;
    KVBConnectEventFunction(KVB_EVENT_STATUS, noRealtime);
    KVBConnectEventFunction(KVB_EVENT_STATUS, noRealtime);
  }
  KVBConnectEventFunction(KVB_EVENT_STATUS, noRealtime);
  EXPECT_EQ(view.Calls().size(), 2u);
}

// On the command line the note goes to standard error only when a trace level was asked for (--trace).
TEST(ConsoleLinkView, ThePriorityNoteNeedsATraceLevel) {
  struct Case {
    const char *level; // KVB_TRACE_LEVEL, none: unset
    const char *expected;
  };
  for (const Case c : {Case{nullptr, ""}, Case{"0", ""}, Case{"3", "note\n"}}) {
    if (c.level != nullptr) {
      setenv(KVB_TRACE_LEVEL_ENV, c.level, 1);
    } else {
      unsetenv(KVB_TRACE_LEVEL_ENV);
    }
    ::testing::internal::CaptureStderr();
    GetLinkView().ShowPriorityNote("note\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected) << (c.level ? c.level : "unset");
  }
  unsetenv(KVB_TRACE_LEVEL_ENV);
}

TEST_F(BusEventCallback, LosingAnotherPortOnlyRemovesItsRingItem) {
  Deliver(KVB_EVENT_PORT_LOST, 1);
  EXPECT_EQ(Main().subscribed.load(), 1);
  Deliver(KVB_EVENT_PORT_LOST, 0);
  EXPECT_EQ(Main().subscribed.load(), 0);
  EXPECT_EQ(view.Calls(),
            (std::vector<std::string>{"RemovePortFromRing(1)", "HideLinkControls", "RemovePortFromRing(0)"}));
}

TEST_F(BusEventCallback, OnlyTheQueueDroppedErrorMeansLinkLost) {
  SetCtrPresent(1);
  Deliver(KVB_EVENT_ERROR, PortEvent(0, KVB_ERROR_ANSWER_TIMEOUT));
  EXPECT_EQ(isCtrPresent(), 1);
  EXPECT_TRUE(view.Calls().empty());
  Deliver(KVB_EVENT_ERROR, PortEvent(0, KVB_ERROR_QUEUE_DROPPED));
  EXPECT_EQ(isCtrPresent(), 0);
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{"RefreshVisibilityAfterLinkLost", "HideLinkControls"}));
}

TEST_F(BusEventCallback, ForwardsTheRefreshMessages) {
  Deliver(REFRESH_AFTER_READ, 1);
  Deliver(REFRESH_AFTER_READ, 0);
  Deliver(REFRESH_AFTER_WRITE, 0);
  Deliver(KVB_EVENT_STATUS, PortEvent(0, 55));
  EXPECT_EQ(view.Calls(),
            (std::vector<std::string>{"HandleDisplayRefreshAfterRead(1)", "HandleDisplayRefreshAfterRead(0)",
                                      "HandleDisplayRefreshAfterWrite"}));
}

TEST_F(BusEventCallback, ReceivedFramesReachTheDispatcher) {
  fake::InjectFrame(fake::AckFrame());
  EXPECT_EQ(WaitForEvent(), EV_ACK);
  fake::InjectFrame(fake::StatusFrame(0xFE));
  EXPECT_EQ(WaitForEvent(), EV_NOT_IN_PARA);
  fake::InjectFrame(fake::ReplyFrame(0x01, {}));
  EXPECT_EQ(WaitForEvent(), EV_POLL);
  // A frame-received event with no frame behind it changes nothing.
  fake::PostEvent(KVB_EVENT_FRAME_RECEIVED, 0);
  EXPECT_EQ(WaitForEvent(), WAIT_TIMEOUT_RESULT);
}

TEST_F(BusEventCallback, AFetchNeverSeesBytesOfAnEarlierReply) {
  fake::InjectFrame(fake::ReplyFrame(0x14, {0x83, 0x09, 'L', 'O', 'N', 'G'}));
  EXPECT_EQ(WaitForEvent(), EV_PARA);
  fake::InjectFrame(fake::ReplyFrame(0x14, {0x84}));
  EXPECT_EQ(WaitForEvent(), EV_PARA);
  EXPECT_FALSE(GetLastParaReply().numbered) << "half a number, not 0x0984";
  EXPECT_EQ(GetCurrentParaCount(), 1);
}

} // namespace
