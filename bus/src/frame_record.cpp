/*
 * Turns received bus bytes into FrameRecord fields and builds frames to send. Parse chooses the
 * layout from the position state. The position telegrams have fixed sizes, while ParseNormal sorts
 * other input by its first byte into one-byte, two-byte request, short, long and escaped frames.
 * Escaped input is unstuffed by UnstuffRun, whose sourceEnd maps each plain byte back to the line.
 * Every parse returns the bytes it consumed, or 0 when the input is incomplete or unusable; the
 * error flags tell the two apart. BuildShort and BuildLong fill raw, stuffed when escaped is set.
 * FrameBytesMissing and PasswordDataStart inspect partial input.
 */
#include "bus/src/frame_record.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kvb {
namespace {

constexpr uint8_t kDesaRequest0 = 0x03;
constexpr uint8_t kDesaRequest1 = 0x30;
constexpr uint8_t kDesbRequest0 = 0xA2;
constexpr uint8_t kDesbPosition0 = 0xA3;
// A received escaped run is unstuffed at most this far; a plain frame is never longer.
constexpr int kMaxUnstuffed = kRawSize;

// 0xA2 and 0xA3 are left out because they start the DESB request and the DESB position telegram.
bool IsPdRequest(uint8_t b) {
  return b == 0xA0 || b == 0xA1 || (b >= 0xA4 && b <= 0xAF);
}

bool IsDesbRequestSecond(uint8_t b) {
  return b == 0xB0 || b == 0xB1 || b == 0xB3 || b == 0xB4;
}

// The byte that stuffing writes after 0xE5 for b, or 0 when b passes unchanged.
uint8_t StuffSubstitute(uint8_t b) {
  switch (b) {
  case 0x03:
    return 0xE3;
  case 0x0C:
    return 0xEC;
  case 0x30:
    return 0x3E;
  case 0xC0:
    return 0xCE;
  case 0xE5:
    return 0xE5;
  default:
    return 0;
  }
}

// The byte that 0xE5 followed by s stands for, or -1 when the pair is no escape.
int Unsubstitute(uint8_t s) {
  // Each pair reverses one of StuffSubstitute, so Stuff followed by UnstuffRun gives back the
  // original bytes.
  switch (s) {
  case 0x3E:
    return 0x30;
  case 0xCE:
    return 0xC0;
  case 0xE3:
    return 0x03;
  case 0xE5:
    return 0xE5;
  case 0xEC:
    return 0x0C;
  default:
    return -1;
  }
}

// Unstuffs source into out (at most outMax bytes). sourceEnd[i] tells how many source bytes produce
// out[0..i], so that a frame found in out consumes exactly its own source bytes. Returns the count.
int UnstuffRun(const uint8_t *source, int count, uint8_t *out, int outMax, int *sourceEnd) {
  int in = 0;
  int produced = 0;
  while (in < count && produced < outMax) {
    const uint8_t b = source[in];
    if (b != kEscapeByte) {
      out[produced] = b;
      sourceEnd[produced++] = ++in;
      continue;
    }
    if (in + 1 >= count) {
      break; // a lone trailing escape byte: its partner has not arrived
    }
    const int plain = Unsubstitute(source[in + 1]);
    in += 2;
    // Example: E5 E3 yields 03 with sourceEnd 2. E5 followed by 41 is no escape, so both bytes
    // pass as E5 41 and each gets sourceEnd 2.
    if (plain >= 0) {
      out[produced] = static_cast<uint8_t>(plain);
      sourceEnd[produced++] = in;
    } else {
      out[produced] = kEscapeByte;
      sourceEnd[produced++] = in;
      // The second byte is written only while room remains, but in has already moved past it.
      if (produced < outMax) {
        out[produced] = source[in - 1];
        sourceEnd[produced++] = in;
      }
    }
  }
  return produced;
}

} // namespace

