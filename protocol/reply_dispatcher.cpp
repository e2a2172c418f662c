/*
 * Turns controller replies into the link's CtrData and ReplyMemory, then fires the matching
 * response event. HandleStatusFrame maps status bytes to events. HandleDataFrame switches on the
 * command byte and stores through helpers that clamp to each store's size; it fires the event even
 * when the reply was too short to store anything. Parameter and write-result replies go to the
 * time-switch hooks, an armed one-shot slot or the parameter list, depending on mode and slot, and
 * the last reply is kept for the requester.
 */
#include "protocol/reply_dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/protocol_hooks.h"

namespace {

// Copies at most the buffer's size; extra reply bytes are dropped.
template <size_t N> void CopyAtMost(uint8_t (&buffer)[N], int32_t len, const uint8_t *data) {
  // len is never negative here, since HandleDataFrame turns a negative len into 0. A 10-byte reply
  // into a 5-byte buffer copies 5 bytes; buffer bytes past a short reply keep their old values.
  std::memcpy(buffer, data, std::min<size_t>(N, static_cast<size_t>(len)));
}

template <size_t N> void CopyText(char (&store)[N], const char *text) {
  // Leaves room for the terminator: a 40-character text into a 12-byte store keeps 11 characters
  // and a zero.
  const size_t n = std::min(N - 1, std::strlen(text));
  std::memcpy(store, text, n);
  store[n] = 0;
}

// A version of 100 bytes or more is no version this program can show: none is stored, not a cut one.
void StoreVersion(CtrData &ctr, int32_t len, const uint8_t *data) {
  // A len equal to the store's size is refused too, because the copy needs one byte left for the
  // terminating zero.
  if (len < 0 || static_cast<size_t>(len) >= sizeof ctr.info_version_ctr) {
    return;
  }
  const auto n = static_cast<size_t>(len);
  // The zeroed staging buffer overwrites the whole store, so no tail of an older, longer version
  // survives.
  char text[sizeof ctr.info_version_ctr] = {};
  std::memcpy(text, data, n);
  std::memcpy(ctr.info_version_ctr, text, sizeof text); // stops at the first zero byte when read
}

// A reply without its two number bytes names no parameter: outside time-switch mode it must not enter
// the list under a made-up number. Time-switch mode hands it on as not a time-switch parameter.
void StoreShortParameter(int32_t len, const uint8_t *data) {
  ParaEntry entry{};
  // With len 0 data points at the one-byte zero array, so the id is 0; status 2 is set outside
  // time-switch mode and 3 within it.
  entry.id = len >= 1 ? data[0] : 0;
  entry.status = 2;
  TimeSwitchHooks &timeSwitch = GetTimeSwitchHooks();
  if (timeSwitch.GetFlagTS() != 0) {
    entry.status = 3;
    Link().Replies().SetLastPara(LastParaReply{entry, false, false});
    timeSwitch.SetCurrentParaInPrgList(entry);
    return;
  }
  // Outside time-switch mode a short reply is only remembered: it reaches neither the one-shot
  // slot nor the list.
  Link().Replies().SetLastPara(LastParaReply{entry, false, false});
}

void StoreParameter(int32_t len, const uint8_t *data) {
  if (len < 2) {
    StoreShortParameter(len, data);
    return;
  }
  ParaEntry entry{};
  // Little-endian number: bytes 0x05, 0x0C give 5 + 256 * 12 = 3077.
  entry.id = data[0] + 256 * data[1];
  const int32_t valueLength = len - 2;
  // A value that would leave no byte for the terminator is not copied at all; entry.value stays
  // zeroed and status 5 marks it.
  if (valueLength > static_cast<int32_t>(sizeof entry.value) - 1) {
    entry.status = 5;
  } else {
    const uint8_t *value = data + 2;
    // Copying stops at the first zero byte, and the zero-initialised entry supplies the
    // terminator.
    const uint8_t *end = std::find(value, value + valueLength, 0);
    std::memcpy(entry.value, value, static_cast<size_t>(end - value));
  }
  TimeSwitchHooks &timeSwitch = GetTimeSwitchHooks();
  if (timeSwitch.GetFlagTS() != 0) {
    if (data[1] != 0x0C) {
      entry.status = 3;
    }
    Link().Replies().SetLastPara(LastParaReply{entry, false, true});
    timeSwitch.SetCurrentParaInPrgList(entry);
    return;
  }
  ReplyMemory &replies = Link().Replies();
  // An armed slot takes the reply before the list, and LastPara is then left unchanged.
  if (replies.ParaSlot().Catch(entry)) {
    return;
  }
  const bool appended = AppendParaToList(entry);
  replies.SetLastPara(LastParaReply{entry, appended, true});
}

void StoreWriteResult(const CtrData &ctr, uint8_t result) {
  // The slot is checked before time-switch mode here, unlike parameter replies, so an armed slot
  // also keeps the result from the time-switch hooks.
  if (Link().Replies().ResultSlot().Catch(result)) {
    return;
  }
  TimeSwitchHooks &timeSwitch = GetTimeSwitchHooks();
  if (timeSwitch.GetFlagTS() != 0) {
    timeSwitch.SetCurrentParaError(result);
    return;
  }
  // The result becomes the status of the list entry at the current write index, read, changed and
  // written back.
  const int32_t index = ctr.GetWriteIndex();
  ParaEntry entry = GetParaFromList(index);
  entry.status = result;
  SetParaInList(index, entry);
}

void StoreFullState(CtrData &ctr, int32_t len, const uint8_t *data) {
  // A zero-filled staging copy leaves fields missing from a short reply zeroed rather than stale;
  // the 60 bytes split as 5, 2, 4, 33 and 16 at offsets 0, 5, 7, 11 and 44.
  uint8_t state[60] = {};
  CopyAtMost(state, len, data);
  std::memcpy(ctr.aubInputsStateG, state, 5);
  std::memcpy(ctr.aubOutputsStateG, state + 5, 2);
  std::memcpy(ctr.aubSSDG, state + 7, 4);
  std::memcpy(ctr.aubLcdTextG, state + 11, 33);
  std::memcpy(ctr.aubErrMemoG, state + 44, 16);
}

void StoreDateTime(CtrData &ctr, const uint8_t *data) {
  // The year is little-endian in bytes 2 and 3 (0x01, 0x02 give 513); the date prints as
  // data[3..2]-data[1]-data[0], the time as data[5]:data[4]:data[6].
  const int year = data[2] + 256 * data[3];
  // Fields outside their calendar ranges are cut at the store's size, never written past it.
  char text[32];
  std::snprintf(text, sizeof text, "%04i-%02i-%02i", year, data[1], data[0]);
  CopyText(ctr.ctr_date, text);
  std::snprintf(text, sizeof text, "%02i:%02i:%02i", data[5], data[4], data[6]);
  CopyText(ctr.ctr_time, text);
}

} // namespace

