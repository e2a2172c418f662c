#pragma once
// The plain (descrambled) bytes of a log handed out in pieces, so that a log is read in bounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sk::logconv {

class PlainSource {
public:
  virtual ~PlainSource() = default;
  // Up to `capacity` bytes; 0 at the end, -1 on a read error.
  [[nodiscard]] virtual long Read(char *buffer, std::size_t capacity) = 0;
  // Back to the first byte, for the second pass.
  [[nodiscard]] virtual bool Rewind() = 0;
};

// The plain bytes of a log at any offset, read from any thread.
class PlainBytes {
public:
  virtual ~PlainBytes() = default;
  virtual std::uint64_t Size() const = 0;
  // Up to `capacity` bytes from `offset`; 0 at the end, -1 on a read error.
  [[nodiscard]] virtual long ReadAt(char *buffer, std::size_t capacity, std::uint64_t offset) const = 0;
};

// Bytes in memory handed out in pieces of at most `piece` bytes.
class MemorySource final : public PlainSource {
public:
  MemorySource(std::string_view bytes, std::size_t piece) : mBytes(bytes), mPiece(piece) {}
  [[nodiscard]] long Read(char *buffer, std::size_t capacity) override;
  [[nodiscard]] bool Rewind() override {
    mAt = 0;
    return true;
  }

private:
  std::string_view mBytes;
  std::size_t mPiece;
  std::size_t mAt = 0;
};

} // namespace sk::logconv
