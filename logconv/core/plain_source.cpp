/*
 * Hands out a string_view's bytes in pieces no larger than the caller's buffer or the set piece
 * size.
 */
#include "logconv/core/plain_source.h"

#include <algorithm>

namespace sk::logconv {

long MemorySource::Read(char *buffer, std::size_t capacity) {
  const std::size_t want = std::min({capacity, mPiece, mBytes.size() - mAt});
  std::copy_n(mBytes.data() + mAt, want, buffer);
  mAt += want;
  return static_cast<long>(want);
}

} // namespace sk::logconv
