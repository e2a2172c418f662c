// The library's C interface. Each export finds its port-list entry, works on it under the port-list
// lock and returns a result code; nothing is thrown across this boundary.
#include "kvb_vov2.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 1;
constexpr int kVersionSub = 3;
} // namespace

extern "C" KVB_API int KVB_getDLLVersion(char *buf, int bufLen) {
  char text[16];
  const int length =
      std::snprintf(text, sizeof text, "%.2d.%.2d.%.2d", kVersionMajor, kVersionMinor, kVersionSub);
  if (buf == nullptr || bufLen < length + 1) {
    return KVB_ERR_BUFFER_TOO_SMALL;
  }
  std::memcpy(buf, text, static_cast<size_t>(length) + 1);
  return length;
}
