#pragma once
// The bus library's exports played in-process: ports are a fixed list, a connection reports every sent
// frame written, answers it at once through a sim::Responder and grants the next send slot after it.
// Deterministic.
#include <cstdint>
#include <string>
#include <vector>

#include "kvb_vov2.h"
#include "sim/controller/sim_frame.h"

namespace fake {

struct SentFrame {
  int32_t kind = 0;
  uint8_t cmd = 0;
  uint8_t addr = 0;
  std::vector<uint8_t> data;
  int64_t timeMs = 0; // protocol clock at the send
};

struct FakePort {
  std::string name;
  int32_t type = KVB_PORT_SERIAL;
};

// Back to no ports, no connection, no responder.
void Reset();
void SetPorts(std::vector<FakePort> ports);
void SetResponder(sim::Responder *responder);
void SetBusType(int32_t busType);
// Whether a free-to-send event follows each send (on by default).
void SetGrantAfterSend(bool grant);
// Whether a request that the responder leaves unanswered is reported lost (error 500) after the
// library's answer time-out of 30 ms, by which the protocol's clock moves on (off by default: the
// protocol's own reply time-out ends the wait).
void SetReportLostReplies(bool report);
// Posts a free-to-send event to the connected target.
void GrantSlot();
// Posts any event to the connected target.
void PostEvent(uint32_t code, uint32_t parameter);
// Puts a frame into the connection's receive queue and reports it, as if the controller sent it.
void InjectFrame(const sim::SimFrame &frame);
std::vector<SentFrame> Sent();
void ClearSent();
int32_t Disconnects();

} // namespace fake