void HandleStatusFrame(uint8_t command) {
  switch (command) {
  case CTR_STATUS_FB:
    FireEvent(EV_STATUS_FB);
    break;
  case CTR_STATUS_FC:
    FireEvent(EV_STATUS_FC);
    break;
  case CTR_BUSY:
    FireEvent(EV_BUSY);
    break;
  case CTR_NOT_IN_PARA:
    FireEvent(EV_NOT_IN_PARA);
    break;
  case CTR_NOT_SUPPORTED:
    FireEvent(EV_NOT_SUPPORTED);
    break;
  default:
    break;
  }
}

void HandleDataFrame(uint8_t command, int32_t len, const uint8_t *data) {
  // A null or negative-length reply is handled as an empty one, so no store reads through a null
  // pointer.
  static const uint8_t kNoData[1] = {0};
  if (data == nullptr || len < 0) {
    data = kNoData;
    len = 0;
  }
  CtrData &ctr = Link().Data();
  switch (command) {
  case 0x01:
    FireEvent(EV_POLL);
    break;
  case 0x02:
    StoreVersion(ctr, len, data);
    FireEvent(EV_SW_VERSION);
    break;
  case 0x11:
    // Cleared first, so a reply without its byte reads as none instead of the previous result.
    Link().Replies().SetLastWriteResult(std::nullopt);
    if (len >= 1) {
      Link().Replies().SetLastWriteResult(data[0]);
      StoreWriteResult(ctr, data[0]);
    }
    FireEvent(EV_WRITE_RESULT);
    break;
  case 0x14:
    StoreParameter(len, data);
    FireEvent(EV_PARA);
    break;
  case 0x16:
    // A reply without the level leaves the level unknown, never the one read before.
    ctr.paralevel[0] = len >= 1 ? static_cast<char>('0' + data[0]) : 0;
    ctr.paralevel[1] = 0;
    FireEvent(EV_PARA_LEVEL);
    break;
  case 0x20:
    if (len >= 4) {
      // The top byte is widened before shifting, so a value above 0x7F does not shift into an
      // int's sign bit.
      ctr.ulDoorCycleCntG = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    }
    FireEvent(EV_DOOR_CYCLES);
    break;
  case 0x21:
    // A data reply to the input simulation ends its wait like an acknowledge.
    FireEvent(EV_ACK);
    break;
  case 0x22:
    CopyAtMost(ctr.aubInputsStateG, len, data);
    FireEvent(EV_INPUTS);
    break;
  case 0x23:
    CopyAtMost(ctr.aubOutputsStateG, len, data);
    FireEvent(EV_OUTPUTS);
    break;
  case 0x24:
    CopyAtMost(ctr.aubErrMemoG, len, data);
    FireEvent(EV_ERROR_MEMORY);
    break;
  case 0x25:
    // The length handed on is capped to fit a uint8_t: a len of 300 passes 255.
    ctr.SetErrMemoExt(data, static_cast<uint8_t>(std::min(len, 255)));
    FireEvent(EV_ERROR_MEMORY_PAGE);
    break;
  case 0x70:
    CopyAtMost(ctr.aubLcdTextG, len, data);
    FireEvent(EV_LCD);
    break;
  case 0x71:
    CopyAtMost(ctr.aubSSDG, len, data);
    FireEvent(EV_SSD);
    break;
  case 0x73:
    StoreFullState(ctr, len, data);
    FireEvent(EV_FULL_STATE);
    break;
  case 0xEF:
    // Eight bytes are required although only the first seven are read.
    if (len >= 8) {
      StoreDateTime(ctr, data);
    }
    FireEvent(EV_DATE_TIME);
    break;
  case 0xF6:
    if (len >= 4) {
      std::memcpy(ctr.ProductionTestResult, data, 4);
    }
    FireEvent(EV_PROD_TEST);
    break;
  default:
    break;
  }
}

LastParaReply GetLastParaReply() {
  return Link().Replies().LastPara();
}

std::optional<uint8_t> GetLastWriteResult() {
  return Link().Replies().LastWriteResult();
}

// Arming clears any value caught earlier, so a later Take returns only what arrived since.
void ArmParaReplySlot() {
  Link().Replies().ParaSlot().Arm();
}

// Taking disarms the slot, so later replies reach the stores again.
std::optional<ParaEntry> TakeParaReplySlot() {
  return Link().Replies().ParaSlot().Take();
}

void ArmWriteResultSlot() {
  Link().Replies().ResultSlot().Arm();
}

std::optional<uint8_t> TakeWriteResultSlot() {
  return Link().Replies().ResultSlot().Take();
}
