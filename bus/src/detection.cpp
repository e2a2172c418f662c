// Bus-variant detection: the synchronisation search, the three listening phases and their decisions,
// frame-error reporting and the DESA switch-over.
#include <mutex>

#include "bus/src/bus_counters.h"
#include "bus/src/read_write_thread.h"

namespace kvb {
namespace {

constexpr int32_t kMaxFrameErrors = 10;
constexpr int64_t kSwitchOverGapMs = 10;
const uint8_t kSwitchOverTelegram[] = {0xCB, 0xED, 0xDE, 0xBC};

} // namespace

void ReadWriteThread::searchSync() {
  const int32_t type = mBusType.load();
  auto &buffer = mReceiveBuffer;
  const auto synchronised = [&](const char *tag, const char *text, const char *hexTag) {
    trace(4, tag, text);
    mSynchronised = true;
    if (!mBusSearch) {
      post(KVB_EVENT_CONNECTED, 1);
    }
    post(KVB_EVENT_STATUS, KVB_STATUS_SYNCHRONISED);
    traceReceived(4, hexTag, buffer.data, buffer.count);
  };
  if (type == -1 || type == 1) {
    while (buffer.count > 0) {
      const uint8_t first = buffer.data[0];
      if (first != kShortStart && first != kShortStartEscaped) {
        buffer.dropFront(1);
        continue;
      }
      if (buffer.count < 5) {
        return;
      }
      FrameRecord scratch;
      scratch.parse(buffer.data, buffer.count, kPositionNone);
      if (scratch.rawLength != 0 && !scratch.hasError()) {
        synchronised("Sync Buserkkenung I", "Shortframe gefunden",
                     "Empfangsdaten Syn Buserkennung I erfolgt");
        return;
      }
      if (first == kShortStart || buffer.count >= 10) {
        emptyReceiveBuffer();
        trace(4, "Empfangsdaten Syn Buserkennung I",
              "falsches Shortframe mit fehlern , also Buffer loeschen");
      }
      return; // an escaped frame may still be growing
    }
    return;
  }
  if (type == -2 || type == -3 || (type >= 3 && type <= 6)) {
    while (buffer.count >= 2) {
      const uint8_t first = buffer.data[0];
      if (first != 0x03 && first != 0xA2) {
        buffer.dropFront(1);
        continue;
      }
      FrameRecord scratch;
      scratch.parse(buffer.data, buffer.count, kPositionNone);
      if (scratch.rawLength != 0 && !scratch.hasError() && (scratch.kind == 6 || scratch.kind == 8)) {
        synchronised("Sync Buserkennung II/III", "DES-Anfrage gefunden",
                     "Empfangsdaten Syn Buserkennung II/III erfolgt");
        return;
      }
      buffer.dropFront(1);
      trace(4, "Syn Buserkennung II/III falsche Frame", " weiter suchen");
    }
  }
}

void ReadWriteThread::handleFrameErrors() {
  const bool detecting = isDetecting(mBusType.load());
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
      post(KVB_EVENT_ERROR, report.error);
      trace(3, "ReadLoop", detecting ? report.syncText : report.text);
    }
  }
  if (detecting) {
    mSyncError = true;
    return;
  }
  // An awaited answer that a frame error gives up is reported lost like one that never came, so that
  // the caller asks again at once instead of waiting out its own time-out.
  if (mWaitingForAnswer.exchange(false)) {
    post(KVB_EVENT_ERROR, KVB_ERROR_ANSWER_TIMEOUT);
  }
  if (frameErrorCount.fetch_add(1) + 1 > kMaxFrameErrors) {
    trace(3, "Read Loop Error", "Max Fehler ueberschritten NeuSync");
    mBusType = -1;
    SetConfiguration();
    emptyReceiveBuffer();
    mSynchronised = true;
  }
}

void ReadWriteThread::trackPhase1Frame() {
  switch (mFrame.kind) {
  case 4:
    mPdRequestSeen = true;
    mPositionState = kPositionPd;
    mRequestTime.stamp(mClock);
    trace(4, "Buserkennung I", "PD Anfrage erkannt schalte auf PD Pos Erkennung");
    return;
  case 5:
    if (!mPdPositionSeen) {
      post(KVB_EVENT_STATUS, KVB_STATUS_PD_POSITION);
    }
    mPdPositionSeen = true;
    mPositionState = kPositionNone;
    trace(4, "Buserkennung I", "PD Pos erkannt schalte auf Normale Erkennung");
    return;
  default:
    trackPhase23Frame();
  }
}

void ReadWriteThread::trackPhase23Frame() {
  const bool phase1 = mBusType.load() == -1;
  switch (mFrame.kind) {
  case 1:
    if (mFrame.isToken()) {
      if (!mTokenSeen) {
        post(KVB_EVENT_STATUS, KVB_STATUS_TOKEN_SEEN);
      }
      mTokenSeen = true;
    }
    return;
  case 6:
    mDesRequestSeen = true;
    mPositionState = kPositionDesa;
    mRequestTime.stamp(mClock);
    trace(4, "Buserkennung 2,3", "DESA Anfrage erkannt schalte auf DESA Pos Erkennung");
    return;
  case 7:
    if (!mDesaPositionSeen) {
      post(KVB_EVENT_STATUS, KVB_STATUS_DESA_POSITION);
    }
    mDesaPositionSeen = true;
    mPositionState = kPositionNone;
    trace(4, "Buserkennung 2,3", "DESA Pos erkannt schalte auf Normale Erkennung");
    return;
  case 8:
    mDesRequestSeen = true;
    mPositionState = kPositionDesb;
    mRequestTime.stamp(mClock);
    trace(4, "Buserkennung 2,3",
          phase1 ? "DESB Anfrage erkannt schalte auf DESB Pos Erkennung"
                 : "DESB Anfrage erkannt schalte auf DESA Pos Erkennung");
    return;
  case 9:
    if (!mDesbPositionSeen) {
      post(KVB_EVENT_STATUS, KVB_STATUS_DESB_POSITION);
    }
    mDesbPositionSeen = true;
    mPositionState = kPositionNone;
    trace(4, "Buserkennung 2,3", "DESB Pos erkannt schalte auf Normale Erkennung");
    return;
  default:
    return;
  }
}

