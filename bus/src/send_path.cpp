// The send slot, the write itself, the hand-out of answers and the free-to-send events.
#include <algorithm>
#include <cstdint>

#include "bus/src/bus_counters.h"
#include "bus/src/read_write_thread.h"

namespace kvb {

int32_t ReadWriteThread::sendFrame(const FrameRecord &record) {
  mSink.Trace(3, "sendFrame ", "Aufruf ");
  const int32_t rawLength = record.rawLength < 0 ? 0 : std::min<int32_t>(record.rawLength, kRawSize);
  mSink.TraceFrameBytes(3, "sendFrame Data", record, rawLength);
  if (rawLength == 0) {
    return KVB_ERR_DATA_TOO_LONG; // a builder refused the frame; nothing to send
  }
  {
    auto slot = mSendQueue.Hold();
    const SendDecision decision = slot->Decide(SendMoment::Handed, SituationLocked(slot));
    TraceDecision(decision);
    if (decision.verdict == SendVerdict::Refuse) {
      return KVB_ERR_QUEUE_FULL;
    }
    if (decision.verdict == SendVerdict::Hold) {
      slot->Store(record);
      return 0;
    }
    if (mSender.Write(slot, record) != WriteResult::Written) {
      return KVB_ERR_WRITE;
    }
  }
  mSink.PostFreeToSend(2, "Pos1");
  return 0;
}

bool ReadWriteThread::getLastDataFrame(FrameRecord &out) {
  return HandOutAnswer(out, SIZE_MAX) != KVB_ERR_NO_DATA;
}

// The answer leaves its slot and the frame that waited for the room goes out in one hold of the lock.
int32_t ReadWriteThread::HandOutAnswer(FrameRecord &out, std::size_t room) {
  AnswerSlots::HandOut taken{};
  bool sent = false;
  {
    auto slot = mSendQueue.Hold();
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

// What the send slot's decision depends on, read while the slot is held; the answer slots are held
// with it, so an answer stored or a wait begun elsewhere is seen whole.
SendSituation ReadWriteThread::SituationLocked(SendQueue::Held &slot) {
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

void ReadWriteThread::TraceDecision(const SendDecision &decision) {
  if (decision.trace) {
    mSink.Trace(decision.trace->level, decision.trace->tag, decision.trace->text);
  }
}

// Writes the frame of the held send slot and empties the slot once it went out.
WriteResult ReadWriteThread::SendQueuedFrameLocked(SendQueue::Held &slot, const HandOverWindow *window) {
  const WriteResult result = mSender.Write(slot, slot->Frame(), window);
  if (result == WriteResult::Written) {
    slot->Clear();
  }
  return result;
}

// The held slot's frame goes out when the slot allows it at this moment; true when it was written.
bool ReadWriteThread::SendQueuedFrameIfAllowedLocked(SendQueue::Held &slot, SendMoment moment) {
  const SendDecision decision = slot->Decide(moment, SituationLocked(slot));
  TraceDecision(decision);
  return decision.verdict == SendVerdict::Send && SendQueuedFrameLocked(slot) == WriteResult::Written;
}

bool ReadWriteThread::sendData(const uint8_t *bytes, int32_t count, bool secret) {
  return mSender.WriteBytes(bytes, count, secret) == WriteResult::Written;
}

int64_t ReadWriteThread::MsOnLine(int32_t count) const {
  return mSender.MsOnLine(count);
}

} // namespace kvb
