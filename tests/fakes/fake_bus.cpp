/*
 * Plays the bus library's exported C functions in-process over one static State that every export
 * and test setter guards with its mutex. A send records the frame, posts frame-sent and asks the
 * responder. The answer is either queued at once for KVB_getFrame with a frame-received post, or
 * reported timed out and parked for DeliverLateAnswer, or, on line time, put on onTheLine for the
 * test loop's LineStep to hand on. Events reach the target given at connect through its post
 * callback. Because the state outlives each test, Reset must run between tests.
 */
#include "tests/fakes/fake_bus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "protocol/link_clock.h"

namespace fake {
namespace {

// Lateness of this many protocol-clock milliseconds makes the library give up on an answer and
// post an answer time-out; late and lost replies both use it.
constexpr int32_t kLibraryAnswerTimeoutMs = 30;
// Each line-time write advances the protocol clock by this much before the next send slot is
// granted.
constexpr int32_t kTokenPeriodMs = 20;

// A frame kept back by HoldFrame; untilMs is the protocol-clock time from which LineStep may write
// it.
struct HeldFrame {
  int32_t port = 0;
  sim::SimFrame frame;
  int64_t untilMs = 0;
};

struct State {
  std::mutex mutex;
  std::vector<FakePort> ports;
  sim::Responder *responder = nullptr;
  int32_t busType = KVB_BUS_SLAVE;
  bool grantAfterSend = true;
  std::function<int32_t()> sendHook; // called and read outside the mutex: set it before sends begin
  bool reportLostReplies = false;
  KVB_HWND listTarget = nullptr;
  uint32_t listMessage = 0;
  KVB_HWND target = nullptr;
  uint32_t message = 0;
  // -1 means no connection; only one port can be connected at a time.
  int32_t connected = -1;
  std::deque<sim::SimFrame> received;
  // Set by KVB_startPromisciousMode; while it is false, CopyLocked drops every frame instead of
  // queueing it in copied.
  bool copies = false;
  std::deque<sim::SimFrame> copied;
  int32_t lateAnswers = 0;
  int32_t lateByMs = 0;
  // A late answer comes while its requester waits, never before: the loop hands it on once it is idle.
  std::optional<std::pair<int32_t, sim::SimFrame>> lateAnswer;
  // Atomic so that LateAnswerDue can read it without taking the mutex.
  std::atomic<bool> lateAnswerDue{false};
  std::vector<SentFrame> sent;
  int32_t disconnects = 0;
  bool lineTime = false;
  int32_t holdNth = 0; // counts down the frames handed in
  int32_t holdMs = 0;
  std::optional<HeldFrame> held;
  std::deque<std::pair<int32_t, sim::SimFrame>> onTheLine; // answers written, not yet come
  // False from a line-time write until its first answer comes; only that first answer reaches
  // received, and later ones become copies only.
  bool writeAnswered = true;
};

// A function-local static, so every test in the process shares one state until Reset clears it.
State &S() {
  static State state;
  return state;
}

// Caller holds the mutex; with no connected target the event is dropped.
void PostLocked(State &s, uint32_t code, uint32_t parameter) {
  if (s.target != nullptr) {
    s.target->post(s.target->context, s.message, code, parameter);
  }
}

// Port in the low 16 bits, value in the high 16: port 2 with value 500 gives 500 * 65536 + 2 =
// 32768002. A port of -1 is masked to 0xFFFF.
uint32_t PortParameter(int32_t port, uint32_t value) {
  return (static_cast<uint32_t>(port) & 0xFFFF) | value << 16;
}

// The library copies a frame before it hands it on; a copy is told only when none waits unread.
void CopyLocked(State &s, int32_t port, const sim::SimFrame &frame) {
  if (!s.copies) {
    return;
  }
  // Only the first copy of a run is announced: two copies arriving before any read post one
  // KVB_EVENT_PROM_RECORD, so the reader must drain until no data remains.
  const bool told = !s.copied.empty();
  s.copied.push_back(frame);
  if (!told) {
    PostLocked(s, KVB_EVENT_PROM_RECORD, PortParameter(port, 0));
  }
}

// Takes the oldest frame of a queue into the caller's buffers.
int HandOutOldest(std::deque<sim::SimFrame> &queue, uint8_t *cmd, uint8_t *addr, int32_t bufLen, uint8_t *buf,
                  int32_t *len) {
  if (queue.empty()) {
    return KVB_ERR_NO_DATA;
  }
  // The frame is popped before its size is checked, so a frame too big for the buffer is removed
  // and answered with KVB_ERR_BUFFER_TOO_SMALL. On success the frame's kind is returned.
  const sim::SimFrame frame = queue.front();
  queue.pop_front();
  if (static_cast<int32_t>(frame.data.size()) > bufLen) {
    return KVB_ERR_BUFFER_TOO_SMALL;
  }
  *cmd = frame.cmd;
  *addr = frame.addr;
  if (!frame.data.empty()) { // an acknowledge carries no data, and memcpy takes no null source
    std::memcpy(buf, frame.data.data(), frame.data.size());
  }
  *len = static_cast<int32_t>(frame.data.size());
  return frame.kind;
}

void RecordSentLocked(State &s, const sim::SimFrame &frame) {
  s.sent.push_back(SentFrame{frame.kind, frame.cmd, frame.addr, frame.data, ProtocolClock().NowMs()});
}

// The responder's answer goes onto onTheLine rather than into received, so it arrives only when
// LineStep hands it on; the free-to-send post follows the token period's sleep.
void WriteOnLineLocked(State &s, int32_t port, const sim::SimFrame &frame) {
  RecordSentLocked(s, frame);
  PostLocked(s, KVB_EVENT_FRAME_SENT, PortParameter(port, 0));
  if (s.responder != nullptr) {
    if (auto answer = s.responder->Answer(frame)) {
      s.onTheLine.emplace_back(port, *answer);
    }
  }
  s.writeAnswered = false;
  ProtocolClock().SleepMs(kTokenPeriodMs);
  PostLocked(s, KVB_EVENT_FREE_TO_SEND, PortParameter(port, 0));
}

bool ValidPort(const State &s, int32_t id) {
  return id >= 0 && id < static_cast<int32_t>(s.ports.size());
}

} // namespace

void Reset() {
  State &s = S();
  std::lock_guard lock(s.mutex);
  s.ports.clear();
  s.responder = nullptr;
  s.busType = KVB_BUS_SLAVE;
  s.grantAfterSend = true;
  s.sendHook = nullptr;
  s.reportLostReplies = false;
  s.listTarget = nullptr;
  s.target = nullptr;
  s.connected = -1;
  s.received.clear();
  s.copies = false;
  s.copied.clear();
  s.lateAnswers = 0;
  s.lateByMs = 0;
  s.lateAnswer.reset();
  s.lateAnswerDue = false;
  s.sent.clear();
  s.disconnects = 0;
  s.lineTime = false;
  s.holdNth = 0;
  s.held.reset();
  s.onTheLine.clear();
  s.writeAnswered = true;
}

void SetAnswersOnLineTime(bool on) {
  std::lock_guard lock(S().mutex);
  S().lineTime = on;
}

void HoldFrame(int32_t nth, int32_t holdMs) {
  std::lock_guard lock(S().mutex);
  S().holdNth = nth;
  S().holdMs = holdMs;
}

// A held frame due by wakeMs is written first; otherwise at most one answer comes off the line.
// Each answer is copied, but only the first since a write goes to received. Returns false when
// there was neither.
bool LineStep(int64_t wakeMs) {
  State &s = S();
  std::lock_guard lock(s.mutex);
  if (s.held && s.held->untilMs <= wakeMs) {
    // The clock moves on to the held frame's time: held until 1050 with the clock at 1030 sleeps
    // 20 ms, and a time already past sleeps 0.
    ProtocolClock().SleepMs(
        static_cast<int32_t>(std::max<int64_t>(0, s.held->untilMs - ProtocolClock().NowMs())));
    const HeldFrame held = *s.held;
    s.held.reset();
    WriteOnLineLocked(s, held.port, held.frame);
    return true;
  }
  if (s.onTheLine.empty()) {
    return false;
  }
  const auto [port, answer] = s.onTheLine.front();
  s.onTheLine.pop_front();
  CopyLocked(s, port, answer);
  if (!s.writeAnswered) {
    s.writeAnswered = true;
    s.received.push_back(answer);
    PostLocked(s, KVB_EVENT_FRAME_RECEIVED, PortParameter(port, 0));
  }
  return true;
}

void SetLateAnswers(int32_t count, int32_t lateByMs) {
  std::lock_guard lock(S().mutex);
  S().lateAnswers = count;
  S().lateByMs = lateByMs;
}

bool LateAnswerDue() {
  return S().lateAnswerDue;
}

// The parked answer is handed on only as a copy and never into received, since the library already
// reported its time-out.
bool DeliverLateAnswer() {
  State &s = S();
  std::lock_guard lock(s.mutex);
  if (!s.lateAnswer) {
    return false;
  }
  CopyLocked(s, s.lateAnswer->first, s.lateAnswer->second);
  s.lateAnswer.reset();
  s.lateAnswerDue = false;
  return true;
}

void InjectCopy(const sim::SimFrame &frame) {
  State &s = S();
  std::lock_guard lock(s.mutex);
  // With no connection, s.connected is -1 and the event's port field becomes 0xFFFF.
  CopyLocked(s, s.connected, frame);
}

bool CopiesFrames() {
  std::lock_guard lock(S().mutex);
  return S().copies;
}

void SetPorts(std::vector<FakePort> ports) {
  std::lock_guard lock(S().mutex);
  S().ports = std::move(ports);
}

void SetResponder(sim::Responder *responder) {
  std::lock_guard lock(S().mutex);
  S().responder = responder;
}

void SetBusType(int32_t busType) {
  std::lock_guard lock(S().mutex);
  S().busType = busType;
}

void SetGrantAfterSend(bool grant) {
  std::lock_guard lock(S().mutex);
  S().grantAfterSend = grant;
}

void SetSendHook(std::function<int32_t()> hook) {
  std::lock_guard lock(S().mutex);
  S().sendHook = std::move(hook);
}

void SetReportLostReplies(bool report) {
  std::lock_guard lock(S().mutex);
  S().reportLostReplies = report;
}

void GrantSlot() {
  State &s = S();
  std::lock_guard lock(s.mutex);
  PostLocked(s, KVB_EVENT_FREE_TO_SEND, PortParameter(s.connected, 0));
}

void PostEvent(uint32_t code, uint32_t parameter) {
  State &s = S();
  std::lock_guard lock(s.mutex);
  PostLocked(s, code, parameter);
}

void InjectFrame(const sim::SimFrame &frame) {
  State &s = S();
  std::lock_guard lock(s.mutex);
  s.received.push_back(frame);
  PostLocked(s, KVB_EVENT_FRAME_RECEIVED, PortParameter(s.connected, 0));
}

std::vector<SentFrame> Sent() {
  std::lock_guard lock(S().mutex);
  return S().sent;
}

void ClearSent() {
  std::lock_guard lock(S().mutex);
  S().sent.clear();
}

int32_t Disconnects() {
  std::lock_guard lock(S().mutex);
  return S().disconnects;
}

} // namespace fake