const char *FrameKindName(FrameKind kind) {
  static const char *const kNames[] = {"Shortframe",   "Longframe", "ACK",          "PD_REQUEST", "PD_POS",
                                       "DESA_REQUEST", "DESA_POS",  "DESB_REQUEST", "DESB_POS"};
  // Values outside the name table give "?".
  const int32_t index = ToInt(kind) - KVB_FRAME_SHORT;
  return index >= 0 && index < static_cast<int32_t>(std::size(kNames)) ? kNames[index] : "?";
}

// Only the five error flags and data are cleared; raw, kind, cmd, addr and escaped stay as they
// were.
void FrameRecord::ResetFlags() {
  errType = errLength = errChecksum = errStop = errStart = false;
  std::memset(data, 0, sizeof data);
}

void FrameRecord::Clear() {
  valid = false;
  ResetFlags();
}

// A result of 0 with valid true means incomplete or rejected input; callers test rawLength and the
// error flags.
int32_t FrameRecord::Parse(const uint8_t *bytes, int32_t count, int32_t positionState) {
  rawLength = 0;
  ResetFlags();
  valid = true;
  if (count < 0) {
    errLength = true;
    return 0;
  }
  std::memset(raw, 0, sizeof raw);
  const uint8_t *b = bytes;
  switch (positionState) {
  case kPositionNone:
    return count >= 1 ? ParseNormal(b, count) : 0;
  // The check is the low seven bits of the sum of all eight nibbles. Example: 12 34 00 00 sums to
  // 10, so a check byte of 0x0A or 0x8A passes.
  case kPositionPd: {
    if (count < 5) {
      return 0;
    }
    int nibbles = 0;
    for (int i = 0; i < 4; ++i) {
      nibbles += (b[i] >> 4) + (b[i] & 0x0F);
    }
    errChecksum = (((nibbles & 0xFF) ^ b[4]) & 0x7F) != 0;
    kind = FrameKind::PdPos;
    std::memcpy(raw, b, 5);
    // data also holds the check byte, past dataLength 4.
    std::memcpy(data, b, 5);
    rawLength = 5;
    dataLength = 4;
    cmd = addr = 0;
    return 5;
  }
  // Any two bytes are taken; nothing is checked.
  case kPositionDesa:
    if (count < 2) {
      return 0;
    }
    kind = FrameKind::DesaPos;
    std::memcpy(raw, b, 2);
    std::memcpy(data, b, 2);
    rawLength = 2;
    dataLength = 2;
    cmd = addr = 0;
    return 2;
  case kPositionDesb:
    // data holds the two bytes that follow the 0xA3 start.
    if (count < 3 || b[0] != kDesbPosition0) {
      return 0;
    }
    kind = FrameKind::DesbPos;
    std::memcpy(raw, b, 3);
    data[0] = b[1];
    data[1] = b[2];
    rawLength = 3;
    dataLength = 2;
    cmd = addr = 0;
    return 3;
  default:
    return 0;
  }
}

int32_t FrameRecord::ParseNormal(const uint8_t *b, int32_t count) {
  const uint8_t first = b[0];
  if (first == kAckByte || IsPdRequest(first)) {
    kind = first == kAckByte ? FrameKind::Ack : FrameKind::PdRequest;
    raw[0] = first;
    rawLength = 1;
    cmd = first;
    addr = 0;
    dataLength = 0;
    return 1;
  }
  // A lone first byte or a wrong second byte returns 0 without setting any error flag.
  if (first == kDesaRequest0 || first == kDesbRequest0) {
    const bool desa = first == kDesaRequest0;
    if (count < 2 || (desa ? b[1] != kDesaRequest1 : !IsDesbRequestSecond(b[1]))) {
      return 0;
    }
    kind = desa ? FrameKind::DesaRequest : FrameKind::DesbRequest;
    raw[0] = b[0];
    raw[1] = b[1];
    rawLength = 2;
    cmd = b[0];
    addr = b[1];
    dataLength = 0;
    return 2;
  }
  int32_t consumed = 0;
  switch (first) {
  case kShortStart:
    // An incomplete short frame is reported as a stop error.
    if (count < 5) {
      errStop = true;
      return 0;
    }
    consumed = TakeShort(b);
    break;
  case kShortStartEscaped:
  case kLongStartEscaped:
    consumed = ParseEscaped(b, count, first == kLongStartEscaped);
    break;
  case kLongStart:
    consumed = ParseLong(b, count);
    break;
  default:
    errType = true;
    return 0;
  }
  // Only a clean escaped frame sets escaped, and nothing in this file clears it. BuildShort and
  // BuildLong read it to decide whether to stuff.
  if (rawLength != 0 && !HasError() && (raw[0] == kShortStartEscaped || raw[0] == kLongStartEscaped)) {
    escaped = true;
  }
  return consumed;
}

