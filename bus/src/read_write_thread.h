#pragma once
// One connected port: the open serial device, the line settings of its bus type, the receive buffer,
// the answer slots and the one-frame send slot, and the port thread that reads, parses and
// dispatches what arrives and enforces the bus's time limits.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bus/src/answer_slots.h"
#include "bus/src/bus_detection.h"
#include "bus/src/bus_role.h"
#include "bus/src/bus_type.h"
#include "bus/src/clock.h"
#include "bus/src/frame_capture.h"
#include "bus/src/frame_record.h"
#include "bus/src/kvb_thread.h"
#include "bus/src/port_probes.h"
#include "bus/src/port_sink.h"
#include "bus/src/position_wait.h"
#include "bus/src/realtime_priority.h"
#include "bus/src/receive_buffer.h"
#include "bus/src/sender.h"
#include "bus/src/sync_window.h"
#include "bus/src/token_rhythm.h"
#include "kvb_vov2.h"
#include "platform/serial/serial_port.h"

namespace kvb {

class ReadWriteThread final : public KVB_Thread {
public:
  // Opens and configures the port in the caller's thread (events of that stage are posted from it);
  // the port thread starts with Resume(). portPath is the device path; a device handed in (tests,
  // fuzzing) is taken in its place.
  ReadWriteThread(KVB_HWND window, uint32_t message, const std::string &portPath, int32_t busType,
                  int32_t portId, bool busSearch, const MonotonicClock &clock = DefaultClock(),
                  std::unique_ptr<sk::serial::SerialBackend> device = nullptr);
  // Stops and joins the port thread, then closes the port and frees the ring.
  ~ReadWriteThread() override;

  bool IsOpen() const { return mPortOpen.load(); }
  // The USB adapter's latency timer as the open left it (ms); none: the device has no such timer.
  std::optional<int> AdapterLatencyMs() const { return mAdapterLatencyMs; }
  // Ends the receive loop, waits for the port thread and then closes the port (the disconnect's
  // "Port closed"). Safe to call more than once; the destructor calls it.
  void ShutDown();

  // Frames are handed in and answers out through the sender (sender.h), in the caller's thread.
  [[nodiscard]] int32_t sendFrame(const FrameRecord &record) { return mSender.HandIn(record); }
  // The oldest unread answer into out; false (out cleared) when none waits.
  bool getLastDataFrame(FrameRecord &out) { return HandOutAnswer(out, SIZE_MAX) != KVB_ERR_NO_DATA; }
  [[nodiscard]] int32_t HandOutAnswer(FrameRecord &out, std::size_t room) {
    return mSender.HandOutAnswer(out, room);
  }

  int32_t CurrentBusType() const { return ToInt(mRole.Type()); }
  // Frames are sent escaped once an escaped frame came in without error.
  bool EscapedFraming() const { return mRole.Escaped(); }
  int32_t PortId() const { return mSink.PortId(); }

  // The promiscuous-mode ring (none: detach). The connection owns it together with the port list.
  void AttachPromBuffer(std::shared_ptr<PromBuffer> ring);
  std::shared_ptr<PromBuffer> AttachedPromBuffer() const { return mCapture.Attached(); }
  // The capture flag: while set, captures post no event.
  bool PromEventPosted() const { return mCapture.EventPosted(); }
  void SetPromEventPosted(bool posted) { mCapture.SetEventPosted(posted); }

  // Called once, from the port thread, when the device hung up (a closed pseudo-terminal, an adapter
  // gone without a plug event): reading has stopped, the port is closed and the frame waiting in the
  // send slot is dropped with KVB_ERROR_QUEUE_DROPPED. Set before Resume().
  void SetHangUpHandler(std::function<void()> handler) { mOnHangUp = std::move(handler); }
  bool HungUp() const { return mHungUp.load(); }

  // One pass of the receive loop (the port thread runs these while it runs). Public for tests, which
  // drive passes with an injected clock instead of resuming the thread.
  void RunPass();
  // Upper bound of the wait for bytes in one pass, in real milliseconds (tests use 0).
  void SetMaxReadWaitMs(int ms) { mMaxReadWaitMs.store(ms); }
  // For benchmarks: called in the port thread after each hand-over send with the time from the return
  // of the read that brought the token's last byte to the start of the frame's write. Set before Resume().
  void SetHandOverObserver(PortProbes::HandOverObserver observer) {
    mProbes.SetHandOverObserver(std::move(observer));
  }
  // For benchmarks: called in the port thread for every token judged. Set before Resume().
  void SetTokenObserver(PortProbes::TokenObserver observer) { mProbes.SetTokenObserver(std::move(observer)); }
  // For tests: called in the sending thread right before the last look at the line ahead of a write
  // (time that passes there, a byte that comes). Set before Resume().
  void SetBeforeWriteHook(std::function<void()> hook) { mProbes.SetBeforeWriteHook(std::move(hook)); }
  // For tests: called in the sending thread right after a frame was written and its answer wait
  // began, before KVB_EVENT_FRAME_SENT is posted (a thread held off there). Set before Resume().
  void SetAfterWriteHook(std::function<void()> hook) { mProbes.SetAfterWriteHook(std::move(hook)); }
  // For tests: what the system grants the port thread when it asks for real-time priority (none: the
  // system itself). Set before Resume().
  void SetRealtimeSystem(RealtimeSystem *system) { mRealtime = system; }
  // Waits of the receive loop that have ended (for bytes, a time limit or an interruption).
  uint64_t WakeUps() const { return mProbes.WakeUps(); }
  // System calls made on the port's device so far (read by benchmarks while the thread runs).
  uint64_t SystemCalls() const { return mPort.SystemCalls(); }

