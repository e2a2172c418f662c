#pragma once
// How long a request waits for its answer on the connected link. The bus library gives an answer up
// after 30 ms; a radio or mobile-network modem or a gateway answers later. A bus-master line on which an
// answer came after that is slow for the rest of the connection, and with the mobile-network setting
// every line is: there a reply the library gave up is waited for until the reply time-out, and an
// answer that comes meanwhile is taken; a request sent again over it would collide with it.
// Elsewhere a lost reply is asked again at once.
#include <cstdint>

// A new connection: what the last one showed is forgotten; copies of the line's frames are asked for
// where late answers may come.
void StartLinkPace(int32_t port, int32_t busType);
// An answer came after the library had given its request up.
void NoteLateAnswer();
bool LinkIsSlow();
// The bus library's copies of the line's frames are read on this connection.
bool LinkCopiesFrames();
void ResetLinkPace();
