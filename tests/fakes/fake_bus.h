#pragma once
// The bus library's exports played in-process: ports are a fixed list, a connection reports every sent
// frame written, answers it at once through a sim::Responder and grants the next send slot after it.
// Deterministic.
#include <cstdint>
#include <functional>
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
// The next `count` answers come lateByMs after their request, when the library has given it up (error
// 500 after its 30 ms, by which the protocol's clock moves on, as it does by the lateness): only the
// copies of the line's frames hold them. Copies are kept once the protocol asks for them, of every
// answer, each told before the library hands the answer on.
void SetLateAnswers(int32_t count, int32_t lateByMs);
// Whether a late answer waits to be handed on, and hands it on (as a copy) when one does. The test
// loop calls them once the requester waits, as the answer comes on a real line.
bool LateAnswerDue();
bool DeliverLateAnswer();
// Answers on the line's time, as on a slave bus whose token comes every 20 ms: the library grants the
// next slot as soon as it wrote a frame, each write costs a token period of the protocol's clock, and
// each answer comes only once the requester waits, one at a time. The library takes the first answer
// after a write for that write, whatever it answers; a later one is a copy only.
void SetAnswersOnLineTime(bool on);
// With answers on the line's time: the nth frame handed in from now on (1-based) stays in the library,
// unwritten, until holdMs after it was handed in (no token came that the port thread could still use).
void HoldFrame(int32_t nth, int32_t holdMs);
// The loop calls it while the requester waits with nothing signalled and would wake at wakeMs: writes a
// held frame that is due by then (the clock moves on to its time) or hands on the next answer. False
// when nothing came on the line.
bool LineStep(int64_t wakeMs);
// A frame on the line that the library does not hand on (it gave the request up): a copy only.
void InjectCopy(const sim::SimFrame &frame);
// Whether the protocol asked for copies of the line's frames.
bool CopiesFrames();
// Called on the sender's thread at each send before the library looks at the frame, so a test can act
// while a frame is in the library; a result other than 0 is the library's refusal, and nothing is sent.
void SetSendHook(std::function<int32_t()> hook);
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
