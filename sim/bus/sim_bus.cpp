#include "sim/bus/sim_bus.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "sim/bus/line_timing.h"
#include "sim/wire/frame_codec.h"

namespace sim {
namespace {

using std::chrono::nanoseconds;

constexpr uint8_t kTokenCmd = 0x00;
constexpr uint8_t kTokenAddr = 0x30;
constexpr uint8_t kBusyStatus = 0xFD;
constexpr uint8_t kReadNextParameter = 0x14;
// The position device answers a request after this pause.
constexpr nanoseconds kPositionGap = std::chrono::microseconds(500);
// How long a DES master waits for the answer to a request before it sends again.
constexpr nanoseconds kMasterAnswerTime = std::chrono::milliseconds(30);
// Bytes of the library that form no frame are recorded as one run once the line is quiet this long.
constexpr nanoseconds kReceivePause = std::chrono::milliseconds(5);
constexpr size_t kMaxUnframedRun = 256;
constexpr BusClock::time_point kNever = BusClock::time_point::max();

void AdvanceBeat(BusClock::time_point &beat, nanoseconds period, BusClock::time_point now) {
  do {
    beat += period;
  } while (beat <= now);
}

uint8_t OtherStation(uint8_t addr) {
  return addr == 0x07 ? 0x08 : 0x07;
}

// The other stations of a real line keep their timing whatever the PC does: the bus thread takes
// real-time priority, one step above the library's port thread, where the system allows it; otherwise
// it keeps normal priority and a busy machine may delay its bytes.
void RaisePriority() {
  sched_param param{};
  param.sched_priority =
      std::min(sched_get_priority_min(SCHED_FIFO) + 10, sched_get_priority_max(SCHED_FIFO));
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

} // namespace

SimBus::SimBus(SimBusConfig config, std::shared_ptr<Responder> responder)
    : mConfig(config), mResponder(std::move(responder)), mByteTime(ByteTime(config)) {
  mControls.faults = config.faults;
  mControls.escaped = config.escaped;
}

SimBus::~SimBus() {
  Stop();
}

int SimBus::Start() {
  if (mThread.joinable()) {
    return EALREADY;
  }
  if (const int error = mLine.Open(); error != 0) {
    return error;
  }
  // A port that a reader opens without setting it finds the bus's own speed.
  termios settings{};
  if (tcgetattr(mLine.SlaveFd(), &settings) == 0) {
    cfsetspeed(&settings, mConfig.baud == 9600 ? B9600 : B19200);
    tcsetattr(mLine.SlaveFd(), TCSANOW, &settings);
  }
  mWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (mWakeFd < 0) {
    const int error = errno;
    mLine.Close();
    return error;
  }
  mStartTime = BusClock::now();
  const auto period = std::max<nanoseconds>(mConfig.period, std::chrono::milliseconds(1));
  mNextRequestBeat = mStartTime + period;
  mNextTokenBeat = mConfig.variant == BusVariant::Slave ? mStartTime + period : mStartTime + period * 3 / 2;
  mLineFreeAt = mStartTime;
  mLineQuietAt = mStartTime;
  mThread = std::thread([this] { Run(); });
  return 0;
}

void SimBus::Stop() {
  if (mThread.joinable()) {
    {
      std::lock_guard lock(mControlLock);
      mControls.stop = true;
    }
    Wake();
    mThread.join();
  }
  mLine.Close();
  if (mWakeFd >= 0) {
    ::close(mWakeFd);
    mWakeFd = -1;
  }
}

void SimBus::InjectFaults(const FaultPlan &faults) {
  std::lock_guard lock(mControlLock);
  mControls.faults = faults;
}

void SimBus::SetSilence(bool silent) {
  {
    std::lock_guard lock(mControlLock);
    mControls.silent = silent;
  }
  Wake();
}

void SimBus::HoldOff(std::chrono::milliseconds time) {
  {
    std::lock_guard lock(mControlLock);
    mControls.holdOff = time;
  }
  Wake();
}

void SimBus::SetEscapedFraming(bool escaped) {
  std::lock_guard lock(mControlLock);
  mControls.escaped = escaped;
}

void SimBus::DropLine() {
  if (!mThread.joinable()) {
    mLine.CloseMaster();
    mDropped = true;
    return;
  }
  std::unique_lock lock(mControlLock);
  mControls.drop = true;
  lock.unlock();
  Wake();
  lock.lock();
  mControlChanged.wait(lock, [this] { return mDropped.load() || mControls.stop; });
}

void SimBus::Wake() {
  if (mWakeFd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(mWakeFd, &one, sizeof one);
  }
}

SimBus::Controls SimBus::ReadControls() {
  std::lock_guard lock(mControlLock);
  return mControls;
}

std::chrono::milliseconds SimBus::TakeHoldOff() {
  std::lock_guard lock(mControlLock);
  return std::exchange(mControls.holdOff, std::chrono::milliseconds(0));
}

bool SimBus::TakeFault(int FaultPlan::*fault) {
  std::lock_guard lock(mControlLock);
  return sim::TakeFault(mControls.faults.*fault);
}

// Between an answer's first and last byte, or after an answer's time while the answer waits for the line
// (a real controller would be talking by then). A frame whole in one write (--whole-frames) is caught
// only in the second way: the library has all of it at once and may well answer it at once. `at` is the
// earliest the library's frame can have begun: an answer that this thread, held off, had not yet sent
// when it was due left the line quiet, and a frame the library sent then is no collision.
bool SimBus::AnswerOnLineAt(BusClock::time_point at) const {
  if (mCurrent && mCurrent->role == FrameRole::Answer && mNextByte > 0 && at >= mCurrentFirst) {
    return true;
  }
  return !mAnswers.empty() && mAnswers.front().notBefore <= at;
}

bool SimBus::SlaveMatchesLine() const {
  return mLine.SlaveBaud() == mConfig.baud;
}

size_t SimBus::WriteToLine(const uint8_t *bytes, size_t count) {
  if (mConfig.usbLatency.count() > 0) {
    const auto at = BusClock::now();
    if (mAdapterHeld.empty()) {
      mAdapterFlushAt = at + mConfig.usbLatency;
    }
    for (size_t i = 0; i < count; ++i) {
      mAdapterHeld.emplace_back(at, bytes[i]);
    }
    return count;
  }
  // Never waits: a line that nobody reads loses what is sent on it, as a real bus would.
  const ssize_t n = ::write(mLine.MasterFd(), bytes, count);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// The adapter's latency timer ran out: what it held then reaches the PC in one burst. Bytes that came
// after that moment wait for the next burst, however late this thread got here, as they would in the
// adapter, whose timer does not wait for anyone.
void SimBus::FlushAdapter(BusClock::time_point now) {
  while (!mAdapterHeld.empty() && now >= mAdapterFlushAt) {
    std::vector<uint8_t> burst;
    while (!mAdapterHeld.empty() && mAdapterHeld.front().first <= mAdapterFlushAt) {
      burst.push_back(mAdapterHeld.front().second);
      mAdapterHeld.pop_front();
    }
    [[maybe_unused]] const ssize_t n = ::write(mLine.MasterFd(), burst.data(), burst.size());
    if (!mAdapterHeld.empty()) {
      mAdapterFlushAt = mAdapterHeld.front().first + mConfig.usbLatency;
    }
  }
}

void SimBus::Run() {
  // Byte pacing wants wake-ups close to their deadlines.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  RaisePriority();
  while (true) {
    const Controls controls = ReadControls();
    if (controls.stop) {
      break;
    }
    if (controls.drop && !mDropped) {
      CloseLineNow();
    }
    if (!mDropped) {
      const auto now = BusClock::now();
      ScheduleBeats(now, controls.silent, controls.escaped);
      SendDueBytes(now, controls.silent);
      FlushAdapter(BusClock::now());
      if (!mIn.empty() && now - mInLast >= kReceivePause) {
        // An incomplete frame that never completed.
        if (mJunk.empty()) {
          mJunkFirst = mInFirst;
        }
        mJunk.insert(mJunk.end(), mIn.begin(), mIn.end());
        mJunkLast = mInLast;
        mIn.clear();
      }
      if (!mJunk.empty() && now - mJunkLast >= kReceivePause) {
        FlushJunk();
      }
    }

    pollfd fds[2] = {{mWakeFd, POLLIN, 0}, {mLine.MasterFd(), POLLIN, 0}};
    const nfds_t count = mDropped ? 1 : 2;
    const auto wake = mDropped ? kNever : NextWake();
    timespec timeout{};
    timespec *timeoutPtr = nullptr;
    if (wake != kNever) {
      const auto left = std::max<nanoseconds>(wake - BusClock::now(), nanoseconds(0));
      timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
      timeoutPtr = &timeout;
    }
    if (ppoll(fds, count, timeoutPtr, nullptr) < 0 && errno != EINTR) {
      break;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t value = 0;
      [[maybe_unused]] const ssize_t ignored = ::read(mWakeFd, &value, sizeof value);
    }
    if (const auto held = TakeHoldOff(); held.count() > 0) {
      std::this_thread::sleep_for(held);
    }
    if (count == 2) {
      // Also without bytes: the look that finds the line quiet dates the library's next frame.
      if (fds[1].revents == 0 || (fds[1].revents & POLLIN) != 0) {
        ReceiveBytes(controls.silent, controls.escaped);
      } else {
        CloseLineNow(); // the line failed under us; never spin on it
      }
    }
  }
  FlushJunk();
}

void SimBus::CloseLineNow() {
  FlushJunk();
  mAdapterHeld.clear();
  mLine.CloseMaster();
  mBeatQueue.clear();
  mAnswers.clear();
  mCurrent.reset();
  {
    std::lock_guard lock(mControlLock);
    mDropped = true;
  }
  mControlChanged.notify_all();
}

// A DES master sends its next telegram only after the exchange on the line has ended: the answer has
// gone out, or the request's answer time has passed.
BusClock::time_point SimBus::MasterResumesAt() const {
  const bool des = mConfig.variant == BusVariant::DesA || mConfig.variant == BusVariant::DesB;
  if (!des) {
    return BusClock::time_point::min();
  }
  if (!mAnswers.empty() || (mCurrent && mCurrent->role == FrameRole::Answer)) {
    return kNever;
  }
  return mExchangeOpenUntil;
}

void SimBus::ScheduleBeats(BusClock::time_point now, bool silent, bool escaped) {
  if (now < MasterResumesAt()) {
    mMasterHeld = true;
    return;
  }
  const auto period = std::max<nanoseconds>(mConfig.period, std::chrono::milliseconds(1));
  const bool des = mConfig.variant == BusVariant::DesA || mConfig.variant == BusVariant::DesB;
  if (mMasterHeld) {
    mMasterHeld = false;
    if (now >= mNextRequestBeat) { // its cycle starts again where the exchange ended
      mNextRequestBeat = now;
      mNextTokenBeat = now + period / 2;
    }
  }
  if (des && now >= mNextRequestBeat) {
    if (!silent) {
      EnqueuePositionTraffic(mNextRequestBeat);
    }
    AdvanceBeat(mNextRequestBeat, period, now);
  }
  if ((des || mConfig.variant == BusVariant::Slave) && mConfig.tokens && now >= mNextTokenBeat) {
    if (!silent) {
      EnqueueToken(mNextTokenBeat, escaped);
    }
    AdvanceBeat(mNextTokenBeat, period, now);
  }
}

void SimBus::EnqueueToken(BusClock::time_point at, bool escaped) {
  Transmission token;
  token.role = FrameRole::Token;
  token.frame = SimFrame{1, kTokenCmd, kTokenAddr, {}};
  token.bytes = EncodeFrame(token.frame, escaped, TakeFault(&FaultPlan::badChecksumToken));
  token.notBefore = at;
  if (TakeFault(&FaultPlan::trailingByteAfterToken)) {
    token.bytes.push_back(kShortStart);
    token.trailing = 1;
  }
  mBeatQueue.push_back(std::move(token));
}

void SimBus::EnqueuePositionTraffic(BusClock::time_point at) {
  const bool desA = mConfig.variant == BusVariant::DesA;
  Transmission request;
  request.role = FrameRole::PositionRequest;
  request.bytes = desA ? std::vector<uint8_t>{0x03, 0x30} : std::vector<uint8_t>{0xA2, 0xB0};
  request.notBefore = at;
  mBeatQueue.push_back(std::move(request));
  if (mConfig.positions) {
    Transmission position;
    position.role = FrameRole::PositionTelegram;
    position.bytes = desA ? std::vector<uint8_t>{0x12, 0x34} : std::vector<uint8_t>{0xA3, 0x12, 0x34};
    position.notBefore = at;
    position.gapBefore = kPositionGap;
    mBeatQueue.push_back(std::move(position));
  }
}

BusClock::time_point SimBus::DueTime(const Transmission &transmission) const {
  return std::max(transmission.notBefore, mLineFreeAt + transmission.gapBefore);
}

bool SimBus::StartNextTransmission(BusClock::time_point now, bool silent) {
  if (silent) {
    mBeatQueue.clear();
    mAnswers.clear();
    return false;
  }
  std::deque<Transmission> *source = nullptr;
  if (!mAnswers.empty() && DueTime(mAnswers.front()) <= now) {
    source = &mAnswers; // the controller's answer goes before the master's next traffic
  } else if (!mBeatQueue.empty() && DueTime(mBeatQueue.front()) <= now) {
    source = &mBeatQueue;
  } else {
    return false;
  }
  mCurrent = std::move(source->front());
  source->pop_front();
  mNextByte = 0;
  mDelivered = 0;
  mNextByteAt = now;
  return true;
}

void SimBus::SendDueBytes(BusClock::time_point now, bool silent) {
  while (mCurrent || StartNextTransmission(now, silent)) {
    if (mNextByteAt > now) {
      return;
    }
    auto &bytes = mCurrent->bytes;
    // A trailing byte goes out in the same write as the byte before it.
    size_t chunk = mConfig.wholeFrames                                  ? bytes.size() - mNextByte
                   : mNextByte + 1 + mCurrent->trailing == bytes.size() ? 1 + mCurrent->trailing
                                                                        : 1;
    if (mCurrent->cutAt > mNextByte) {
      chunk = std::min(chunk, mCurrent->cutAt - mNextByte);
    }
    const auto writtenAt = BusClock::now();
    if (mNextByte == 0) {
      mCurrentFirst = writtenAt;
      mNextByteAt = writtenAt; // the following bytes keep their pace from this one
    }
    if (SlaveMatchesLine()) {
      mDelivered += WriteToLine(&bytes[mNextByte], chunk);
    }
    mNextByte += chunk;
    mNextByteAt += mByteTime * static_cast<long>(chunk);
    if (mCurrent->cutAt > 0 && mNextByte == mCurrent->cutAt) {
      mNextByteAt += mCurrent->cutPause;
    }
    if (mNextByte >= bytes.size()) {
      mLineFreeAt = mNextByteAt;
      FinishTransmission();
      now = BusClock::now();
    }
  }
}

void SimBus::FinishTransmission() {
  const auto lastByte = BusClock::now();
  Transmission done = std::move(*mCurrent);
  mCurrent.reset();
  const bool delivered = mDelivered == done.bytes.size();
  RecordedFrame record;
  record.direction = Direction::ToLibrary;
  record.role = done.role;
  record.bytes.assign(done.bytes.begin(), done.bytes.end() - static_cast<long>(done.trailing));
  record.firstByte = mCurrentFirst;
  record.lastByte = lastByte;
  record.kind = done.role == FrameRole::Token || done.role == FrameRole::Answer ? done.frame.kind : 0;
  record.cmd = done.frame.cmd;
  record.addr = done.frame.addr;
  record.delivered = delivered;
  Record(record);
  if (done.trailing > 0) {
    RecordedFrame trailing;
    trailing.direction = Direction::ToLibrary;
    trailing.role = FrameRole::TrailingByte;
    trailing.bytes.assign(done.bytes.end() - static_cast<long>(done.trailing), done.bytes.end());
    trailing.firstByte = lastByte;
    trailing.lastByte = lastByte;
    trailing.delivered = delivered;
    Record(std::move(trailing));
  }
}

void SimBus::ReceiveBytes(bool silent, bool escaped) {
  uint8_t buffer[512];
  bool any = false;
  auto now = BusClock::now();
  while (true) {
    const auto lookedAt = BusClock::now();
    const ssize_t n = ::read(mLine.MasterFd(), buffer, sizeof buffer);
    if (n < 0 && errno == EAGAIN) {
      mLineQuietAt = lookedAt;
      break;
    }
    if (n < 0 && errno == EINTR) {
      break;
    }
    if (n <= 0) {
      CloseLineNow();
      return;
    }
    now = BusClock::now();
    if (mIn.empty()) {
      mInFirst = now;
      mInEarliest = mLineQuietAt;
    }
    mIn.insert(mIn.end(), buffer, buffer + n);
    mInLast = now;
    any = true;
  }
  if (!any) {
    return;
  }
  if (!SlaveMatchesLine()) {
    // Sent at another baud rate: what reaches the bus is noise to its stations.
    FlushJunk();
    RecordUnframed(std::move(mIn), mInFirst, mInLast, false);
    mIn.clear();
    return;
  }
  ParseReceived(now, silent, escaped);
}

void SimBus::ParseReceived(BusClock::time_point now, bool silent, bool escaped) {
  while (!mIn.empty()) {
    const ParsedFrame parsed = ParseFront(mIn);
    if (parsed.unknownStart) {
      if (mJunk.empty()) {
        mJunkFirst = mInFirst;
      }
      mJunk.push_back(mIn.front());
      mJunkLast = now;
      mIn.erase(mIn.begin());
      if (mJunk.size() >= kMaxUnframedRun) {
        FlushJunk(); // a line that never pauses still gets recorded in pieces
      }
      continue;
    }
    if (parsed.consumed == 0) {
      return; // the rest of the frame is still on its way
    }
    FlushJunk();
    const size_t consumed = std::min(parsed.consumed, mIn.size());
    RecordedFrame record;
    record.direction = Direction::FromLibrary;
    record.bytes.assign(mIn.begin(), mIn.begin() + static_cast<long>(consumed));
    record.firstByte = mInFirst;
    record.lastByte = now;
    record.kind = parsed.frame.kind;
    record.cmd = parsed.frame.cmd;
    record.addr = parsed.frame.addr;
    record.intact = parsed.intact;
    const bool forController = parsed.intact && (parsed.frame.kind == 1 || parsed.frame.kind == 2) &&
                               parsed.frame.addr == mConfig.controllerAddress;
    record.role = forController ? FrameRole::Request : FrameRole::Other;
    record.overAnswer = AnswerOnLineAt(mInEarliest);
    // The library writes a frame at once; on a real line its last byte arrives a frame's time later.
    const auto wireEnd = std::max(now, mInFirst + mByteTime * static_cast<long>(consumed));
    mLineFreeAt = std::max(mLineFreeAt, wireEnd);
    mIn.erase(mIn.begin(), mIn.begin() + static_cast<long>(consumed));
    if (!mIn.empty()) {
      mInFirst = now;
    }
    Record(std::move(record));
    if (forController && !silent) {
      HandleRequest(parsed.frame, wireEnd, escaped);
    }
  }
}

void SimBus::Record(RecordedFrame frame) {
  if (mConfig.record) {
    mRecorder.Add(std::move(frame));
  }
}

void SimBus::RecordUnframed(std::vector<uint8_t> bytes, BusClock::time_point first, BusClock::time_point last,
                            bool delivered) {
  RecordedFrame record;
  record.direction = Direction::FromLibrary;
  record.role = FrameRole::Other;
  record.bytes = std::move(bytes);
  record.firstByte = first;
  record.lastByte = last;
  record.intact = false;
  record.delivered = delivered;
  Record(std::move(record));
}

void SimBus::FlushJunk() {
  if (mJunk.empty()) {
    return;
  }
  RecordUnframed(std::move(mJunk), mJunkFirst, mJunkLast, true);
  mJunk.clear();
}

void SimBus::HandleRequest(const SimFrame &request, BusClock::time_point wireEnd, bool escaped) {
  bool targeted = true;
  {
    std::lock_guard lock(mControlLock);
    const auto &only = mControls.faults.requestsOnly;
    if (!only.empty()) {
      std::vector<uint8_t> head{request.cmd};
      head.insert(head.end(), request.data.begin(), request.data.end());
      targeted = head.size() >= only.size() && std::equal(only.begin(), only.end(), head.begin());
    }
  }
  const auto take = [&](int FaultPlan::*fault) { return targeted && TakeFault(fault); };
  const uint64_t number = targeted ? ++mRequestCount : 0;
  if (mConfig.variant == BusVariant::DesA || mConfig.variant == BusVariant::DesB) {
    // A master that hears the line taken sends nothing it had still to send until the exchange ends.
    mBeatQueue.clear();
    mExchangeOpenUntil = wireEnd + kMasterAnswerTime;
  }
  bool busyForGood = false;
  {
    std::lock_guard lock(mControlLock);
    const FaultPlan &faults = mControls.faults;
    if (faults.silentAfterRequests > 0 && number > static_cast<uint64_t>(faults.silentAfterRequests)) {
      mControls.silent = true;
      return;
    }
    if (faults.dropAfterRequests > 0 && number > static_cast<uint64_t>(faults.dropAfterRequests)) {
      mControls.drop = true; // the bus thread closes the line on its next round
      return;
    }
    if (targeted && faults.noAnswerEvery > 0 && number % static_cast<uint64_t>(faults.noAnswerEvery) == 0) {
      return;
    }
    busyForGood = faults.busyAfterRequests > 0 && number > static_cast<uint64_t>(faults.busyAfterRequests);
  }
  if (take(&FaultPlan::noAnswer)) {
    return;
  }
  std::optional<SimFrame> answer;
  if (busyForGood || take(&FaultPlan::busy)) {
    answer = SimFrame{1, kBusyStatus, mConfig.controllerAddress, {}};
  } else if (mResponder) {
    answer = mResponder->Answer(request);
  }
  if (!answer) {
    return;
  }
  {
    std::lock_guard lock(mControlLock);
    const int every = mControls.faults.answerLostEvery;
    if (targeted && every > 0 && number % static_cast<uint64_t>(every) == 0) {
      return;
    }
  }
  auto delay = mConfig.answerDelay;
  if (take(&FaultPlan::lateAnswer)) {
    std::lock_guard lock(mControlLock);
    delay = mControls.faults.lateAnswerDelay;
  }
  if (answer->kind != 3 && take(&FaultPlan::wrongAddress)) {
    answer->addr = OtherStation(answer->addr);
  }
  // Only a parameter reply carries a number; a version or a date reply stays as it is.
  if (answer->kind == 2 && answer->cmd == kReadNextParameter && answer->data.size() >= 2 &&
      take(&FaultPlan::wrongNumber)) {
    const auto number = static_cast<uint16_t>((answer->data[0] | answer->data[1] << 8) + 1);
    answer->data[0] = static_cast<uint8_t>(number & 0xFF);
    answer->data[1] = static_cast<uint8_t>(number >> 8);
  }
  if (request.cmd == kReadNextParameter && answer->kind == 2 && answer->data.size() >= 2) {
    if (mLastReadNumber && take(&FaultPlan::repeatNumber)) {
      answer->data[0] = static_cast<uint8_t>(*mLastReadNumber & 0xFF);
      answer->data[1] = static_cast<uint8_t>(*mLastReadNumber >> 8);
    }
    mLastReadNumber = static_cast<uint16_t>(answer->data[0] | answer->data[1] << 8);
  }
  const bool badChecksum = answer->kind != 3 && take(&FaultPlan::badChecksumAnswer);
  Transmission transmission;
  transmission.role = FrameRole::Answer;
  transmission.bytes = EncodeFrame(*answer, escaped, badChecksum);
  if (answer->kind == 2) {
    const auto ack = std::find(transmission.bytes.begin() + 1, transmission.bytes.end(), kAckByte);
    if (ack != transmission.bytes.end() && take(&FaultPlan::cutAnswer)) {
      std::lock_guard lock(mControlLock);
      transmission.cutAt = static_cast<size_t>(ack - transmission.bytes.begin());
      transmission.cutPause = mControls.faults.cutPause;
    }
  }
  transmission.notBefore = wireEnd + delay;
  transmission.frame = std::move(*answer);
  mExchangeOpenUntil = std::min(mExchangeOpenUntil, wireEnd); // the queued answer holds a DES master
  const auto at = std::upper_bound(
      mAnswers.begin(), mAnswers.end(), transmission.notBefore,
      [](BusClock::time_point due, const Transmission &queued) { return due < queued.notBefore; });
  mAnswers.insert(at, std::move(transmission));
}

BusClock::time_point SimBus::NextWake() const {
  auto wake = kNever;
  if (mCurrent) {
    wake = mNextByteAt;
  } else {
    if (!mAnswers.empty()) {
      wake = std::min(wake, DueTime(mAnswers.front()));
    }
    if (!mBeatQueue.empty()) {
      wake = std::min(wake, DueTime(mBeatQueue.front()));
    }
  }
  const bool des = mConfig.variant == BusVariant::DesA || mConfig.variant == BusVariant::DesB;
  const auto resumes = MasterResumesAt();
  if (des) {
    wake = std::min(wake, std::max(mNextRequestBeat, resumes));
  }
  if ((des || mConfig.variant == BusVariant::Slave) && mConfig.tokens) {
    wake = std::min(wake, std::max(mNextTokenBeat, resumes));
  }
  if (!mIn.empty()) {
    wake = std::min(wake, mInLast + kReceivePause);
  }
  if (!mJunk.empty()) {
    wake = std::min(wake, mJunkLast + kReceivePause);
  }
  if (!mAdapterHeld.empty()) {
    wake = std::min(wake, mAdapterFlushAt);
  }
  return wake;
}

} // namespace sim
