#pragma once
// The RS485 frame format: one frame in memory (FrameRecord), its builders, byte stuffing and the
// parser that cuts frames out of received bytes. Pure computation: no I/O, no locks, no state outside
// the record.
#include <cstddef>
#include <cstdint>

#include "bus/src/frame_kind.h"

namespace kvb {

// What the port's frame reader expects next.
enum PositionState : int32_t {
  kPositionNone = 0,
  kPositionPd = 1,
  kPositionDesa = 2,
  kPositionDesb = 3,
};

inline constexpr uint8_t kShortStart = 0x10;
inline constexpr uint8_t kShortStartEscaped = 0x1E;
inline constexpr uint8_t kLongStart = 0x02;
inline constexpr uint8_t kLongStartEscaped = 0xE2;
inline constexpr uint8_t kStopByte = 0x04;
inline constexpr uint8_t kAckByte = 0x06;
inline constexpr uint8_t kEscapeByte = 0xE5;
inline constexpr uint8_t kTokenCmd = 0x00;
inline constexpr uint8_t kTokenAddr = 0x30;
// Data bytes: a received long frame may carry 248, one built for sending at most 247.
inline constexpr int kMaxReceivedData = 248;
inline constexpr int kMaxSendData = 247;
inline constexpr int kRawSize = 256;

// The name under which the receive loop traces a FrameKind ("?" for anything else).
const char *FrameKindName(FrameKind kind);

struct FrameRecord {
  bool errType = false;     // first byte is no known start byte
  bool errLength = false;   // length bytes differ or are out of range, or a negative count
  bool errChecksum = false; // checksum of a frame or the check of a PD position is wrong
  bool errStop = false;     // stop byte wrong, or too few bytes for a frame
  bool errStart = false;    // repeated start byte of a long frame differs
  uint8_t cmd = 0;
  uint8_t addr = 0;
  uint8_t data[kRawSize] = {};
  uint8_t dataLength = 0;
  uint8_t raw[kRawSize] = {};
  FrameKind kind = FrameKind::None;
  int32_t rawLength = 0; // 0: nothing recognised or built
  bool valid = false;
  bool escaped = false;

  FrameRecord() = default;
  explicit FrameRecord(bool escapedFraming) : escaped(escapedFraming) {}

  // Cuts the first frame out of bytes[0..count-1] as positionState expects; returns how many bytes it
  // consumed. The frame counts as recognised only when rawLength is not 0 afterwards.
  int32_t Parse(const uint8_t *bytes, int32_t count, int32_t positionState);
  void BuildShort(uint8_t command, uint8_t address);
  // len 0 builds a short frame. False when refused (len above 247, or a stuffed form that would not fit
  // in raw): the record then holds no frame.
  [[nodiscard]] bool BuildLong(uint8_t command, uint8_t address, const uint8_t *bytes, int32_t len);
  // raw receives the stuffed copy of bytes; rawLength 0 when it would not fit.
  void Stuff(const uint8_t *bytes, int32_t count);
  // Copy out data or raw. Result: the number of bytes copied, or -1 (nothing copied) when the
  // destination cannot hold them all.
  [[nodiscard]] int32_t CopyData(uint8_t *destination, size_t size) const;
  [[nodiscard]] int32_t CopyRaw(uint8_t *destination, size_t size) const;
  bool HasError() const { return errType || errLength || errChecksum || errStop || errStart; }
  // Frees a slot: valid, the error flags and data cleared; the rest stays.
  void Clear();

  bool IsToken() const { return kind == FrameKind::Short && cmd == kTokenCmd && addr == kTokenAddr; }

private:
  int32_t ParseNormal(const uint8_t *b, int32_t count);
  int32_t TakeShort(const uint8_t *b);
  int32_t ParseLong(const uint8_t *b, int32_t count);
  int32_t ParseEscaped(const uint8_t *b, int32_t count, bool longFrame);
  void ResetFlags();
};

// How many bytes must still arrive before the frame at the front of bytes can be complete, as
// positionState expects it; at least 1. A lower bound, so a wait for them never outlasts the frame.
int32_t FrameBytesMissing(const uint8_t *bytes, int32_t count, int32_t positionState);

// Undoes byte stuffing of count source bytes (at most 255 are taken) into destination (256 bytes).
// count receives the number of bytes written; the result is the number of source bytes consumed.
uint8_t unstuffBytes(const uint8_t *source, uint8_t *destination, int32_t *count);

// The controller's password request carries the password as its data: the trace log shows such a
// frame's length, never its bytes.
inline constexpr uint8_t kPasswordCommand = 0x15;
inline bool IsPasswordFrame(const FrameRecord &frame) {
  return frame.cmd == kPasswordCommand && frame.dataLength > 0;
}
inline constexpr const char *kHiddenBytes = "%d Bytes (Passwort, nicht protokolliert)";

// Where the data of the first password request in raw received bytes begins (its header unstuffed, so
// a stuffed length or address byte does not hide it), or -1 when the bytes hold none.
[[nodiscard]] int32_t PasswordDataStart(const uint8_t *bytes, int32_t count);

} // namespace kvb
