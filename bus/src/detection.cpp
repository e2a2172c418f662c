// Bus-variant detection in the port thread: the synchronisation search, frame-error reporting, and
// carrying out what BusDetection decides (line settings, the DESA switch-over, the send slot).
#include <mutex>

#include "bus/src/bus_counters.h"
#include "bus/src/line_config.h"
#include "bus/src/read_write_thread.h"

namespace kvb {
namespace {

constexpr int32_t kMaxFrameErrors = 10;
constexpr int64_t kSwitchOverGapMs = 10;
const uint8_t kSwitchOverTelegram[] = {0xCB, 0xED, 0xDE, 0xBC};

} // namespace

void ReadWriteThread::searchSync() {
  const BusType type = mRole.Type();
  auto &buffer = mReceiveBuffer;
  const auto synchronised = [&](const char *tag, const char *text, const char *hexTag) {
    mSink.Trace(4, tag, text);
    mSync.MarkFound();
    if (!mRole.BusSearch()) {
      mSink.Post(KVB_EVENT_CONNECTED, 1);
    }
    mSink.Post(KVB_EVENT_STATUS, KVB_STATUS_SYNCHRONISED);
    mSink.TraceReceived(4, hexTag, buffer.data, buffer.count);
  };
  if (type == BusType::Phase1 || type == BusType::Slave) {
    while (buffer.count > 0) {
      const uint8_t first = buffer.data[0];
      if (first != kShortStart && first != kShortStartEscaped) {
        buffer.DropFront(1);
        continue;
      }
      if (buffer.count < 5) {
        return;
      }
      FrameRecord scratch;
      scratch.Parse(buffer.data, buffer.count, kPositionNone);
      if (scratch.rawLength != 0 && !scratch.HasError()) {
        synchronised("Sync Buserkkenung I", "Shortframe gefunden",
                     "Empfangsdaten Syn Buserkennung I erfolgt");
        return;
      }
      if (first == kShortStart || buffer.count >= 10) {
        EmptyReceiveBuffer();
        mSink.Trace(4, "Empfangsdaten Syn Buserkennung I",
                    "falsches Shortframe mit fehlern , also Buffer loeschen");
      }
      return; // an escaped frame may still be growing
    }
    return;
  }
  if (type == BusType::Phase2 || type == BusType::Phase3 || (IsSlaveSide(type) && type != BusType::Slave)) {
    while (buffer.count >= 2) {
      const uint8_t first = buffer.data[0];
      if (first != 0x03 && first != 0xA2) {
        buffer.DropFront(1);
        continue;
      }
      FrameRecord scratch;
      scratch.Parse(buffer.data, buffer.count, kPositionNone);
      if (scratch.rawLength != 0 && !scratch.HasError() &&
          (scratch.kind == FrameKind::DesaRequest || scratch.kind == FrameKind::DesbRequest)) {
        synchronised("Sync Buserkennung II/III", "DES-Anfrage gefunden",
                     "Empfangsdaten Syn Buserkennung II/III erfolgt");
        return;
      }
      buffer.DropFront(1);
      mSink.Trace(4, "Syn Buserkennung II/III falsche Frame", " weiter suchen");
    }
  }
}

void ReadWriteThread::handleFrameErrors() {
  const bool detecting = IsDetecting(mRole.Type());
  struct FlagReport {
    bool set;
    int32_t error;
    const char *text;
    const char *syncText;
  };
  const FlagReport reports[] = {
      {mFrame.errType, KVB_ERROR_FRAME_START, "Frame Error Typ unbekannt",
       "Frame Error im Sync Typ unbekannt"},
      {mFrame.errLength, KVB_ERROR_FRAME_LENGTH, "Frame Error Datenlaenge",
       "Frame Error im Sync Datenlaenge"},
      {mFrame.errChecksum, KVB_ERROR_FRAME_CHECKSUM, "Frame Error Pruefsumme",
       "Frame Error im Sync Pruefsumme"},
      {mFrame.errStop, KVB_ERROR_FRAME_LENGTH, "Frame Error StopByte", "Frame Error im Sync StopByte"},
      {mFrame.errStart, KVB_ERROR_FRAME_START, "Frame Error Start Byte", "Frame Error im Sync Start Byte"},
  };
  for (const FlagReport &report : reports) {
    if (report.set) {
      mSink.Post(KVB_EVENT_ERROR, report.error);
      mSink.Trace(3, "ReadLoop", detecting ? report.syncText : report.text);
    }
  }
  if (detecting) {
    mDetection.FrameErrorSeen();
    return;
  }
  // An awaited answer that a frame error gives up is reported lost like one that never came, so that
  // the caller asks again at once instead of waiting out its own time-out.
  bool answerGivenUp = false;
  {
    answerGivenUp = mAnswers.Hold().EndWait(); // after the sender's FRAME_SENT
  }
  if (answerGivenUp) {
    mSink.Post(KVB_EVENT_ERROR, KVB_ERROR_ANSWER_TIMEOUT);
  }
  if (frameErrorCount.fetch_add(1) + 1 > kMaxFrameErrors) {
    mSink.Trace(3, "Read Loop Error", "Max Fehler ueberschritten NeuSync");
    mRole.SetType(BusType::Phase1);
    SetConfiguration();
    EmptyReceiveBuffer();
    mSync.MarkFound();
  }
}

void ReadWriteThread::TrackDetectionFrame() {
  CarryOut(mDetection.FrameSeen(mRole.Type(), mFrame));
}

void ReadWriteThread::EndDetectionWindow(BusType phase) {
  CarryOut(mDetection.WindowEnded(phase));
}

void ReadWriteThread::CarryOut(const DetectionStep &step) {
  for (const TraceLine &line : step.traces) {
    mSink.Trace(line.level, line.tag, line.text);
  }
  for (const BusEvent &event : step.events) {
    mSink.Post(event.code, event.value);
  }
  if (step.expectPosition) {
    mPosition.Await(step.positionState, mFrameArrival.lastUs / 1000);
  }
  using Verdict = DetectionStep::Verdict;
  switch (step.verdict) {
  case Verdict::Listen:
    return;
  case Verdict::NextPhase:
    RestartPhase(step.type);
    return;
  case Verdict::SwitchOver:
    sendBusSwitchOver();
    RestartPhase(BusType::Phase1);
    return;
  case Verdict::BusMaster:
    ListenBeforeMaster(step.afterError);
    return;
  case Verdict::Decided:
    break;
  }
  // The type goes first: a caller that sends on the event finds the decided type, never a detection
  // phase without its window.
  mRole.SetType(step.type);
  mAnswers.StopWaiting();
  mDetection.WorkingAs(step.type);
  mSink.Post(KVB_EVENT_CONNECTED, ToInt(step.type));
  if (step.freeToSend == FreeToSend::Never) {
    return;
  }
  auto slot = mSender.Hold();
  if (step.freeToSend == FreeToSend::Always || !slot->HasFrame()) {
    mSink.PostFreeToSend(4, "Pos4");
  }
}

void ReadWriteThread::RestartPhase(BusType phase) {
  mRole.SetType(phase);
  SetConfiguration();
  EmptyReceiveBuffer();
}

// The decision for bus master came from a silent round, partly at other line settings: a slave bus that
// is back just now would be talked over. The port listens at the master's line settings for longer
// than a token period before it acts as master; what it hears there starts a new round.
void ReadWriteThread::ListenBeforeMaster(bool afterError) {
  const int error = mPortOpen ? mPort.ApplySettings(LineConfigOf(BusType::Master).line) : EBADF;
  if (error == 0) {
    (void)mPort.PurgeReceive(); // a failed purge leaves bytes, which are heard: a new round
  }
  EmptyReceiveBuffer();
  mAnswers.ListenFromNow();
  mMasterListen = MasterListen{mClock.NowMs(), afterError};
  mSink.Trace(4, "Buserkennung", "Busmaster: Leitung wird vorher abgehoert");
}

bool ReadWriteThread::MasterListenPass(int32_t n) {
  if (!mMasterListen) {
    return false;
  }
  if (n > 0) {
    mMasterListen.reset();
    mSink.Trace(4, "Buserkennung", "Leitung ist nicht still, kein Busmaster");
    RestartPhase(BusType::Phase1);
  } else if (mClock.NowMs() - mMasterListen->since >= kMasterListenMs) {
    const bool afterError = mMasterListen->afterError;
    mMasterListen.reset();
    BecomeBusMaster(afterError);
  }
  return true;
}

void ReadWriteThread::BecomeBusMaster(bool afterError) {
  mSink.Trace(4, "KVB_EVENT_CONNECTED", afterError ? "Bustyp Master nach Error" : "Bustyp Master");
  mRole.SetType(BusType::Master);
  SetConfiguration();
  EmptyReceiveBuffer();
  mSink.Post(KVB_EVENT_CONNECTED, KVB_BUS_MASTER);
  mSync.MarkFound();
  auto slot = mSender.Hold();
  if (afterError) {
    mSink.Tracef(4, "Free ToSend gesendet", "Pos5 Nummer %d", static_cast<int16_t>(freeToSendNumber.load()));
  }
  if (slot->HasFrame()) {
    if (mSender.SendQueuedFrameIfAllowedLocked(slot, SendMoment::BecameMaster)) {
      mSink.PostFreeToSend(4, afterError ? "Pos12" : "Pos61");
    }
    return;
  }
  // The detection window's wait ends before the event, so a frame sent on it goes out at once.
  mAnswers.StopWaiting();
  mSink.PostFreeToSend(4, "Pos6");
}

void ReadWriteThread::LeaveMasterRole() {
  mSink.Trace(3, "Read Loop", "Fremder Busmaster gehoert, Buserkennung neu");
  bool answerAwaited = false;
  {
    // Under the send lock: no frame is written as master after this, and a frame handed in from now
    // on waits for the detection's verdict as in any detection window.
    auto noSend = mSender.Hold();
    auto answers = noSend.Answers();
    answerAwaited = answers.ListenInstead();
    mRole.SetType(BusType::Phase1);
  }
  if (answerAwaited) {
    mSink.Post(KVB_EVENT_ERROR, KVB_ERROR_ANSWER_TIMEOUT);
  }
  SetConfiguration();
  EmptyReceiveBuffer();
}

void ReadWriteThread::sendBusSwitchOver() {
  mSink.Trace(2, "Busumschaltung", "DESA");
  mSink.Post(KVB_EVENT_STATUS, KVB_STATUS_SWITCH_STARTED);
  for (int i = 0; i < 3; ++i) {
    mSink.Trace(2, "Busumschaltung", "Sende Telegramm");
    sendData(kSwitchOverTelegram, sizeof kSwitchOverTelegram);
    // The gap follows the telegram.
    mClock.SleepMs(kSwitchOverGapMs + mSender.MsOnLine(sizeof kSwitchOverTelegram));
  }
  mSink.Post(KVB_EVENT_BUS_SWITCHED, 0);
}

} // namespace kvb
