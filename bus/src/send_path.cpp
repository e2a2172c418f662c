// The send slot, the write itself, the hand-out of answers and the free-to-send events.
#include <algorithm>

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
  auto slot = mSendQueue.Hold();
  const SendDecision decision = slot->Decide(SendMoment::Handed, SituationLocked());
  TraceDecision(decision);
  if (decision.verdict == SendVerdict::Refuse) {
    return KVB_ERR_QUEUE_FULL;
  }
  if (decision.verdict == SendVerdict::Hold) {
    slot->Store(record);
    return 0;
  }
  if (mSender.Write(record) != WriteResult::Written) {
    return KVB_ERR_WRITE;
  }
  mSink.PostFreeToSend(2, "Pos1");
  return 0;
}

bool ReadWriteThread::getLastDataFrame(FrameRecord &out) {
  {
    if (!mAnswers.Hold().TakeOldest(out)) {
      mSink.Trace(2, "getLastDataFrame", "nix da");
      return false;
    }
  }
  mSink.Trace(3, "getLastDataFrame", "uebergeben");
  auto slot = mSendQueue.Hold();
  if (SendQueuedFrameIfAllowedLocked(*slot, SendMoment::AnswerFetched)) {
    mSink.PostFreeToSend(2, "Pos1");
  }
  return true;
}

// What the send slot's decision depends on, read while the slot is held; the answer slots are read
// held too, so an answer stored or a wait begun elsewhere is seen whole.
SendSituation ReadWriteThread::SituationLocked() {
  SendSituation situation;
  const auto answers = mAnswers.Hold();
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
WriteResult ReadWriteThread::SendQueuedFrameLocked(SendSlot &slot, const HandOverWindow *window) {
  const WriteResult result = mSender.Write(slot.Frame(), window);
  if (result == WriteResult::Written) {
    slot.Clear();
  }
  return result;
}

// The held slot's frame goes out when the slot allows it at this moment; true when it was written.
bool ReadWriteThread::SendQueuedFrameIfAllowedLocked(SendSlot &slot, SendMoment moment) {
  const SendDecision decision = slot.Decide(moment, SituationLocked());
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
