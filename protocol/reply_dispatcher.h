#pragma once
// Turns each controller answer into data in the program's stores and signals its response event.
#include <cstdint>
#include <optional>

#include "protocol/para_list.h"

enum CtrStatus : uint8_t {
  CTR_STATUS_FB = 0xFB,
  CTR_STATUS_FC = 0xFC,
  CTR_BUSY = 0xFD,
  CTR_NOT_IN_PARA = 0xFE,
  CTR_NOT_SUPPORTED = 0xFF
};

// A short frame: a status frame signals its event; any other command byte is ignored.
void HandleStatusFrame(uint8_t command);
// A long frame (reply): stores its data and signals its event. A reply shorter than its layout stores
// nothing it does not carry, but still signals its event, so that no requester waits for its time-out;
// the requester learns from the getters below that the reply was short.
void HandleDataFrame(uint8_t command, int32_t len, const uint8_t *data);

// The last parameter reply, and whether it was appended to the list (an equal number at the list's end
// skips it), so that a single-parameter read removes only what it added. In time-switch mode it went to
// the program store instead (never appended), with status 0 for a number of group 0xC (5 when its value
// was too long to keep) and 3 otherwise.
struct LastParaReply {
  ParaEntry entry{};
  bool appended = false;
  bool numbered = true; // false: the reply was too short to carry a number; nothing was stored
};
LastParaReply GetLastParaReply();

// The result byte of the last write-result reply; none when that reply carried no byte.
std::optional<uint8_t> GetLastWriteResult();

// A one-shot slot for a parameter reply that must not reach the list (the window's serial-number
// poll): while armed, the next parameter reply outside time-switch mode lands here instead.
void ArmParaReplySlot();
// The reply that the slot caught, if any; disarms the slot.
std::optional<ParaEntry> TakeParaReplySlot();

// The same for a write result (the window's serial-number write): while armed, the next write result
// lands here and no entry of the parameter list changes, whatever the list holds by then.
void ArmWriteResultSlot();
std::optional<uint8_t> TakeWriteResultSlot();
