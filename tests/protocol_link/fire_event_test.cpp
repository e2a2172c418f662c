/*
 * Checks, case by case, how FireEvent routes an event by the window mode in Main().winevent:
 * within a mode it calls the installed window handlers and keeps or clears the mode, otherwise it
 * signals the event to a waiting thread. Each case gets its own test bed with a silent responder
 * and recording handlers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/ctr_events.h"
#include "state/main_state.h"
#include "tests/fakes/link_harness.h"
#include "tests/fakes/recording_views.h"
#include "tests/fakes/scripted_responder.h"

namespace {

struct RoutingCase {
  int32_t mode;
  int32_t event;
  std::vector<std::string> calls; // window handlers called
  // What getWinEvent() returns after FireEvent; some cases keep the mode, others drop it to
  // WINEVENT_NONE.
  int32_t modeAfter;
  int32_t signalled; // the event a waiting thread sees, or 258
};

class FireEventRouting : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(FireEventRouting, WindowModesCallHandlersInsteadOfSignalling) {
  const RoutingCase c = GetParam();
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed(&silent);
  fake::RecordingWinEventHandlers handlers;
  fake::Installed<WinEventHandlers, SetWinEventHandlers> installed(&handlers);
  Main().winevent = c.mode;
  FireEvent(c.event);
  EXPECT_EQ(handlers.Calls(), c.calls);
  EXPECT_EQ(getWinEvent(), c.modeAfter);
  // Cleared before the wait, so WaitForEvent shows only what FireEvent signalled.
  Main().winevent = WINEVENT_NONE;
  EXPECT_EQ(WaitForEvent(), c.signalled);
}

// For example, a door command answered with EV_ACK calls no handler, clears the mode and signals
// nothing, while mode 9 passes EV_ACK through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, FireEventRouting,
    ::testing::Values(
        RoutingCase{WINEVENT_NONE, EV_PARA, {}, WINEVENT_NONE, EV_PARA},
        RoutingCase{9, EV_ACK, {}, 9, EV_ACK}, // a value outside the modes signals
        RoutingCase{WINEVENT_SERIAL_WRITE, EV_ACK, {"sendSerialNumberACKReceived"}, 1, 258},
        RoutingCase{WINEVENT_SERIAL_WRITE, EV_BUSY, {"sendSerialEnds(0)"}, 1, 258},
        RoutingCase{WINEVENT_SERIAL_RESULT, EV_WRITE_RESULT, {"sendSerialSetParaResultReceived"}, 2, 258},
        RoutingCase{WINEVENT_SERIAL_RESULT, EV_ACK, {"sendSerialEnds(0)"}, 2, 258},
        RoutingCase{WINEVENT_DOOR_COMMAND, EV_ACK, {}, WINEVENT_NONE, 258},
        RoutingCase{WINEVENT_DOOR_COMMAND, EV_BUSY, {"SetCommandWinBusyRepeat"}, 3, 258},
        RoutingCase{WINEVENT_DOOR_COMMAND, EV_NOT_SUPPORTED, {}, WINEVENT_NONE, 258},
        RoutingCase{WINEVENT_SET_INPUTS, EV_BUSY, {}, WINEVENT_NONE, 258},
        RoutingCase{WINEVENT_PASSWORD, EV_ACK, {"SetPasswordACK"}, 5, 258},
        RoutingCase{WINEVENT_PASSWORD, EV_BUSY, {"SetPaswordBussy"}, 5, 258},
        RoutingCase{WINEVENT_PASSWORD, EV_NOT_IN_PARA, {"SetPasswordError"}, 5, 258}));

} // namespace
