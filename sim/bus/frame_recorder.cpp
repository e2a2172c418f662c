/*
 * Keeps a locked, time-stamped list of the simulated line's frames, which the bus adds to as they
 * pass. Tests read it by copying it with Frames or by blocking in WaitFor until a predicate holds.
 * HandOverDelays and FramesOverAnswers reduce such a copy to the numbers that get measured, and
 * Write prints it one line per frame.
 */
#include "sim/bus/frame_recorder.h"

#include <algorithm>
#include <cstdio>

namespace sim {

std::string_view RoleName(FrameRole role) {
  switch (role) {
  case FrameRole::Token:
    return "token";
  case FrameRole::PositionRequest:
    return "position-request";
  case FrameRole::PositionTelegram:
    return "position";
  case FrameRole::TrailingByte:
    return "trailing-byte";
  case FrameRole::Answer:
    return "answer";
  case FrameRole::Request:
    return "request";
  case FrameRole::Other:
    break;
  }
  // FrameRole::Other and any value outside the listed cases both print as "other".
  return "other";
}

std::vector<std::chrono::nanoseconds> HandOverDelays(const std::vector<RecordedFrame> &frames) {
  std::vector<std::chrono::nanoseconds> delays;
  for (size_t i = 1; i < frames.size(); ++i) {
    const auto &token = frames[i - 1];
    const auto &frame = frames[i];
    // Only adjacent pairs count. For example, a token ending at 1000 µs followed directly by a
    // library frame starting at 1250 µs gives 250 µs.
    if (token.role == FrameRole::Token && frame.direction == Direction::FromLibrary) {
      delays.push_back(frame.firstByte - token.lastByte);
    }
  }
  return delays;
}

size_t FramesOverAnswers(const std::vector<RecordedFrame> &frames) {
  return static_cast<size_t>(
      std::count_if(frames.begin(), frames.end(), [](const RecordedFrame &f) { return f.overAnswer; }));
}

void FrameRecorder::Add(RecordedFrame frame) {
  {
    std::lock_guard lock(mLock);
    mFrames.push_back(std::move(frame));
  }
  // Waiters are woken after the lock is released, so they do not wake straight into a held mutex.
  // Clear sends no notification.
  mChanged.notify_all();
}

std::vector<RecordedFrame> FrameRecorder::Frames() const {
  std::lock_guard lock(mLock);
  return mFrames;
}

void FrameRecorder::Clear() {
  std::lock_guard lock(mLock);
  mFrames.clear();
}

bool FrameRecorder::WaitFor(const std::function<bool(const std::vector<RecordedFrame> &)> &predicate,
                            std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mLock);
  // The predicate is also tested before the first wait, so a recording that already satisfies it
  // returns true at once.
  return mChanged.wait_for(lock, timeout, [&] { return predicate(mFrames); });
}

void FrameRecorder::Write(std::ostream &out, BusClock::time_point origin) const {
  std::lock_guard lock(mLock);
  for (const auto &frame : mFrames) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(frame.firstByte - origin).count();
    char head[96];
    // The line head is cut short at 95 characters. Frames before origin show negative
    // microseconds, "->" marks a frame going to the library, and the role is padded to 16 columns.
    std::snprintf(head, sizeof head, "%12lld %s %-16s %s", static_cast<long long>(micros),
                  frame.direction == Direction::ToLibrary ? "->" : "<-", RoleName(frame.role).data(),
                  frame.delivered ? "" : "(not delivered)");
    out << head;
    if (frame.overAnswer) {
      out << " (over an answer)";
    }
    for (const uint8_t byte : frame.bytes) {
      char hex[4];
      // Each byte is written as a space and two hex digits; for example, 6 becomes " 06".
      std::snprintf(hex, sizeof hex, " %02X", byte);
      out << hex;
    }
    out << '\n';
  }
}

} // namespace sim
