#pragma once
// The window of a test wired to the real bus library as the program's start-up wires it, with the
// shorter time-outs of the tests.
#include "kvb_vov2.h"
#include "platform/events/message_loop.h"
#include "platform/ui/qt_user_interface.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/kvb_bus_api.h"
#include "protocol/run_settings.h"
#include "protocol/settings_file.h"
#include "shell/core/program_run.h"
#include "shell/core/startup.h"
#include "state/main_state.h"
#include "timeswitch/core/ts_transfer.h"

namespace sk::test {

inline void WireToTheBusLibrary(ui::QtUserInterface &window) {
  sk::events::SetCurrentLoop(&window.Loop());
  Link().SetBus(&KvbExportsApi());
  Main().gui = 1;
  Settings().slParaTimeoutG = 2500;
  SetEventTimeout(1000);
  InitEvents();
  RegisterTimeSwitchHooks(); // as the program's start-up does: replies reach the time-switch store
  Program().Message = window.Loop().RegisterMessageCallback("ALLEVENTS", KVBConnectEventFunction);
  // Without a plug watch (no udev here) the ports are still listed, which is all this needs.
  (void)KVB_startEventHandling(window.Loop().Handle(), Program().Message);
}

} // namespace sk::test