  // The next wait of the receive loop: until the earliest time limit that can fall due, or until
  // wakeBytes bytes have come (what the frame begun in the receive buffer still lacks).
  struct ReadWait {
    int timeoutMs;
    int wakeBytes;
    // Bytes' time to let pass once the wait ended with a first byte, so a frame is read whole.
    int settleBytes = 0;
  };
  ReadWait NextReadWait() const;

  // After detection decided on bus master, the port listens this long at the master's line settings
  // before it acts as master: two periods of the usual hand-over token rhythm (20 ms) at 19200 baud.
  static constexpr int64_t kMasterListenMs = 40;

private:
  int Run() override;
  RealtimeOutcome GainRealtimePriority();

  // Port opening and configuration
  void OpenPort(const std::string &portPath, BusType busType,
                std::unique_ptr<sk::serial::SerialBackend> device);
  void SetConfiguration();
  void purgeCommData();
  void waitForSilence();
  void ClosePortAfterFailure();
  void PortHungUp(int error);
  void EndLoopAndClosePort();
  void ClosePort();

  // The receive loop's pieces
  void AppendReceived(const uint8_t *bytes, int32_t n, Arrival arrival);
  int64_t EarliestEndUs(int32_t frameBytes) const;
  void ParseLoop(int32_t n);
  void Dispatch();
  void EmptyReceiveBuffer() {
    mReceiveBuffer.Clear();
    NoteBytesHeld();
  }
  void NoteBytesHeld() { mBytesHeld.store(mReceiveBuffer.count > 0); }

  // Detection (the decisions are BusDetection's; these carry them out)
  void searchSync();
  void handleFrameErrors();
  void TrackDetectionFrame();
  void EndDetectionWindow(BusType phase);
  void CarryOut(const DetectionStep &step);
  void ListenBeforeMaster(bool afterError);
  // A pass while the port listens before it becomes master: true when the pass is used up (bytes
  // heard, the listen over, or still listening).
  bool MasterListenPass(int32_t n);
  void BecomeBusMaster(bool afterError);
  void RestartPhase(BusType phase);
  void sendBusSwitchOver();
  // Another master's traffic on a port that detection made bus master: detection runs again before
  // the port sends; an answer still awaited is given up (500).
  void LeaveMasterRole();

  // Hand-over, answers, time-outs
  void handleSlaveFrame();
  void handleMasterFrame();
  void HandOver();
  void StoreAnswer();
  bool checkTimeouts();
  bool AnswerStillArriving() const;
  void AnswerTimeout();
  void FlushQueuedFrame();
  void DropQueuedFrameLocked(SendSlot &slot);

  // Bytes outside the send slot (the switch-over telegram): true when all were written.
  bool sendData(const uint8_t *bytes, int32_t count) {
    return mSender.WriteBytes(bytes, count, false) == WriteResult::Written;
  }

  PortSink mSink;
  const MonotonicClock &mClock;
  std::atomic<bool> mPortOpen{false};
  std::atomic<bool> mRun{false};
  sk::serial::SerialPort mPort;
  PortProbes mProbes;
  // Each write with its wait, and the port's close, are made while the answer slots are held; the send
  // slot is held under the same lock. It reads mRole and mBytesHeld, made after it.
  Sender mSender;
  AnswerSlots &mAnswers = mSender.Answers();
  BusRole mRole;
  FrameRecord mFrame;
  // When the line brought the first and the last byte of mFrame.
  Arrival mFrameArrival{TimeStamp::kNever};
  bool mFrameBeganRead = false; // the frame's first byte was the first of the read that brought it
  int mFrameWaitingAtWake = 0;  // bytes that waited when that read's wait woke (0: not told)
  // When the frame before the current pass's frames ended: a token right behind it waited for the line.
  int64_t mTrafficEndUs = TimeStamp::kNever;
  // Tokens dispatched in this pass: a second one shows the read came a whole beat late.
  int mTokensThisPass = 0;
  TokenRhythm mRhythm;
  ReceiveBuffer mReceiveBuffer;
  // The receive buffer holds bytes: a frame is arriving. Read by the callers' threads.
  std::atomic<bool> mBytesHeld{false};
  FrameCapture mCapture;
  TimeStamp mLastReadTime;
  PositionWait mPosition;
  SyncWindow mSync;
  BusDetection mDetection;
  struct MasterListen {
    int64_t since;
    bool afterError;
  };
  std::optional<MasterListen> mMasterListen; // the port listens before it becomes master
  // A failed reconfiguration in the port thread ends the loop; the port is closed after it ended.
  bool mCloseAfterLoop = false;
  std::atomic<bool> mHungUp{false};
  std::function<void()> mOnHangUp;
  std::atomic<int> mMaxReadWaitMs{1000};
  std::optional<int> mAdapterLatencyMs; // set by the open, before the thread runs
  RealtimeSystem *mRealtime = nullptr;
};

} // namespace kvb
