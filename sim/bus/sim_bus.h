#pragma once
// The simulated bus: plays the other stations on a pseudo-terminal whose slave end the library opens.
// One thread paces every byte at the line's baud rate, sends the bus master's traffic, answers frames
// addressed to the controller through a Responder, records everything and injects faults.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/pty_pair.h"
#include "sim/bus/frame_recorder.h"
#include "sim/bus/sim_bus_config.h"
#include "sim/controller/sim_frame.h"

namespace sim {

class SimBus {
public:
  // The responder may be null: the controller then never answers.
  SimBus(SimBusConfig config, std::shared_ptr<Responder> responder);
  ~SimBus();
  SimBus(const SimBus &) = delete;
  SimBus &operator=(const SimBus &) = delete;

  // Opens the line and starts the bus thread; 0 or an errno value.
  [[nodiscard]] int Start();
  // Stops and joins the bus thread, then closes the line.
  void Stop();

  const std::string &SlavePath() const { return mLine.SlavePath(); }
  BusClock::time_point StartTime() const { return mStartTime; }
  const SimBusConfig &Config() const { return mConfig; }
  FrameRecorder &Recorder() { return mRecorder; }
  const FrameRecorder &Recorder() const { return mRecorder; }

  // Replaces the faults still to come.
  void InjectFaults(const FaultPlan &faults);
  // A silent line: the simulator sends nothing (no master traffic, no answers) until it speaks again.
  void SetSilence(bool silent);
  void SetEscapedFraming(bool escaped);
  // The bus thread is held off for that long when it next wakes, between its wait and its reads, as a
  // busy machine holds it off: what was due meanwhile is late, and the library's frames wait unread.
  void HoldOff(std::chrono::milliseconds time);
  // Closes the line under the library's feet; the bus stays dead until it is stopped.
  void DropLine();
  bool LineDropped() const { return mDropped.load(); }

private:
  struct Transmission {
    FrameRole role = FrameRole::Other;
    std::vector<uint8_t> bytes;
    BusClock::time_point notBefore;
    std::chrono::nanoseconds gapBefore{0}; // quiet time on the line before the first byte
    SimFrame frame;                        // what the bytes encode, for the recording
    // The last bytes are a trailing byte written together with the byte before it, so that the
    // reader finds it in the same read; recorded apart.
    size_t trailing = 0;
    size_t cutAt = 0; // above 0: the line pauses before this byte
    std::chrono::nanoseconds cutPause{0};
  };
  struct Controls {
    FaultPlan faults;
    bool silent = false;
    bool escaped = false;
    bool drop = false;
    bool stop = false;
    std::chrono::milliseconds holdOff{0};
  };

  void Run();
  void Wake();
  Controls ReadControls();
  bool TakeFault(int FaultPlan::*fault);
  std::chrono::milliseconds TakeHoldOff();
  void ScheduleBeats(BusClock::time_point now, bool silent, bool escaped);
  void EnqueueToken(BusClock::time_point at, bool escaped);
  void EnqueuePositionTraffic(BusClock::time_point at);
  bool StartNextTransmission(BusClock::time_point now, bool silent);
  void SendDueBytes(BusClock::time_point now, bool silent);
  void ReceiveBytes(bool silent, bool escaped);
  void ParseReceived(BusClock::time_point now, bool silent, bool escaped);
  void FlushJunk();
  void Record(RecordedFrame frame);
  void RecordUnframed(std::vector<uint8_t> bytes, BusClock::time_point first, BusClock::time_point last,
                      bool delivered);
  void HandleRequest(const SimFrame &request, BusClock::time_point wireEnd, bool escaped);
  void FinishTransmission();
  void CloseLineNow();
  BusClock::time_point DueTime(const Transmission &transmission) const;
  BusClock::time_point MasterResumesAt() const;
  BusClock::time_point NextWake() const;
  bool SlaveMatchesLine() const;
  bool AnswerOnLineAt(BusClock::time_point at) const;
  size_t WriteToLine(const uint8_t *bytes, size_t count);
  void FlushAdapter(BusClock::time_point now);

  const SimBusConfig mConfig;
  const std::shared_ptr<Responder> mResponder;
  const std::chrono::nanoseconds mByteTime;
  sk::serial::PtyPair mLine;
  FrameRecorder mRecorder;
  BusClock::time_point mStartTime;
  std::thread mThread;
  int mWakeFd = -1;
  std::atomic<bool> mDropped{false};

  std::mutex mControlLock;
  std::condition_variable mControlChanged;
  Controls mControls;

  // Bus thread only.
  std::deque<Transmission> mBeatQueue; // master traffic in order
  std::deque<Transmission> mAnswers;   // by due time
  std::optional<Transmission> mCurrent;
  size_t mNextByte = 0;
  size_t mDelivered = 0;
  BusClock::time_point mNextByteAt;
  BusClock::time_point mCurrentFirst;
  BusClock::time_point mLineFreeAt;
  BusClock::time_point mNextRequestBeat;
  BusClock::time_point mNextTokenBeat;
  BusClock::time_point mExchangeOpenUntil; // a request's answer time, while no answer is queued
  bool mMasterHeld = false;
  uint64_t mRequestCount = 0;
  std::optional<uint16_t> mLastReadNumber; // of the last reply to a read, as sent
  std::vector<uint8_t> mIn;
  BusClock::time_point mInFirst; // read
  // The bytes in mIn came after this: the last look that found the line quiet before they were read.
  BusClock::time_point mInEarliest;
  BusClock::time_point mLineQuietAt;
  BusClock::time_point mInLast;
  // Bytes on their way through the simulated USB adapter, each with the time it came off the line.
  std::deque<std::pair<BusClock::time_point, uint8_t>> mAdapterHeld;
  BusClock::time_point mAdapterFlushAt;
  std::vector<uint8_t> mJunk;
  BusClock::time_point mJunkFirst;
  BusClock::time_point mJunkLast;
};

} // namespace sim
