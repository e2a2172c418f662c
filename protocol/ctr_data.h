#pragma once
// What a controller told of itself: the reply dispatcher stores each reply here before it signals the
// reply's event, and the requests, the tabs and the command-line job read it. One per link
// (ctr_link.h), so a new link starts empty. The buffers are plain bytes, written on the user-interface
// thread and read after the reply's event, as the controller's fields always were.
#include <array>
#include <atomic>
#include <cstdint>

#include "protocol/ctr_requests.h"

class CtrData {
public:
  char info_version_ctr[100] = {}; // controller software version
  char paralevel[2] = {};          // password level digit
  uint32_t ulDoorCycleCntG = 0;    // door-cycle counter
  char ctr_date[12] = {};          // "%04i-%02i-%02i"
  char ctr_time[12] = {};          // "%02i:%02i:%02i"
  uint8_t ProductionTestResult[550] = {};

  uint8_t aubLcdTextG[33] = {};
  uint8_t aubInputsStateG[5] = {};
  uint8_t aubOutputsStateG[3] = {};
  uint8_t aubSSDG[4] = {};
  uint8_t aubErrMemoG[320] = {};
  uint8_t aubInputsG[6] = {}; // input simulation: three pairs {value, mask}, filled by the door-control tab
  uint8_t ubErrMemoExtIdxG = 0;
  std::array<std::atomic<int32_t>, PRTL_COUNT> busPrtlState{}; // which optional requests it takes

  uint8_t *GetLcdTextBuffer() { return aubLcdTextG; }
  uint8_t *GetInputsStateBuffer() { return aubInputsStateG; }
  uint8_t *GetOutputsStateBuffer() { return aubOutputsStateG; }
  uint8_t *GetSSDBuffer() { return aubSSDG; }
  uint8_t *GetErrMemoBuffer() { return aubErrMemoG; }
  uint8_t *GetInputsBuffer() { return aubInputsG; }
  // Page k (0..7) of the error-memory text pages; nullptr for any other k.
  uint8_t *GetErrMemoExt(int32_t k);
  // Stores one text page (at most 39 characters, terminated) in the next page slot.
  void SetErrMemoExt(const uint8_t *data, uint8_t len);
  void ResetErrMemoExtIndex() { ubErrMemoExtIdxG = 0; }

  // The entry whose write result the dispatcher stores.
  int32_t GetWriteIndex() const { return mWriteIndex.load(); }
  void SetWriteIndex(int32_t index) { mWriteIndex.store(index); }

private:
  std::atomic<int32_t> mWriteIndex{0};
};