void ReadWriteThread::restartPhase(int32_t busType) {
  mBusType = busType;
  SetConfiguration();
  emptyReceiveBuffer();
}

void ReadWriteThread::decidePhase1() {
  if ((mTokenSeen || mPdRequestSeen || mPdPositionSeen) && !mSyncError && !mDesRequestSeen) {
    mWaitingForAnswer = false;
    mBusType = KVB_BUS_SLAVE;
    trace(4, "KVB_EVENT_CONNECTED", "Bustyp Slave");
    post(KVB_EVENT_CONNECTED, KVB_BUS_SLAVE);
    std::lock_guard queueLock(mQueueLock);
    if (!mQueuedFrame.valid) {
      postFreeToSend(4, "Pos4");
    }
    return;
  }
  restartPhase(-2);
}

void ReadWriteThread::decideDes(int32_t busType, const char *text, bool freeToSend) {
  trace(4, "KVB_EVENT_CONNECTED", text);
  post(KVB_EVENT_CONNECTED, busType);
  mBusType = busType;
  mWaitingForAnswer = false;
  if (freeToSend) {
    std::lock_guard queueLock(mQueueLock);
    postFreeToSend(4, "Pos4");
  }
}

void ReadWriteThread::decidePhase2() {
  if (mSyncError) {
    restartPhase(-3);
  } else if (mDesaPositionSeen) {
    decideDes(KVB_BUS_DESA_19200, "Bustyp DESA 19200", mTokenSeen);
  } else if (mDesbPositionSeen) {
    decideDes(KVB_BUS_DESB_19200, "Bustyp DESB 19200", mTokenSeen);
  } else if (mDesRequestSeen && mTokenSeen) {
    decideDes(KVB_BUS_DESA_19200, "Bustyp DESA 19200", true);
  } else if (mDesRequestSeen) {
    post(KVB_EVENT_STATUS, KVB_STATUS_SWITCH_DESA_19200);
    sendBusSwitchOver();
    restartPhase(-1);
  } else {
    restartPhase(-3);
  }
}

void ReadWriteThread::decidePhase3() {
  if (mSyncError) {
    if (mAutoDetect) {
      becomeBusMaster(true);
    } else {
      restartPhase(-1);
    }
  } else if (mDesaPositionSeen) {
    decideDes(KVB_BUS_DESA_9600, "Bustyp DESA 9600", mTokenSeen);
  } else if (mDesbPositionSeen) {
    decideDes(KVB_BUS_DESB_9600, "Bustyp DESB 9600", mTokenSeen);
  } else if (mDesRequestSeen && mTokenSeen) {
    decideDes(KVB_BUS_DESB_9600, "Bustyp DESB 9600", true);
  } else if (mDesRequestSeen) {
    post(KVB_EVENT_STATUS, KVB_STATUS_SWITCH_DESA_9600);
    sendBusSwitchOver();
    restartPhase(-1);
  } else if (mAutoDetect) {
    becomeBusMaster(false);
  } else {
    restartPhase(-1);
  }
}

void ReadWriteThread::becomeBusMaster(bool afterError) {
  trace(4, "KVB_EVENT_CONNECTED", afterError ? "Bustyp Master nach Error" : "Bustyp Master");
  mBusType = KVB_BUS_MASTER;
  SetConfiguration();
  emptyReceiveBuffer();
  post(KVB_EVENT_CONNECTED, KVB_BUS_MASTER);
  mSynchronised = true;
  std::lock_guard queueLock(mQueueLock);
  if (afterError) {
    tracef(4, "Free ToSend gesendet", "Pos5 Nummer %d", static_cast<int16_t>(freeToSendNumber.load()));
  }
  if (mQueuedFrame.valid) {
    if (sendQueuedFrameLocked()) {
      postFreeToSend(4, afterError ? "Pos12" : "Pos61");
    }
    return;
  }
  // The detection window's wait ends before the event, so a frame sent on it goes out at once.
  mWaitingForAnswer = false;
  postFreeToSend(4, "Pos6");
}

void ReadWriteThread::sendBusSwitchOver() {
  trace(2, "Busumschaltung", "DESA");
  post(KVB_EVENT_STATUS, KVB_STATUS_SWITCH_STARTED);
  for (int i = 0; i < 3; ++i) {
    trace(2, "Busumschaltung", "Sende Telegramm");
    sendData(kSwitchOverTelegram, sizeof kSwitchOverTelegram);
    mClock.sleepMs(kSwitchOverGapMs);
  }
  post(KVB_EVENT_BUS_SWITCHED, 0);
}

} // namespace kvb