// Layout: start, cmd, addr, check byte equal to (cmd+addr) mod 256, stop. Example: cmd 0x40 with
// addr 0xC5 needs 0x05. Flagged frames still consume 5 bytes.
int32_t FrameRecord::TakeShort(const uint8_t *b) {
  kind = FrameKind::Short;
  std::memcpy(raw, b, 5);
  rawLength = 5;
  dataLength = 0;
  cmd = b[1];
  addr = b[2];
  errChecksum = b[3] != static_cast<uint8_t>(b[1] + b[2]);
  errStop = b[4] != kStopByte;
  return 5;
}

// Layout: start, L, L, start, cmd, addr, L-2 data bytes, sum, stop, which is L+6 bytes in all.
int32_t FrameRecord::ParseLong(const uint8_t *b, int32_t count) {
  if (count < 8) {
    errStop = true;
    return 0;
  }
  kind = FrameKind::Long;
  int L = b[1];
  // The length that puts the stop byte in place is chosen. Example: with 5 and 7, L is 5 if b[10]
  // is the stop byte, else 7 if b[12] is. errLength stays set either way.
  if (b[1] != b[2]) {
    errLength = true;
    const auto fits = [&](int candidate) { return count >= candidate + 6 && b[candidate + 5] == kStopByte; };
    if (fits(b[1])) {
      L = b[1];
    } else if (fits(b[2])) {
      L = b[2];
    } else {
      dataLength = 0;
      return 0;
    }
  }
  if (L > kMaxReceivedData + 2) {
    errLength = true;
    dataLength = 0;
    return 0;
  }
  // The frame is not complete yet, so this returns 0 with no flag.
  if (count < L + 6) {
    return 0;
  }
  std::memcpy(raw, b, static_cast<size_t>(L) + 6);
  rawLength = L + 6;
  errStart = raw[3] != raw[0];
  cmd = raw[4];
  addr = raw[5];
  uint8_t sum = 0;
  // The sum runs over cmd, addr and data, raw[4] through raw[L+3], modulo 256.
  for (int i = 4; i <= L + 3; ++i) {
    sum = static_cast<uint8_t>(sum + raw[i]);
  }
  errChecksum = raw[L + 4] != sum;
  errStop = raw[L + 5] != kStopByte;
  if (L >= 2) {
    std::memcpy(data, raw + 6, static_cast<size_t>(L) - 2);
    dataLength = static_cast<uint8_t>(L - 2);
  } else {
    // Shorter than command and address: a length error, never a frame with phantom data.
    errLength = true;
    dataLength = 0;
  }
  // A frame with error flags is still consumed whole.
  return L + 6;
}

int32_t FrameRecord::ParseEscaped(const uint8_t *b, int32_t count, bool longFrame) {
  const int needed = longFrame ? 8 : 5;
  if (count < needed) {
    errStop = true;
    return 0;
  }
  uint8_t plain[kMaxUnstuffed];
  int sourceEnd[kMaxUnstuffed];
  const int produced = UnstuffRun(b, count, plain, kMaxUnstuffed, sourceEnd);
  // Too few plain bytes is reported like an incomplete plain frame.
  if (produced < needed) {
    errStop = true;
    return 0;
  }
  int32_t used = 0;
  if (longFrame) {
    used = ParseLong(plain, produced);
  } else {
    used = TakeShort(plain);
  }
  // Only the frame's own source bytes are consumed; what follows stays for the next parse.
  return used > 0 ? sourceEnd[used - 1] : 0;
}

