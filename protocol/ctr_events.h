#pragma once
// The 22 response events: the reply dispatcher signals one per answer, the requesting thread waits for
// any of them. Auto-reset; a wait returns the lowest signalled number.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

enum CtrEvent : int32_t {
  EV_BUSY = 0,
  EV_NOT_SUPPORTED = 1,
  EV_STATUS_FC = 2,
  EV_NOT_IN_PARA = 3,
  EV_STATUS_FB = 4,
  EV_RESERVED = 5,
  EV_ACK = 6,
  EV_SW_VERSION = 7,
  EV_PARA_LEVEL = 8,
  EV_PARA = 9,
  EV_WRITE_RESULT = 10,
  EV_LCD = 11,
  EV_INPUTS = 12,
  EV_OUTPUTS = 13,
  EV_SSD = 14,
  EV_ERROR_MEMORY = 15,
  EV_ERROR_MEMORY_PAGE = 16,
  EV_DOOR_CYCLES = 17,
  EV_POLL = 18,
  EV_FULL_STATE = 19,
  EV_PROD_TEST = 20,
  EV_DATE_TIME = 21
};

constexpr int32_t CTR_EVENT_COUNT = 22;
constexpr int32_t WAIT_TIMEOUT_RESULT = 258;
constexpr int32_t WAIT_FAILED_RESULT = -1;

// The response events of one link (ctr_link.h) with its reply time-out and its count of answers: a
// fresh link's are unsignalled and know no past request. The functions below use the current link's.
class LinkEvents {
public:
  LinkEvents();
  ~LinkEvents();
  LinkEvents(const LinkEvents &) = delete;
  LinkEvents &operator=(const LinkEvents &) = delete;

  class State; // ctr_events.cpp's own
  State &Get() { return *mState; }

private:
  std::unique_ptr<State> mState;
};

// Creates the events unsignalled (start-up, before any request); may be called again to start over.
void InitEvents();
void ResetEvents();
void SetEventTimeout(int32_t milliseconds);
int32_t GetEventTimeout();
// Lowest signalled event (unsignalled by the wait), 258 after the time-out, -1 when the wait fails.
// 258 also comes early when no answer can come any more (see WaitEnd). The time-out counts from the
// library's write of the request's frame, not from the wait's start: on a slave bus the library holds
// a frame until a token it can use, and no answer can come before. A frame still unwritten ends the
// wait FRAME_OUT_LIMIT_MS after its start (or the time-out, when that is longer).
[[nodiscard]] int32_t WaitForEvent();
// The absent time-out: the longest any request waits for the controller. A frame the library has not
// written by then (its port thread held off all that time) is not waited for longer.
constexpr int32_t FRAME_OUT_LIMIT_MS = 10000;

// How a wait ended: with an answer, at the time-out, or early because no answer can come: the bus
// library gave the written request up ("no answer in time") or dropped it, the send was refused, or the
// transfer's stop was asked for.
enum class WaitEnd { Answer, Timeout, ReplyLost, SendRefused, Stopped };
struct WaitResult {
  int32_t event = WAIT_TIMEOUT_RESULT; // as WaitForEvent
  WaitEnd end = WaitEnd::Timeout;
};
[[nodiscard]] WaitResult WaitForReply();
// The same with a time-out of its own, counted from now (a pause that listens, a wait for an answer
// of a frame already written).
[[nodiscard]] WaitResult WaitForReplyWithin(int32_t milliseconds);

// What the bus-event callback and the send slot learn about the request in flight. Each ends a wait
// that has no answer yet; ResetEvents (every SendFrame) forgets them.
// The frame goes to the library now: its answer's time counts from here.
void NoteFrameSending(uint8_t command, int32_t length);
void NoteFrameWritten(); // the library wrote a frame
// The library's answer time-out: counts only once our frame was written. On a slow link (link_pace.h)
// the wait goes on for as long as the link's answers may take, and then ends as a lost reply.
void NoteReplyLost();
void NoteRequestDropped(); // the library dropped the waiting frame, or the port went away
void NoteSendRefused();    // the library refused the frame

