#include "sim/wire/frame_codec.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <utility>

namespace sim {
namespace {

constexpr size_t kShortLength = 5;
constexpr size_t kShortestLong = 8;
// A long frame is its length byte and six bytes more: start, two lengths, start, checksum, stop.
constexpr size_t kLongOverhead = 6;
constexpr size_t kLargestFrame = kMaxReceivedData + kShortestLong;
constexpr uint8_t kDesaRequest0 = 0x03;
constexpr uint8_t kDesaRequest1 = 0x30;
constexpr uint8_t kDesbRequest0 = 0xA2;

// Each byte that escaped framing stuffs, and what follows the escape byte in its place on the wire.
constexpr std::array<std::pair<uint8_t, uint8_t>, 5> kStuffed = {
    {{0x03, 0xE3}, {0x0C, 0xEC}, {0x30, 0x3E}, {0xC0, 0xCE}, {kEscapeByte, kEscapeByte}}};

// What follows the escape byte on the wire in place of b; nullopt when b goes as it is.
std::optional<uint8_t> Substitute(uint8_t b) {
  for (const auto &[plain, wire] : kStuffed) {
    if (plain == b) {
      return wire;
    }
  }
  return std::nullopt;
}

// The frame byte that the escape byte followed by s stands for; nullopt when the pair is no escape.
std::optional<uint8_t> Original(uint8_t s) {
  const auto pair =
      std::find_if(kStuffed.begin(), kStuffed.end(), [s](const auto &p) { return p.second == s; });
  return pair == kStuffed.end() ? std::nullopt : std::optional<uint8_t>(pair->first);
}

uint8_t Sum(std::span<const uint8_t> bytes) {
  return std::accumulate(bytes.begin(), bytes.end(), uint8_t{0},
                         [](uint8_t sum, uint8_t b) { return static_cast<uint8_t>(sum + b); });
}

bool IsPdRequest(uint8_t b) {
  return b == 0xA0 || b == 0xA1 || (b >= 0xA4 && b <= 0xAF);
}

bool IsDesbRequestSecond(uint8_t b) {
  return b == 0xB0 || b == 0xB1 || b == 0xB3 || b == 0xB4;
}

// A short or long frame at the front of plain bytes; length 0: not (yet) recognised.
struct Found {
  size_t length = 0;
  bool intact = false;
  SimFrame frame;
};

Found ShortFrame(std::span<const uint8_t> b) {
  Found found;
  found.length = kShortLength;
  found.frame = SimFrame{1, b[1], b[2], {}};
  found.intact = b[3] == static_cast<uint8_t>(b[1] + b[2]) && b[4] == kStopByte;
  return found;
}

Found LongFrame(std::span<const uint8_t> b) {
  size_t length = b[1];
  const bool lengthsAgree = b[1] == b[2];
  if (!lengthsAgree) {
    // Either copy may be the damaged one: the one whose stop byte stands where it says counts.
    const auto fits = [&](size_t candidate) {
      return b.size() >= candidate + kLongOverhead && b[candidate + kLongOverhead - 1] == kStopByte;
    };
    if (fits(b[1])) {
      length = b[1];
    } else if (fits(b[2])) {
      length = b[2];
    } else {
      return {};
    }
  }
  if (length > kMaxReceivedData + 2 || b.size() < length + kLongOverhead) {
    return {};
  }
  Found found;
  found.length = length + kLongOverhead;
  found.frame = SimFrame{2, b[4], b[5], {}};
  // Shorter than command and address is a length error, never a frame with phantom data.
  const bool holdsCommandAndAddress = length >= 2;
  if (holdsCommandAndAddress) {
    found.frame.data.assign(b.begin() + 6, b.begin() + static_cast<long>(length) + 4);
  }
  found.intact = lengthsAgree && holdsCommandAndAddress && b[3] == b[0] &&
                 b[length + 4] == Sum(b.subspan(4, length)) && b[length + 5] == kStopByte;
  return found;
}

ParsedFrame FromFound(const Found &found, size_t consumed) {
  ParsedFrame parsed;
  if (found.length == 0) {
    return parsed;
  }
  parsed.consumed = consumed;
  parsed.intact = found.intact;
  parsed.frame = found.frame;
  return parsed;
}

// An escaped frame is looked for in its unstuffed bytes; it consumes the wire bytes that make up its
// own, so that what follows it stays for the next look.
ParsedFrame EscapedFrame(std::span<const uint8_t> wire, bool longFrame) {
  const size_t needed = longFrame ? kShortestLong : kShortLength;
  if (wire.size() < needed) {
    return {};
  }
  std::vector<uint8_t> plain;
  std::vector<size_t> wireEnd; // wireEnd[i]: the wire bytes that give plain[0..i]
  size_t in = 0;
  while (in < wire.size() && plain.size() < kLargestFrame) {
    if (wire[in] != kEscapeByte) {
      plain.push_back(wire[in++]);
      wireEnd.push_back(in);
      continue;
    }
    if (in + 1 == wire.size()) {
      break; // the escape byte's partner is still to come
    }
    const uint8_t partner = wire[in + 1];
    in += 2;
    if (const auto original = Original(partner)) {
      plain.push_back(*original);
      wireEnd.push_back(in);
    } else {
      // No escape: both bytes stand for themselves.
      plain.insert(plain.end(), {kEscapeByte, partner});
      wireEnd.insert(wireEnd.end(), {in, in});
    }
  }
  if (plain.size() < needed) {
    return {};
  }
  const Found found = longFrame ? LongFrame(plain) : ShortFrame(plain);
  return FromFound(found, found.length == 0 ? 0 : wireEnd[found.length - 1]);
}

ParsedFrame Telegram(int kind, uint8_t cmd, uint8_t addr, size_t length) {
  ParsedFrame parsed;
  parsed.consumed = length;
  parsed.intact = true;
  parsed.frame = SimFrame{kind, cmd, addr, {}};
  return parsed;
}

} // namespace

std::vector<uint8_t> Stuff(std::span<const uint8_t> plain) {
  std::vector<uint8_t> wire;
  wire.reserve(plain.size() * 2);
  for (const uint8_t b : plain) {
    if (const auto substitute = Substitute(b)) {
      wire.insert(wire.end(), {kEscapeByte, *substitute});
    } else {
      wire.push_back(b);
    }
  }
  return wire;
}

std::vector<uint8_t> EncodeFrame(const SimFrame &frame, bool escaped, bool badChecksum) {
  if (frame.kind == 3) {
    return {kAckByte};
  }
  std::vector<uint8_t> bytes;
  if (frame.kind == 2 && !frame.data.empty()) {
    const size_t length = std::min(frame.data.size(), kMaxSentData);
    const uint8_t start = escaped ? kLongStartEscaped : kLongStart;
    const auto lengthByte = static_cast<uint8_t>(length + 2);
    bytes = {start, lengthByte, lengthByte, start, frame.cmd, frame.addr};
    bytes.insert(bytes.end(), frame.data.begin(), frame.data.begin() + static_cast<long>(length));
    bytes.push_back(Sum(std::span(bytes).subspan(4)));
  } else {
    bytes = {escaped ? kShortStartEscaped : kShortStart, frame.cmd, frame.addr,
             static_cast<uint8_t>(frame.cmd + frame.addr)};
  }
  if (badChecksum) {
    bytes.back() ^= 0x5A;
  }
  bytes.push_back(kStopByte);
  // Lengths and checksum are those of the plain frame; the start and stop bytes are never stuffed.
  return escaped ? Stuff(bytes) : bytes;
}

ParsedFrame ParseFront(std::span<const uint8_t> bytes) {
  if (bytes.empty()) {
    return {};
  }
  const uint8_t first = bytes[0];
  if (first == kAckByte) {
    return Telegram(3, first, 0, 1);
  }
  if (IsPdRequest(first)) {
    return Telegram(4, first, 0, 1);
  }
  if (first == kDesaRequest0 || first == kDesbRequest0) {
    // A wrong second byte waits like a missing one.
    if (bytes.size() < 2) {
      return {};
    }
    if (first == kDesaRequest0) {
      return bytes[1] == kDesaRequest1 ? Telegram(6, first, bytes[1], 2) : ParsedFrame{};
    }
    return IsDesbRequestSecond(bytes[1]) ? Telegram(8, first, bytes[1], 2) : ParsedFrame{};
  }
  switch (first) {
  case kShortStart:
    return bytes.size() < kShortLength ? ParsedFrame{} : FromFound(ShortFrame(bytes), kShortLength);
  case kLongStart: {
    if (bytes.size() < kShortestLong) {
      return {};
    }
    const Found found = LongFrame(bytes);
    return FromFound(found, found.length);
  }
  case kShortStartEscaped:
    return EscapedFrame(bytes, false);
  case kLongStartEscaped:
    return EscapedFrame(bytes, true);
  default: {
    ParsedFrame parsed;
    parsed.unknownStart = true;
    return parsed;
  }
  }
}

} // namespace sim
