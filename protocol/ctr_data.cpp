/*
 * Reads and fills the error-memory text pages: eight 40-byte pages laid end to end in aubErrMemoG.
 */
#include "protocol/ctr_data.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int32_t kErrMemoPages = 8;
constexpr int32_t kErrMemoPageSize = 40;
} // namespace

uint8_t *CtrData::GetErrMemoExt(int32_t k) {
  if (k < 0 || k >= kErrMemoPages) {
    return nullptr;
  }
  return aubErrMemoG + kErrMemoPageSize * k;
}

void CtrData::SetErrMemoExt(const uint8_t *data, uint8_t len) {
  if (data == nullptr || len == 0) {
    return;
  }
  if (ubErrMemoExtIdxG >= kErrMemoPages) {
    ubErrMemoExtIdxG = 0;
  }
  // Cut to 39 bytes so the terminator fits: len 50 copies 39 and writes 0 at page[39]; after the
  // eighth page the index wraps to page 0.
  const size_t n = std::min<size_t>(len, kErrMemoPageSize - 1);
  uint8_t *page = aubErrMemoG + kErrMemoPageSize * ubErrMemoExtIdxG;
  std::memcpy(page, data, n);
  page[n] = 0;
  ++ubErrMemoExtIdxG;
}