// Where a frame from the controller stands that came when the library waited for none (it gave the
// request up, or took an answer for it): the request's answer while its requester still waits (it is
// taken), a stray answer otherwise; NotLate while the library waits and hands the frame on itself.
// OwnAnswerOfTheLast: the last request's own answer that the next request waited for before it went
// out (AwaitOwnAnswerOfLastRequest); not late, and its request has had an answer. When that request
// repeated one the library gave up, the answer it took was the given-up write's: lateByMs tells how
// late that one was (0 otherwise).
enum class LateFrame { NotLate, TheAnswer, AfterTheAnswer, OwnAnswerOfTheLast };
struct LateCopy {
  LateFrame frame;
  int64_t lateByMs; // since the write of the request it answers, as far as that is known
};
[[nodiscard]] LateCopy TakeLateFrame();
// While one lives, a late answer that comes between two waits for the same request is handed on as
// its answer, as during a wait: the requester waits again after an answer of another kind.
class ReplyListenScope {
public:
  ReplyListenScope();
  ~ReplyListenScope();
  ReplyListenScope(const ReplyListenScope &) = delete;
  ReplyListenScope &operator=(const ReplyListenScope &) = delete;
};

// The requester took an answer that may not be its request's own (one of another kind): its own may
// still come, and the next request waits for it (AwaitOwnAnswerOfLastRequest). A repeat of a request
// the library gave up is treated so whatever answers it: the answer may be the given-up one's.
void NoteAnswerNotOwn();
// Before a request goes out: while the last request's own answer may still come, until an answer comes
// or its time has passed (the library's answer time, or a slow link's wait for a late answer). A frame
// sent then would go out over it.
void AwaitOwnAnswerOfLastRequest();
// How long the last request's own answer may still take: the library's answer time for its frame, or a
// slow link's wait for a late answer.
[[nodiscard]] int32_t OwnAnswerWaitMs();

// The library took a frame for the request in flight that is no answer to it (a late answer to the one
// before): it waits for no frame any more, so the request's own answer comes as a copy only.
void NoteWaitTakenByLibrary();

// While one lives, the waits of a transfer also end (WaitEnd::Stopped) at most STOP_POLL_MS after
// stopRequested turns true. It is asked from the waiting thread, never while an answer is at hand.
class WaitStopScope {
public:
  explicit WaitStopScope(std::function<bool()> stopRequested);
  ~WaitStopScope();
  WaitStopScope(const WaitStopScope &) = delete;
  WaitStopScope &operator=(const WaitStopScope &) = delete;
  // Whether a wait ended for the stop.
  bool Stopped() const;
};
constexpr int32_t STOP_POLL_MS = 100;
// For the loops that get answers without waiting (busy answers): true when a WaitStopScope lives, its
// last look is STOP_POLL_MS old and the stop is asked for now.
bool TransferStopDue();
// The dispatcher's only way to report an answer: signals it, or in a window-event mode calls the
// window's handlers instead. Numbers outside 0..21 are ignored.
void FireEvent(int32_t number);

// How many answers the controller has given in this run (a count that wraps): whether it answered
// anything between two moments.
uint32_t AnswersSoFar();

// Signals an event directly, whatever the window-event mode.
void SignalEvent(int32_t number);

// For a manual clock: a thread that waits with nothing new to look at since it lay down, so only the
// clock can end the wait. wakeMs is the clock time at which it looks again (its time-out or its next
// stop check); nap tells one lie-down from the next, so that a mover of the clock can see that the
// waiter has not woken since. PokeEventWaiters makes waiters look at the clock again.
struct IdleWaiter {
  uint64_t nap = 0;
  int64_t wakeMs = 0;
  bool operator==(const IdleWaiter &) const = default;
};
std::optional<IdleWaiter> IdleEventWaiter();
bool EventWaiterIdle();
void PokeEventWaiters();
