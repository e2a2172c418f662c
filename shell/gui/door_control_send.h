#pragma once
// How the door-control tab sends from the window's thread: in a window-event mode, so that no thread
// blocks for the reply, and under the bus lock, so that the send cannot land between the tab poll's
// request and its reply (the two share the one parking place and the response events).
#include <cstdint>

// Sets the mode (which marks the window busy) and sends or parks the request.
void SendInWinEventMode(int32_t mode, uint8_t command, uint8_t length, const uint8_t *data);
// Sends the request again in the mode that is set (a busy reply's repeat); the reply wait starts anew.
void ResendInWinEventMode(uint8_t command, uint8_t length, const uint8_t *data);

// An input simulation that the controller has not answered within the reply time-out ends: nothing
// would end its mode, and the busy window would stop polling for good. A door command goes out again
// instead, until it is acknowledged or the link is lost (the port gone, the controller absent, or five
// reply time-outs in a row): then it ends, the controller counts as absent and the user is told that
// the door's state is unknown. True when it ended one. A small timer of the tab calls it while such
// an exchange waits.
bool EndUnansweredWinEvent();
// Ends that timer (shutdown, tests).
void DiscardDoorControlWatch();
