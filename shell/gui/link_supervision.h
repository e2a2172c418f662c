#pragma once
// The link supervision of window mode: one asynchronous timer runs the queued transfers, polls the
// controller's presence, refreshes the tabs, follows tab changes and polls the visible tab; the port
// ring and the Connect/Disconnect button start and end a connection.
#include <cstdint>
#include <functional>

// The timer's callback; acts on the tick only.
int HandleTimer(int timerId, int event, void *callbackData, int eventData1, int eventData2);
// What a change of the active tab asks of the controller and of the timer.
void TabChanged(int newPanel, int oldPanel);

int HandleComPort(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int HandleConnectButton(int panel, int control, int event, void *callbackData, int eventData1,
                        int eventData2);
// Thread bodies started by the two callbacks.
void WaitForConnect();
void RunDisconnect();

// The short reply time-out of a controller that counts as absent (longer in mobile-network mode).
void UseAbsentReplyTimeout();

void RegisterLinkSupervisionCallbacks();

// How a port is connected: the library's connect with the window's event target and message; a
// negative result is a refusal. Start-up installs it; without one every connect is refused.
void SetPortConnector(std::function<int32_t(int32_t portId)> connect);
// The system tick count in milliseconds behind the presence-poll interval; empty: the steady clock.
void SetTickSource(std::function<uint32_t()> source);

// Closes the port that is connected, or whose connection is still to come (subscribed := 0).
void DisconnectOpenPort();
// True while the timer thread runs a queued transfer: the port must not close under it.
bool QueuedTransferRunning();
// Waits until the connect-wait and disconnect threads started so far have ended.
void JoinLinkThreads();
