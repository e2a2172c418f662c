#include "protocol/ctr_data.h"

#include <algorithm>
#include <atomic>
#include <cstring>

char info_version_ctr[100];
char paralevel[2];
uint32_t ulDoorCycleCntG;
char ctr_date[12];
char ctr_time[12];
uint8_t ProductionTestResult[550];

uint8_t aubLcdTextG[33];
uint8_t aubInputsStateG[5];
uint8_t aubOutputsStateG[3];
uint8_t aubSSDG[4];
uint8_t aubErrMemoG[320];
uint8_t aubInputsG[6];
uint8_t ubErrMemoExtIdxG;

namespace {
constexpr int32_t kErrMemoPages = 8;
constexpr int32_t kErrMemoPageSize = 40;
std::atomic<int32_t> writeIndex{0};
} // namespace

uint8_t *GetLcdTextBuffer() {
  return aubLcdTextG;
}
uint8_t *GetInputsStateBuffer() {
  return aubInputsStateG;
}
uint8_t *GetOutputsStateBuffer() {
  return aubOutputsStateG;
}
uint8_t *GetSSDBuffer() {
  return aubSSDG;
}
uint8_t *GetErrMemoBuffer() {
  return aubErrMemoG;
}
uint8_t *GetInputsBuffer() {
  return aubInputsG;
}

uint8_t *GetErrMemoExt(int32_t k) {
  if (k < 0 || k >= kErrMemoPages) {
    return nullptr;
  }
  return aubErrMemoG + kErrMemoPageSize * k;
}

void SetErrMemoExt(const uint8_t *data, uint8_t len) {
  if (data == nullptr || len == 0) {
    return;
  }
  if (ubErrMemoExtIdxG >= kErrMemoPages) {
    ubErrMemoExtIdxG = 0;
  }
  const size_t n = std::min<size_t>(len, kErrMemoPageSize - 1);
  uint8_t *page = aubErrMemoG + kErrMemoPageSize * ubErrMemoExtIdxG;
  std::memcpy(page, data, n);
  page[n] = 0;
  ++ubErrMemoExtIdxG;
}

void ResetErrMemoExtIndex() {
  ubErrMemoExtIdxG = 0;
}

int32_t GetWriteIndex() {
  return writeIndex.load();
}
void SetWriteIndex(int32_t index) {
  writeIndex.store(index);
}

void ResetCtrData() {
  std::memset(info_version_ctr, 0, sizeof info_version_ctr);
  std::memset(paralevel, 0, sizeof paralevel);
  ulDoorCycleCntG = 0;
  std::memset(ctr_date, 0, sizeof ctr_date);
  std::memset(ctr_time, 0, sizeof ctr_time);
  std::memset(ProductionTestResult, 0, sizeof ProductionTestResult);
  std::memset(aubLcdTextG, 0, sizeof aubLcdTextG);
  std::memset(aubInputsStateG, 0, sizeof aubInputsStateG);
  std::memset(aubOutputsStateG, 0, sizeof aubOutputsStateG);
  std::memset(aubSSDG, 0, sizeof aubSSDG);
  std::memset(aubErrMemoG, 0, sizeof aubErrMemoG);
  std::memset(aubInputsG, 0, sizeof aubInputsG);
  ubErrMemoExtIdxG = 0;
  writeIndex = 0;
}