using fake::S;

extern "C" {

// The buffer must also hold the terminating null; the result is the length without it, 8 here.
int KVB_getDLLVersion(char *buf, int bufLen) {
  static const char kVersion[] = "02.01.03";
  if (buf == nullptr || bufLen < static_cast<int>(sizeof kVersion)) {
    return KVB_ERR_BUFFER_TOO_SMALL;
  }
  std::memcpy(buf, kVersion, sizeof kVersion);
  return static_cast<int>(sizeof kVersion) - 1;
}

// The list target is stored even when it is null or the message is 0, but then nothing is posted.
// Otherwise one KVB_EVENT_PORT_NEW is posted per port, carrying the port's index, during the call.
int KVB_startEventHandling(KVB_HWND hwnd, uint32_t message) {
  auto &s = S();
  std::lock_guard lock(s.mutex);
  s.listTarget = hwnd;
  s.listMessage = message;
  if (hwnd == nullptr || message == 0) {
    return 0;
  }
  for (size_t id = 0; id < s.ports.size(); ++id) {
    hwnd->post(hwnd->context, message, KVB_EVENT_PORT_NEW, static_cast<uint32_t>(id));
  }
  return 0;
}

// Reads the port count without taking the mutex.
int KVB_getAllPorts(void) {
  return static_cast<int>(S().ports.size());
}

int KVB_getInterfaceName(int32_t id, char *buf, uint32_t bufLen) {
  auto &s = S();
  std::lock_guard lock(s.mutex);
  if (!fake::ValidPort(s, id)) {
    return KVB_ERR_UNKNOWN_PORT;
  }
  const std::string &name = s.ports[static_cast<size_t>(id)].name;
  // Room is needed for the name plus its null; the result is the name's length.
  if (buf == nullptr || bufLen < name.size() + 1) {
    return KVB_ERR_BUFFER_TOO_SMALL;
  }
  std::memcpy(buf, name.c_str(), name.size() + 1);
  return static_cast<int>(name.size());
}

int KVB_getInterfaceType(int32_t id) {
  auto &s = S();
  std::lock_guard lock(s.mutex);
  return fake::ValidPort(s, id) ? s.ports[static_cast<size_t>(id)].type : KVB_ERR_UNKNOWN_PORT;
}

bool KVB_isInterfaceFree(int32_t id) {
  auto &s = S();
  std::lock_guard lock(s.mutex);
  return fake::ValidPort(s, id) && s.connected != id;
}

int KVB_getInterfaceIdByName(const char *name) {
  auto &s = S();
  std::lock_guard lock(s.mutex);
  // A null name skips the loop and gives KVB_ERR_UNKNOWN_PORT.
  for (size_t id = 0; name != nullptr && id < s.ports.size(); ++id) {
    if (s.ports[id].name == name) {
      return static_cast<int>(id);
    }
  }
  return KVB_ERR_UNKNOWN_PORT;
}

int KVB_connectEvent(int32_t id, KVB_HWND hwnd, uint32_t message) {
  auto &s = S();
  std::lock_guard lock(s.mutex);
  if (hwnd == nullptr || message == 0) {
    return KVB_ERR_ARGUMENT;
  }
  if (!fake::ValidPort(s, id)) {
    return KVB_ERR_UNKNOWN_PORT;
  }
  // A second connect is refused while any port is connected. The in-use error is posted to the
  // refused caller's own target, not the connected one, and only if its post callback is set.
  if (s.connected >= 0) {
    // Held by another connection: as the library, the reason goes to the refused target first.
    if (hwnd->post != nullptr) {
      hwnd->post(hwnd->context, message, KVB_EVENT_ERROR, fake::PortParameter(id, KVB_ERROR_PORT_IN_USE));
    }
    return KVB_ERR_PORT_BUSY;
  }
  s.connected = id;
  s.target = hwnd;
  s.message = message;
  // The bus type travels in the high half of the parameter, and the first send slot is granted
  // right after it.
  fake::PostLocked(s, KVB_EVENT_CONNECTED, fake::PortParameter(id, static_cast<uint32_t>(s.busType)));
  fake::PostLocked(s, KVB_EVENT_FREE_TO_SEND, fake::PortParameter(id, 0));
  return 0;
}

int KVB_connectEventWithType(int32_t id, KVB_HWND hwnd, uint32_t message, int32_t, bool) {
  // The type and flag arguments are ignored.
  return KVB_connectEvent(id, hwnd, message);
}

int KVB_disconnect(int32_t id) {
  auto &s = S();
  std::lock_guard lock(s.mutex);
  if (id != s.connected || id < 0) {
    return KVB_ERR_PORT_NOT_OPEN;
  }
  s.connected = -1;
  s.target = nullptr;
  // Queued answers and copies are dropped and copying is switched off; sent frames, ports and
  // responder stay.
  s.received.clear();
  s.copies = false;
  s.copied.clear();
  ++s.disconnects;
  return 0;
}

int KVB_getBusType(int32_t id) {
  auto &s = S();
  std::lock_guard lock(s.mutex);
  return id == s.connected && id >= 0 ? s.busType : KVB_ERR_PORT_NOT_OPEN;
}

int KVB_sendFrame(int32_t id, int32_t kind, int32_t cmd, int32_t addr, int32_t len, const uint8_t *data) {
  auto &s = S();
  // The hook runs before the mutex is taken and before the port is checked, so a nonzero refusal
  // is returned even without a connection.
  if (s.sendHook) {
    if (const int32_t refusal = s.sendHook(); refusal != 0) {
      return refusal;
    }
  }
  std::lock_guard lock(s.mutex);
  if (id != s.connected || id < 0) {
    return KVB_ERR_PORT_NOT_OPEN;
  }
  if (len < 0 || len > KVB_MAX_SEND_DATA) {
    return KVB_ERR_DATA_TOO_LONG;
  }
  if (s.lineTime) {
    sim::SimFrame frame{kind, static_cast<uint8_t>(cmd), static_cast<uint8_t>(addr), {}};
    // Only long frames carry data; for any other kind the data argument is ignored.
    if (kind == KVB_FRAME_LONG && data != nullptr && len > 0) {
      frame.data.assign(data, data + len);
    }
    // HoldFrame(2, 100) writes the first send, because holdNth drops from 2 to 1, and holds the
    // second, which drops it to 0, until the clock plus 100.
    if (s.holdNth > 0 && --s.holdNth == 0) {
      s.held = fake::HeldFrame{id, frame, ProtocolClock().NowMs() + s.holdMs};
    } else {
      fake::WriteOnLineLocked(s, id, frame);
    }
    return 0;
  }
  fake::SentFrame frame;
  frame.kind = kind;
  frame.cmd = static_cast<uint8_t>(cmd);
  frame.addr = static_cast<uint8_t>(addr);
  if (kind == KVB_FRAME_LONG && data != nullptr && len > 0) {
    frame.data.assign(data, data + len);
  }
  frame.timeMs = ProtocolClock().NowMs();
  s.sent.push_back(frame);
  fake::PostLocked(s, KVB_EVENT_FRAME_SENT, fake::PortParameter(id, 0));
  std::optional<sim::SimFrame> answer;
  if (s.responder != nullptr) {
    answer = s.responder->Answer(sim::SimFrame{kind, frame.cmd, frame.addr, frame.data});
  }
  // With lateByMs 80 the clock sleeps 30 ms, the time-out is posted, and it sleeps 50 ms more;
  // with lateByMs 10 the second sleep is 0.
  if (answer && s.lateAnswers > 0) {
    --s.lateAnswers;
    ProtocolClock().SleepMs(fake::kLibraryAnswerTimeoutMs);
    fake::PostLocked(s, KVB_EVENT_ERROR, fake::PortParameter(id, KVB_ERROR_ANSWER_TIMEOUT));
    ProtocolClock().SleepMs(std::max(0, s.lateByMs - fake::kLibraryAnswerTimeoutMs));
    s.lateAnswer.emplace(id, *answer);
    s.lateAnswerDue = true;
  } else if (answer) {
    // The copy is queued and announced before the answer enters received, so a copy event precedes
    // the frame-received event.
    fake::CopyLocked(s, id, *answer);
    s.received.push_back(*answer);
    fake::PostLocked(s, KVB_EVENT_FRAME_RECEIVED, fake::PortParameter(id, 0));
  } else if (s.reportLostReplies) {
    ProtocolClock().SleepMs(fake::kLibraryAnswerTimeoutMs); // a manual clock moves on by it
    fake::PostLocked(s, KVB_EVENT_ERROR, fake::PortParameter(id, KVB_ERROR_ANSWER_TIMEOUT));
  }
  if (s.grantAfterSend) {
    fake::PostLocked(s, KVB_EVENT_FREE_TO_SEND, fake::PortParameter(id, 0));
  }
  return 0;
}

int KVB_getFrame(int32_t id, uint8_t *cmd, uint8_t *addr, int32_t bufLen, uint8_t *buf, int32_t *len) {
  auto &s = S();
  std::lock_guard lock(s.mutex);
  if (id != s.connected || id < 0) {
    return KVB_ERR_PORT_NOT_OPEN;
  }
  return fake::HandOutOldest(s.received, cmd, addr, bufLen, buf, len);
}

// The capacity only has to be at least 1; it puts no limit on how many copies are kept.
bool KVB_startPromisciousMode(int32_t id, int32_t capacity) {
  auto &s = S();
  std::lock_guard lock(s.mutex);
  if (id != s.connected || id < 0 || capacity < 1) {
    return false;
  }
  s.copies = true;
  return true;
}
// The port argument is ignored; copying stops and queued copies are dropped.
bool KVB_stopPromisciousMode(int32_t) {
  auto &s = S();
  std::lock_guard lock(s.mutex);
  s.copies = false;
  s.copied.clear();
  return true;
}
int KVB_readNextPromisciousModeRecord(int32_t id, uint8_t *cmd, uint8_t *addr, int32_t bufLen, uint8_t *buf,
                                      int32_t *len) {
  auto &s = S();
  std::lock_guard lock(s.mutex);
  // Reads fail with KVB_ERR_NO_PROM_BUFFER unless the port is the connected one and copying is on.
  if (id != s.connected || !s.copies) {
    return KVB_ERR_NO_PROM_BUFFER;
  }
  return fake::HandOutOldest(s.copied, cmd, addr, bufLen, buf, len);
}
bool KVB_deletePromisciousModeRecords(int32_t) {
  return false;
}
void KVB_writeToLog(const char *) {}

} // extern "C"
