#include "bus/src/sender.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "bus/src/kvb_thread.h"

namespace kvb {

int32_t Sender::HandIn(const FrameRecord &record) {
  mSink.Trace(3, "sendFrame ", "Aufruf ");
  const int32_t rawLength = record.rawLength < 0 ? 0 : std::min<int32_t>(record.rawLength, kRawSize);
  mSink.TraceFrameBytes(3, "sendFrame Data", record, rawLength);
  if (rawLength == 0) {
    return KVB_ERR_DATA_TOO_LONG; // a builder refused the frame; nothing to send
  }
  {
    auto slot = Hold();
    const SendDecision decision = slot->Decide(SendMoment::Handed, SituationLocked(slot));
    TraceDecision(decision);
    if (decision.verdict == SendVerdict::Refuse) {
      return KVB_ERR_QUEUE_FULL;
    }
    if (decision.verdict == SendVerdict::Hold) {
      slot->Store(record);
      return 0;
    }
    if (Write(slot, record) != WriteResult::Written) {
      return KVB_ERR_WRITE;
    }
  }
  mSink.PostFreeToSend(2, "Pos1");
  return 0;
}

// The answer leaves its slot and the frame that waited for the room goes out in one hold of the lock.
int32_t Sender::HandOutAnswer(FrameRecord &out, std::size_t room) {
  AnswerSlots::HandOut taken{};
  bool sent = false;
  {
    auto slot = Hold();
    taken = slot.Answers().TakeOldestFitting(out, room);
    if (taken.slotFreed) {
      mSink.Trace(3, "getLastDataFrame", "uebergeben");
      sent = SendQueuedFrameIfAllowedLocked(slot, SendMoment::AnswerFetched);
    }
  }
  if (taken.handed == AnswerSlots::Handed::None) {
    mSink.Trace(2, "getLastDataFrame", "nix da");
    return KVB_ERR_NO_DATA;
  }
  if (sent) {
    mSink.PostFreeToSend(2, "Pos1");
  }
  return taken.handed == AnswerSlots::Handed::Answer ? ToInt(out.kind) : KVB_ERR_BUFFER_TOO_SMALL;
}

SendSituation Sender::SituationLocked(Held &slot) const {
  SendSituation situation;
  const auto answers = slot.Answers();
  situation.busType = mRole.Type();
  situation.answerAwaited = mAnswers.Waiting();
  situation.unreadAnswers = answers.Unread();
  if (IsMaster(situation.busType)) {
    situation.frameArriving = mBytesHeld.load() || (mPortOpen && mPort.BytesWaiting() > 0);
  }
  return situation;
}

void Sender::TraceDecision(const SendDecision &decision) const {
  if (decision.trace) {
    mSink.Trace(decision.trace->level, decision.trace->tag, decision.trace->text);
  }
}

WriteResult Sender::SendQueuedFrameLocked(Held &slot, const HandOverWindow *window) {
  const WriteResult result = Write(slot, slot->Frame(), window);
  if (result == WriteResult::Written) {
    slot->Clear();
  }
  return result;
}

bool Sender::SendQueuedFrameIfAllowedLocked(Held &slot, SendMoment moment) {
  const SendDecision decision = slot->Decide(moment, SituationLocked(slot));
  TraceDecision(decision);
  return decision.verdict == SendVerdict::Send && SendQueuedFrameLocked(slot) == WriteResult::Written;
}

WriteResult Sender::Write(Held &slot, const FrameRecord &frame, const HandOverWindow *window) {
  const int32_t count = std::clamp<int32_t>(frame.rawLength, 0, kRawSize);
  mAnswers.AwaitFrom(frame.addr);
  auto answers = slot.Answers();
  return WriteHeld(answers, frame.raw, count, IsPasswordFrame(frame), window);
}

WriteResult Sender::WriteBytes(const uint8_t *bytes, int32_t count, bool secret) {
  auto slot = Hold();
  auto answers = slot.Answers();
  return WriteHeld(answers, bytes, count, secret, nullptr);
}

WriteResult Sender::WriteHeld(AnswerSlots::Held &answers, const uint8_t *bytes, int32_t count, bool secret,
                              const HandOverWindow *window) {
  if (secret) {
    mSink.Tracef(2, "sendData", kHiddenBytes, count);
  } else {
    mSink.TraceHex(2, "sendData", bytes, count);
  }
  {
    mProbes.BeforeWrite();
    // The last look: a thread held off since the token was read must not start a frame late, nor
    // over another station's. The clock is read last, so that nothing but write() follows it.
    if (window != nullptr) {
      if (mPort.BytesWaiting() > 0) {
        return WriteResult::LineBusy;
      }
    }
    const int64_t startUs = mClock.NowUs();
    if (window != nullptr && HandOverWindowClosed(startUs, window->tokenStartUs, window->lateUs)) {
      return WriteResult::WindowClosed;
    }
    size_t written = 0;
    mProbes.WriteStarting();
    const int error = mPortOpen ? mPort.Write(bytes, static_cast<size_t>(count), &written) : EBADF;
    if (error != 0 || written < static_cast<size_t>(count)) {
      mSink.Trace(2, "sendData", "error beim schreiben auf den com");
      return WriteResult::Failed;
    }
    mWriteEndUs.store(startUs + UsOnLine(count), std::memory_order_release);
    mWriteStartUs.store(startUs, std::memory_order_release);
    mSink.Trace(2, "sendData", "gesendet");
    answers.BeginWait(MsOnLine(count));
    mProbes.AfterWrite();
    if (!mPortThread.InThread()) {
      mPort.InterruptRead(); // the port thread's wait did not know of the answer's time limit
    }
    // Posted before the slots are let go: the port thread decides what ends the wait (the answer, its
    // time-out, a frame error) only while it holds them, so the program always sees the frame sent
    // first, however long this thread is held off.
    mSink.Post(KVB_EVENT_FRAME_SENT, 0);
  }
  return WriteResult::Written;
}

int64_t Sender::UsOnLine(int32_t count) const {
  const auto onLine = mPort.LineTimeOf(static_cast<size_t>(std::max(count, 0)));
  return std::chrono::ceil<std::chrono::microseconds>(onLine).count();
}

int64_t Sender::MsOnLine(int32_t count) const {
  const auto onLine = mPort.LineTimeOf(static_cast<size_t>(std::max(count, 0)));
  return std::chrono::ceil<std::chrono::milliseconds>(onLine).count();
}

} // namespace kvb
