#pragma once
// What the simulated bus plays: its variant and line, its timing and the faults it injects.
#include <chrono>
#include <cstdint>
#include <vector>

namespace sim {

enum class BusVariant {
  Slave,  // a bus master hands the bus over with the token (19200, no parity)
  DesA,   // DESA position bus: requests 03 30 and two-byte positions (even parity)
  DesB,   // DESB position bus: requests A2 Bx and positions A3 x y (even parity)
  Silent, // no other station talks: the library becomes bus master
};

// How many of the next occasions a fault hits: 0 none, kAlways every one.
inline constexpr int kAlways = -1;

struct FaultPlan {
  int trailingByteAfterToken = 0; // a start byte right behind the token, in the same burst
  int badChecksumToken = 0;
  int badChecksumAnswer = 0;
  int busy = 0;       // the controller answers busy (status 0xFD) instead
  int noAnswer = 0;   // the request is lost: no answer at all
  int lateAnswer = 0; // the answer comes lateAnswerDelay after the request
  std::chrono::microseconds lateAnswerDelay{std::chrono::milliseconds(60)};
  int wrongAddress = 0; // the answer carries another station's address
  int wrongNumber = 0;  // a parameter reply (to 0x14) carries the next parameter number
  int repeatNumber = 0; // a reply to a read (0x14) carries the number of the read's reply before it
  // A long answer holding a byte 0x06 after its start pauses before that byte, longer than the
  // library's 5 ms pause rule: the library drops the bytes before the pause and takes the 0x06 for an
  // acknowledge.
  int cutAnswer = 0;
  std::chrono::microseconds cutPause{std::chrono::milliseconds(8)};
  // Periodic and one-way faults, counted over the requests to the controller (0: never): every n-th
  // request gets no answer; every n-th request is taken by the controller (a read moves its read
  // position on) but its answer is lost; after the n-th request the line falls silent for good.
  int noAnswerEvery = 0;
  int answerLostEvery = 0;
  int silentAfterRequests = 0;
  int busyAfterRequests = 0; // after the n-th request the controller answers busy for good
  int dropAfterRequests = 0; // the n-th request is the last: then the line is dropped (closed)
  // When not empty, the request faults hit only requests whose command and data begin with these
  // bytes, and only those are counted: one door command's release, one poll.
  std::vector<uint8_t> requestsOnly;
};

struct SimBusConfig {
  BusVariant variant = BusVariant::Slave;
  int baud = 19200; // DES buses run at 9600 or 19200; the others at 19200
  // The bus master's cycle: a token each period on a slave bus; on a DES bus a position request at
  // the start of each period and the token half a period later.
  std::chrono::microseconds period{std::chrono::milliseconds(20)};
  bool tokens = true;    // DES buses: the master also hands the bus over
  bool positions = true; // DES buses: a position device answers each request
  uint8_t controllerAddress = 0x01;
  std::chrono::microseconds answerDelay{std::chrono::milliseconds(2)}; // after the request's last byte
  bool escaped = false; // tokens and answers in escaped framing
  bool record = true;   // keep every frame in the recorder (a long run without a use for it need not)
  // Each frame in one write, the line then held for the frame's time. A pseudo-terminal passes each
  // write on through a kernel worker that a busy machine can stall for more than 5 ms, which cuts a
  // frame written byte by byte; tests of exchanges rather than of byte timing use this.
  bool wholeFrames = false;
  // The PC reaches the line through a USB adapter that hands bytes on when its latency timer runs
  // out: what the bus sends arrives in bursts, at most this late (0: at once, as a UART).
  std::chrono::microseconds usbLatency{0};
  FaultPlan faults;
};

// Takes one occasion of a fault: true when it hits; counts down unless it hits always.
inline bool TakeFault(int &count) {
  if (count == 0) {
    return false;
  }
  if (count > 0) {
    --count;
  }
  return true;
}

} // namespace sim