// raw is written by Stuff when escaped is set, otherwise as five plain bytes.
void FrameRecord::BuildShort(uint8_t command, uint8_t address) {
  ResetFlags();
  cmd = command;
  addr = address;
  valid = true;
  dataLength = 0;
  kind = FrameKind::Short;
  const uint8_t frame[5] = {escaped ? kShortStartEscaped : kShortStart, command, address,
                            static_cast<uint8_t>(command + address), kStopByte};
  if (escaped) {
    Stuff(frame, 5);
  } else {
    std::memcpy(raw, frame, 5);
    rawLength = 5;
  }
}

// len 0 gives a short frame instead. Success is reported as a nonzero rawLength.
bool FrameRecord::BuildLong(uint8_t command, uint8_t address, const uint8_t *bytes, int32_t len) {
  if (len == 0) {
    BuildShort(command, address);
    return rawLength != 0;
  }
  ResetFlags();
  // The flags are already reset here; cmd, addr and kind keep their earlier values.
  if (len < 0 || len > kMaxSendData || bytes == nullptr) {
    valid = false;
    rawLength = 0;
    return false;
  }
  valid = true;
  cmd = command;
  addr = address;
  std::memcpy(data, bytes, static_cast<size_t>(len));
  dataLength = static_cast<uint8_t>(len);
  kind = FrameKind::Long;
  uint8_t frame[kRawSize];
  const uint8_t start = escaped ? kLongStartEscaped : kLongStart;
  // L counts cmd and addr as well. Example: len 3 gives L 5 and 11 bytes before stuffing.
  const auto L = static_cast<uint8_t>(len + 2);
  frame[0] = start;
  frame[1] = L;
  frame[2] = L;
  frame[3] = start;
  frame[4] = command;
  frame[5] = address;
  std::memcpy(frame + 6, bytes, static_cast<size_t>(len));
  uint8_t sum = static_cast<uint8_t>(command + address);
  for (int i = 0; i < len; ++i) {
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  frame[len + 6] = sum;
  frame[len + 7] = kStopByte;
  if (escaped) {
    Stuff(frame, len + 8);
  } else {
    std::memcpy(raw, frame, static_cast<size_t>(len) + 8);
    rawLength = len + 8;
  }
  return rawLength != 0;
}

void FrameRecord::Stuff(const uint8_t *bytes, int32_t count) {
  int32_t written = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    // Start (0x1E, 0xE2) and stop (0x04) bytes are not in the table, so they pass unchanged.
    const uint8_t substitute = StuffSubstitute(b);
    const int32_t need = substitute != 0 ? 2 : 1;
    // Overflow leaves valid false and rawLength 0, and discards the partial output.
    if (written + need > kRawSize) {
      rawLength = 0;
      valid = false;
      return;
    }
    if (substitute != 0) {
      raw[written++] = kEscapeByte;
      raw[written++] = substitute;
    } else {
      raw[written++] = b;
    }
  }
  rawLength = written;
}

// No data returns 0 even for a null destination; a destination that is null or too small returns
// -1.
int32_t FrameRecord::CopyData(uint8_t *destination, size_t size) const {
  if (dataLength == 0) {
    return 0;
  }
  if (destination == nullptr || size < dataLength) {
    return -1;
  }
  std::memcpy(destination, data, dataLength);
  return dataLength;
}

