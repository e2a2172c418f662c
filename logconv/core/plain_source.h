#pragma once
// The plain (descrambled) bytes of a log handed out in pieces, so that a log is read in bounded memory.
#include <cstddef>
#include <string_view>

namespace sk::logconv {

class PlainSource {
public:
  virtual ~PlainSource() = default;
  // Up to `capacity` bytes; 0 at the end, -1 on a read error.
  virtual long Read(char *buffer, std::size_t capacity) = 0;
  // Back to the first byte, for the second pass.
  virtual bool Rewind() = 0;
};

// Bytes in memory handed out in pieces of at most `piece` bytes.
class MemorySource final : public PlainSource {
public:
  MemorySource(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  long Read(char *buffer, std::size_t capacity) override;
  bool Rewind() override {
    at_ = 0;
    return true;
  }

private:
  std::string_view bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

} // namespace sk::logconv
