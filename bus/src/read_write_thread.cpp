// Port opening, line configuration by bus type and the receive loop.
#include "bus/src/read_write_thread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "bus/src/bus_counters.h"
#include "bus/src/line_config.h"

namespace kvb {
namespace {

constexpr int32_t kReadChunk = 500;
constexpr int64_t kWindowMs = 300;
constexpr int64_t kPauseMs = 5;
constexpr int64_t kSilenceMs = 2;
constexpr int64_t kBusSilenceMs = 500;
constexpr int64_t kAnswerMs = 30;
constexpr int64_t kMasterIdleMs = 20;
// The wait for silence after a purge gives up after this long on a line that never pauses.
constexpr int64_t kSilenceBoundMs = 500;
constexpr int kShortFrameBytes = 5;

// Real-time priority of the port thread where the system grants it: SCHED_FIFO 10 is above the
// audio threads that RealtimeKit usually hands out and far below the kernel's own.
constexpr int kPortThreadPriority = 10;

// The event value of a failed open: errno values 22 to 25 are the library's own codes, 5 means in use.
int32_t OpenErrorCode(int error) {
  switch (error) {
  case ENOENT:
  case ENODEV:
  case ENXIO:
  case ENOTDIR:
    return KVB_ERROR_PORT_NOT_FOUND;
  case EBUSY:
    return KVB_ERROR_PORT_IN_USE;
  case EACCES:
  case EPERM:
  case EROFS:
    return KVB_ERROR_PORT_ACCESS;
  case ENOTTY:
  case EINVAL:
    return KVB_ERROR_NOT_A_PORT;
  case EIO:
    return KVB_ERROR_PORT_IO;
  case ESTALE:
    return KVB_ERROR_PORT_CHANGED;
  default:
    return KVB_ERROR_PORT_FAILED;
  }
}

} // namespace

ReadWriteThread::ReadWriteThread(KVB_HWND window, uint32_t message, const std::string &portPath,
                                 int32_t busType, int32_t portId, bool busSearch, const MonotonicClock &clock,
                                 std::unique_ptr<sk::serial::SerialBackend> device)
    : mSink(window, message, portId), mClock(clock),
      mSender(mPort, mPortOpen, mSink, mProbes, *this, mRole, mBytesHeld, clock),
      mRole(static_cast<BusType>(busType), busSearch), mPosition(clock), mSync(clock),
      mDetection(busType <= 0) {
  mPort.SetArrivalClock(&mClock);
  mSink.Tracef(2, "Init", "Opening read/write thread for port %s (Number %d)", portPath.c_str(), portId);
  mRun = true;
  OpenPort(portPath, static_cast<BusType>(busType), std::move(device));
  freeToSendNumber.store(0);
}

ReadWriteThread::~ReadWriteThread() {
  ShutDown();
  mCapture.Attach(nullptr);
  mSink.Trace(2, "Schliesen", "Port und Read/Write Thread geschlossen");
}

void ReadWriteThread::ShutDown() {
  mRun = false;
  {
    auto noWrite = mAnswers.Hold();
    mPort.InterruptRead();
  }
  Join();
  if (mPortOpen.load() || mPort.IsOpen()) {
    ClosePort();
    mSink.Trace(2, "COM-Port", "Port closed");
  }
}

void ReadWriteThread::OpenPort(const std::string &portPath, BusType busType,
                               std::unique_ptr<sk::serial::SerialBackend> device) {
  mDetection.WorkingAs(busType);
  mSink.Trace(2, "CreateFile", portPath.c_str());
  int error = 0;
  if (device) {
    mPort.Open(portPath, std::move(device));
  } else {
    error = mPort.Open(portPath);
  }
  if (error != 0) {
    mPortOpen = false;
    if (error == ENOENT) {
      mSink.Trace(2, "CreateFile Error", "File not found (2)");
    } else {
      mSink.Tracef(2, "CreateFile Error", " Fehler Nummer %d (%s)", error, std::strerror(error));
    }
    mSink.Post(KVB_EVENT_ERROR, OpenErrorCode(error));
    return;
  }
  mPortOpen = true;
  mAdapterLatencyMs = mPort.AdapterLatencyMs();
  if (mAdapterLatencyMs) {
    mSink.Tracef(2, "CreateFile", "latency_timer %d ms", *mAdapterLatencyMs);
  }
  SetConfiguration();
}

void ReadWriteThread::SetConfiguration() {
  frameErrorCount = 0;
  const BusType type = mRole.Type();
  mDetection.StartWindow(type);
  mRhythm.Forget();

  const LineConfig config = LineConfigOf(type);
  if (config.traceText != nullptr) {
    mSink.Trace(3, "Set PortConfig", config.traceText);
  }
  if (config.status != 0) {
    mSink.Post(KVB_EVENT_STATUS, config.status);
  }
  if (config.master) {
    mSink.PostFreeToSend(2, "Pos1");
    mSync.MarkFound();
  }
  if (config.window) {
    mSync.Open();
  }

  // Each step fails on a port that an earlier step closed, and reports its own error.
  int error = mPortOpen ? mPort.ApplySettings(config.line) : EBADF;
  if (error != 0) {
    mSink.Tracef(2, "SetCommState Fehler", "Fehler Nummer %d", error);
    mSink.Post(KVB_EVENT_ERROR, KVB_ERROR_SET_STATE);
    ClosePortAfterFailure();
  } else {
    mSink.Trace(2, "SetCommState", "OK");
  }
  error = mPortOpen ? mPort.SetNonBlockingReads() : EBADF;
  if (error != 0) {
    mSink.Tracef(2, "SetCommTimeouts Fehler", "Fehler Nummer %d", error);
    mSink.Post(KVB_EVENT_ERROR, KVB_ERROR_SET_TIMEOUTS);
    ClosePortAfterFailure();
  } else {
    mSink.Trace(1, "SetCommTimeouts", "OK");
  }
  // The driver's queues need no setting here; the step stands for the open port.
  if (!mPortOpen) {
    mSink.Tracef(2, "SetUpComm Fehler", "Fehler Nummer %d", EBADF);
    mSink.Post(KVB_EVENT_ERROR, KVB_ERROR_SETUP);
  } else {
    mSink.Trace(2, "SetupComm", "OK");
  }
  if (config.window) {
    purgeCommData();
  }
  if (IsDetecting(type)) {
    mAnswers.ListenFromNow();
  }
  mSink.Trace(2, "SetConfiguration", "beendet");
}

void ReadWriteThread::ClosePortAfterFailure() {
  if (!mPortOpen) {
    return;
  }
  EndLoopAndClosePort();
  mSink.Trace(2, "COM-Port", "Port closed");
}

void ReadWriteThread::PortHungUp(int error) {
  if (mHungUp.exchange(true)) {
    return;
  }
  mSink.Tracef(2, "Read Loop", "Read Error %d: Port verloren, Lesen beendet", error);
  EndLoopAndClosePort();
  {
    auto slot = mSender.Hold();
    slot->Clear();
  }
  // The line is gone for good: what waits to be sent is dropped and the link is lost, as after a bus
  // that stays silent.
  mSink.Post(KVB_EVENT_ERROR, KVB_ERROR_QUEUE_DROPPED);
  if (mOnHangUp) {
    mOnHangUp();
  }
}

void ReadWriteThread::EndLoopAndClosePort() {
  mRun = false;
  if (InThread()) {
    // The loop is still using the descriptor: writers are refused from now on and the port is closed
    // when the loop has ended.
    auto noWrite = mAnswers.Hold();
    mPortOpen = false;
    mCloseAfterLoop = true;
  } else {
    ClosePort();
  }
}

void ReadWriteThread::ClosePort() {
  auto noWrite = mAnswers.Hold();
  mPort.Close();
  mPortOpen = false;
}

void ReadWriteThread::purgeCommData() {
  const int error = mPortOpen ? mPort.PurgeReceive() : EBADF;
  if (error != 0) {
    mSink.Tracef(3, "purgeCommData Fehler", "Fehler Nummer %d", error);
    mSink.Post(KVB_EVENT_ERROR, KVB_ERROR_PURGE);
  }
  mSink.Trace(3, "purgeCommData", "erfolgt");
  waitForSilence();
}

void ReadWriteThread::waitForSilence() {
  const int64_t start = mClock.NowMs();
  uint8_t byte = 0;
  while (mPortOpen) {
    // A read that waits the whole silence time without a byte is the pause; a failing read counts as
    // no byte.
    const auto r = mPort.Read(&byte, 1, static_cast<int>(kSilenceMs));
    if (r.error != 0 || r.count == 0) {
      break;
    }
    if (mClock.NowMs() - start > kSilenceBoundMs) {
      mSink.Trace(3, "waitForSilence", "keine Pause gefunden, weiter");
      return;
    }
  }
  mSink.Trace(3, "waitForSilence", "Pause detected!");
}

ReadWriteThread::ReadWait ReadWriteThread::NextReadWait() const {
  const int bound = mMaxReadWaitMs.load();
  if (bound <= 0) {
    return {0, 1};
  }
  const int64_t now = mClock.NowMs();
  int64_t wait = bound;
  // A limit falls due once more than limit ms have passed since the stamp; one already past has
  // been acted on.
  const auto due = [&](const TimeStamp &stamp, int64_t limit) {
    if (stamp.IsSet() && stamp.Ms() + limit + 1 > now) {
      wait = std::min(wait, stamp.Ms() + limit + 1 - now);
    }
  };
  const BusType type = mRole.Type();
  if (mMasterListen) {
    return {static_cast<int>(std::clamp<int64_t>(mMasterListen->since + kMasterListenMs - now, 1, wait)), 1};
  }
  if (const auto end = mSync.EndsAtMs(); end && *end > now) {
    wait = std::min(wait, *end - now);
  }
  if (const auto end = mPosition.EndsAtMs(mReceiveBuffer.count > 0); end && *end > now) {
    wait = std::min(wait, *end - now);
  }
  if (mReceiveBuffer.count > 0) {
    due(mReceiveBuffer.lastByteTime, kPauseMs);
  }
  if (IsSlaveSide(type)) {
    due(mReceiveBuffer.lastByteTime, kBusSilenceMs);
  } else if (!IsDetecting(type)) {
    // Master buses: a frame left in the send slot is looked at as often as before.
    wait = std::min<int64_t>(wait, kMasterIdleMs);
  }
  if (mAnswers.Waiting()) {
    const int64_t limit = IsDetecting(type) ? kWindowMs : kAnswerMs;
    if (const int64_t since = mAnswers.MsSinceOnLine(); since > limit) {
      wait = 1; // an answer still arriving holds the time-out off: look again soon
    } else {
      wait = std::min(wait, limit + 1 - since);
    }
  }
  const int wakeBytes =
      mSync.Found() ? FrameBytesMissing(mReceiveBuffer.data, mReceiveBuffer.count, mPosition.State()) : 1;
  // On a slave or DES bus the next frame that matters is the token, five bytes: its first byte alone
  // is read with the rest. Nothing there waits on a single byte (an answer is used at the next
  // token), and the 5 ms of the hand-over count from the first byte's stamp, taken before this sleep.
  const bool frameToCome = mSync.Found() && mReceiveBuffer.count == 0 && !mPosition.Awaiting();
  const int settleBytes = frameToCome && IsSlaveSide(type) ? kShortFrameBytes - 1 : 0;
  return {static_cast<int>(std::max<int64_t>(wait, 1)), wakeBytes, settleBytes};
}

int ReadWriteThread::Run() {
  const RealtimeOutcome realtime = GainRealtimePriority();
  mSink.Trace(2, "Start BackgroudThread", "TimePeriode auf 1 gesetzt");
  mSink.Trace(2, "Start BackgroudThread", realtime.text.c_str());
  if (mRole.Type() != BusType::Phase1) {
    mSink.Post(KVB_EVENT_CONNECTED, ToInt(mRole.Type()));
  }
  if (realtime.way == RealtimeOutcome::Way::None) {
    mSink.Post(KVB_EVENT_STATUS, KVB_STATUS_NO_REALTIME);
  } else {
    // A frame waiting for the token follows the token's last byte with no wake-up between them. A
    // thread without real-time priority does not stay awake: what it spends awake it pays for with a
    // later wake-up at the next token.
    mPort.SetStayAwake(&mSender.FrameWaiting());
  }
  mPosition.Clear();
  EmptyReceiveBuffer();
  purgeCommData();
  while (mRun) {
    RunPass();
  }
  mSink.Trace(2, "Ende Backgroundthread", "TimePeriode aufgeloest");
  if (mCloseAfterLoop) {
    ClosePort();
  }
  return 0;
}

RealtimeOutcome ReadWriteThread::GainRealtimePriority() {
  if (mRealtime != nullptr) {
    return MakeRealtime(*mRealtime, kPortThreadPriority);
  }
  const auto system = MakeSystemRealtime(); // its system-bus connection closes with it
  return MakeRealtime(*system, kPortThreadPriority);
}

void ReadWriteThread::RunPass() {
  mSink.Trace(6, "Read Loop", "Start Read");
  uint8_t chunk[kReadChunk];
  const ReadWait wait = NextReadWait();
  const auto result = mPort.Read(chunk, sizeof chunk, wait.timeoutMs, wait.wakeBytes, wait.settleBytes);
  mProbes.CountWakeUp();
  mProbes.ReadReturned(result.count > 0);
  auto n = static_cast<int32_t>(result.count);
  if (result.error != 0) {
    // A tty read fails only when the device is gone; reading on would fail at once, for ever.
    PortHungUp(result.error);
    return;
  }
  mTokensThisPass = 0;
  if (MasterListenPass(n)) {
    return;
  }
  {
    mLastReadTime.Stamp(mClock);
    if (n == 0) {
      mSink.Trace(6, "Read Loop", "leer Read");
      if (checkTimeouts() && mReceiveBuffer.count > 0) {
        n = 1; // the given-up position telegram's bytes are parsed again as normal frames
      } else if (mReceiveBuffer.count > 0 && mClock.NowUs() - mReceiveBuffer.lastByteUs > kPauseMs * 1000 &&
                 mSync.Found()) {
        mSink.Trace(3, "Read Loop", "Receive pause >5msec, delete wrong data");
        EmptyReceiveBuffer();
      }
    } else {
      // Stamped when the wait saw them; a read that returned without stamps took them just now.
      const Arrival arrival =
          result.firstArrivalUs == sk::serial::kNoArrival
              ? Arrival(mClock.NowUs())
              : Arrival(result.firstArrivalUs, result.lastArrivalUs,
                        static_cast<int>(std::min<size_t>(result.waitingAtWake, kReadChunk)));
      // The pause rule counts between the line's bytes, not between the thread's reads: a frame
      // interrupted for more than 5 ms is dropped however late the thread took the rest. A read that
      // slept for a frame's missing bytes stamps them when it returns, which a held-off thread makes
      // late: they may have come right behind the others, so only an empty look ends that frame.
      if (mReceiveBuffer.count > 0 && mSync.Found() && wait.wakeBytes <= 1 &&
          arrival.firstUs - mReceiveBuffer.lastByteUs > kPauseMs * 1000) {
        mSink.Trace(3, "Read Loop", "Receive pause >5msec, delete wrong data");
        EmptyReceiveBuffer();
      }
      AppendReceived(chunk, n, arrival);
      if (IsDetecting(mRole.Type())) {
        mDetection.BytesHeard();
      }
    }
    if (mReceiveBuffer.count > 0) {
      mSink.TraceReceived(3, "Empfangsdaten", mReceiveBuffer.data, mReceiveBuffer.count);
    }
  }

  if (!mSync.Found()) {
    if (mSync.Expired()) {
      EmptyReceiveBuffer();
      if (mRole.BusSearch() && !mRole.AutoDetect()) {
        mSink.Trace(3, "Read Loop Error",
                    "Zeitueberschreitung finden einer Startsequenz. Puffer loeschen und neu syncen");
        mRole.SetType(mRole.NextSearchPhase());
        SetConfiguration();
      }
    } else if (n > 0) {
      mSink.Trace(4, "Bus not syncronized", "do bus detection");
      searchSync();
    }
  } else if (mReceiveBuffer.count > 0) {
    mSink.Trace(4, "Bus syncronized", "start frame detection");
    ParseLoop(n);
    mSink.Tracef(5, "Timeoutcheck nach Schleife", "Timeout Erkennung msec:  %d",
                 static_cast<int>(mLastReadTime.msSince(mClock)));
    if (mLastReadTime.msSince(mClock) < 2) {
      checkTimeouts();
    }
  }
  mSink.Trace(6, "Read Loop", "Ende der Schleife");
}

void ReadWriteThread::AppendReceived(const uint8_t *bytes, int32_t n, Arrival arrival) {
  mSink.Tracef(4, "ReadLoop", "%d Zeichen gelesen", n);
  const int64_t byteNs = std::chrono::nanoseconds(mPort.LineTimeOf(1)).count();
  const bool appended = mReceiveBuffer.Append(bytes, n, arrival, byteNs);
  NoteBytesHeld();
  if (appended) {
    mSink.Trace(4, "Read Loop", "Daten uebernommen in Speicher");
    return;
  }
  const BusType type = mRole.Type();
  if (IsDetecting(type)) {
    mSink.Trace(3, "Read Loop Error", "Empfangsbuffer vollgelaufen ohne Daten zu erkennen, wird geloescht");
  } else if (mRole.BusSearch()) {
    mSink.Trace(3, "Read Loop Error",
                "Empfangsbuffer vollgelaufen ohne Daten zu erkennen, wird geloescht und NeuSync");
    mRole.SetType(BusType::Phase1);
    SetConfiguration();
  }
}

void ReadWriteThread::ParseLoop(int32_t n) {
  bool recognised = n > 0;
  int64_t trafficEnd = mTrafficEndUs;
  while (mReceiveBuffer.count > 0 && recognised) {
    const int32_t consumed = mFrame.Parse(mReceiveBuffer.data, mReceiveBuffer.count, mPosition.State());
    if (mFrame.rawLength == 0) {
      mFrame.Clear();
      break;
    }
    mFrameArrival = Arrival(mReceiveBuffer.ArrivalOf(0), mReceiveBuffer.ArrivalOf(consumed - 1));
    mFrameBeganRead = mReceiveBuffer.BeganRead(0);
    mFrameWaitingAtWake = mReceiveBuffer.WaitingAtWake(0);
    trafficEnd = EarliestEndUs(consumed);
    mReceiveBuffer.DropFront(consumed);
    NoteBytesHeld();
    mSink.Tracef(3, "ReadLoop", "Frame Empfangen Typ %s, Datenlaenge %d", FrameKindName(mFrame.kind),
                 mFrame.rawLength);
    mCapture.Capture(mFrame, mSink);
    if (mFrame.HasError()) {
      handleFrameErrors();
      mFrame.Clear();
      continue;
    }
    if (mFrame.escaped) {
      mRole.HeardEscaped();
    }
    Dispatch();
  }
  mTrafficEndUs = trafficEnd;
}

// When the frame just parsed left the line at the earliest. Its stamps can be late by as long as its
// bytes waited in the driver, and a token behind it must not be excused by that. Only the port's own
// write is known: the line was busy until the write's bytes had left it, and a frame that came after
// the write (an answer) ended no earlier than that plus its own time on the line.
int64_t ReadWriteThread::EarliestEndUs(int32_t frameBytes) const {
  const int64_t writeStart = mSender.LastWriteStartUs();
  if (writeStart == TimeStamp::kNever) {
    return TimeStamp::kNever;
  }
  const int64_t writeEnd = mSender.LastWriteEndUs();
  return mFrameArrival.firstUs >= writeStart ? writeEnd + mSender.UsOnLine(frameBytes) : writeEnd;
}

void ReadWriteThread::Dispatch() {
  const BusType type = mRole.Type();
  if (IsDetecting(type)) {
    TrackDetectionFrame();
  } else if (IsSlaveSide(type)) {
    handleSlaveFrame();
  } else if (IsMaster(type)) {
    handleMasterFrame();
  }
}

void ReadWriteThread::AttachPromBuffer(std::shared_ptr<PromBuffer> ring) {
  const bool attached = ring != nullptr;
  mCapture.Attach(std::move(ring));
  mSink.Trace(2, "Prom Buffer",
              attached ? "Prom Buffer erzeugt/aktiviert" : "Prom Buffer geloescht/deaktiviert");
}

} // namespace kvb
