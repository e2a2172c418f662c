#pragma once
// The kinds of frame on the bus by name, over the values that the exported header gives them. None is
// a frame not (yet) recognised.
#include <cstdint>

#include "kvb_vov2.h"

namespace kvb {

enum class FrameKind : int32_t {
  None = 0,
  Short = KVB_FRAME_SHORT,
  Long = KVB_FRAME_LONG,
  Ack = KVB_FRAME_ACK,
  PdRequest = KVB_FRAME_PD_REQUEST,
  PdPos = KVB_FRAME_PD_POS,
  DesaRequest = KVB_FRAME_DESA_REQUEST,
  DesaPos = KVB_FRAME_DESA_POS,
  DesbRequest = KVB_FRAME_DESB_REQUEST,
  DesbPos = KVB_FRAME_DESB_POS,
};

constexpr int32_t ToInt(FrameKind kind) {
  return static_cast<int32_t>(kind);
}

// A short or long frame, the only kinds that carry a station's address.
constexpr bool IsAddressed(FrameKind kind) {
  return kind == FrameKind::Short || kind == FrameKind::Long;
}
// A request of one of the three position rounds, or its position telegram.
constexpr bool IsPositionFrame(FrameKind kind) {
  return ToInt(kind) >= KVB_FRAME_PD_REQUEST && ToInt(kind) <= KVB_FRAME_DESB_POS;
}

} // namespace kvb