// Same rules as CopyData, applied to the raw bytes.
int32_t FrameRecord::CopyRaw(uint8_t *destination, size_t size) const {
  if (rawLength <= 0) {
    return 0;
  }
  if (destination == nullptr || size < static_cast<size_t>(rawLength)) {
    return -1;
  }
  std::memcpy(destination, raw, static_cast<size_t>(rawLength));
  return rawLength;
}

// At most 255 source bytes are read. *count receives the number of plain bytes, while the return
// value is the clamped input count, even when a trailing escape byte stayed unused.
uint8_t unstuffBytes(const uint8_t *source, uint8_t *destination, int32_t *count) {
  const int take = std::clamp(*count, 0, 255);
  int sourceEnd[kMaxUnstuffed];
  *count = UnstuffRun(source, take, destination, kMaxUnstuffed, sourceEnd);
  return static_cast<uint8_t>(take);
}

// Gives a lower bound on the bytes still to come, never below 1. Example: a long start with length
// bytes 4 and 4 and 3 bytes held gives 10 - 3 = 7.
int32_t FrameBytesMissing(const uint8_t *bytes, int32_t count, int32_t positionState) {
  if (count <= 0) {
    return 1;
  }
  constexpr int kShortLength = 5;
  constexpr int kShortestLong = 8;
  int32_t total = 1; // single-byte frames, and bytes that start no frame
  int32_t held = count;
  switch (positionState) {
  case kPositionPd:
    total = 5;
    break;
  case kPositionDesa:
    total = 2;
    break;
  case kPositionDesb:
    total = 3;
    break;
  default:
    switch (bytes[0]) {
    case kShortStart:
      total = kShortLength;
      break;
    case kLongStart:
      // Differing length bytes make an erroneous frame; the smaller one bounds it.
      total = count >= 3 ? std::min(bytes[1], bytes[2]) + 6 : (count == 2 ? bytes[1] + 6 : kShortestLong);
      total = std::max(total, kShortestLong);
      break;
    case kShortStartEscaped:
    case kLongStartEscaped: {
      // Each plain byte takes at least one more byte on the line.
      uint8_t plain[kMaxUnstuffed];
      int sourceEnd[kMaxUnstuffed];
      // held counts plain bytes because total does too; escape pairs only add line bytes, so the
      // bound stays low.
      held = UnstuffRun(bytes, count, plain, kMaxUnstuffed, sourceEnd);
      total = bytes[0] == kShortStartEscaped ? kShortLength : kShortestLong;
      if (bytes[0] == kLongStartEscaped && held >= 2) {
        total = std::max(kShortestLong, (held >= 3 ? std::min(plain[1], plain[2]) : plain[1]) + 6);
      }
      break;
    }
    case kDesaRequest0:
    case kDesbRequest0:
      total = 2;
      break;
    default:
      break;
    }
  }
  return std::max(1, total - held);
}

// Returns the index where a password frame's data begins, capped at count, or -1 when no password
// header is found.
int32_t PasswordDataStart(const uint8_t *bytes, int32_t count) {
  // Header after the start byte: length, length, start again, command, address.
  constexpr int kHeader = 5;
  for (int32_t i = 0; i < count; ++i) {
    if (bytes[i] == kLongStart) {
      // Example: a match at i 2 in 20 bytes returns 8.
      if (i + 4 < count && bytes[i + 3] == kLongStart && bytes[i + 4] == kPasswordCommand) {
        return std::min(count, i + 1 + kHeader);
      }
    } else if (bytes[i] == kLongStartEscaped) {
      uint8_t plain[kHeader];
      int sourceEnd[kHeader];
      const int produced = UnstuffRun(bytes + i + 1, count - i - 1, plain, kHeader, sourceEnd);
      if (produced >= 4 && plain[2] == kLongStartEscaped && plain[3] == kPasswordCommand) {
        // When the five-byte header is complete, this returns the source index just past it;
        // otherwise it returns count.
        return produced == kHeader ? i + 1 + sourceEnd[kHeader - 1] : count;
      }
    }
  }
  return -1;
}

} // namespace kvb
