#include "logconv/core/plain_source.h"

#include <algorithm>

namespace sk::logconv {

long MemorySource::Read(char *buffer, std::size_t capacity) {
  const std::size_t want = std::min({capacity, piece_, bytes_.size() - at_});
  std::copy_n(bytes_.data() + at_, want, buffer);
  at_ += want;
  return static_cast<long>(want);
}

} // namespace sk::logconv
