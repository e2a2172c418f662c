/*
 * Scrambles bytes with a chain of reversible transforms chosen by one key byte. SplitKey reads
 * five selections from the key, Encode applies them in order, and Decode undoes them in reverse.
 * ByteMap tabulates one direction for all 256 values once, so texts and files are transformed by
 * table lookup. Files stream through one fixed block into a ReplacingFile that is committed only
 * when every read and write succeeded. SetEncryptionKey and GetKeyRandomVal map between key bytes
 * and EncKeyTable's selectors.
 */
#include "protocol/file_scrambling.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "protocol/file_ui.h"
#include "protocol/replacing_file.h"
#include "protocol/run_settings.h"

namespace {

// Each file passes through one fixed block of this size; nothing is allocated per file. Large enough
// that a long event log costs few system calls.
constexpr std::size_t kScrambleBlockSize = 64 * 1024;

// The key byte's five selections.
struct KeySteps {
  bool invert;
  unsigned rotate; // whole byte, 0 to 7
  bool nibbleDifference;
  bool nibbleXor;
  unsigned lowRotate; // low nibble, 0 to 3
};

// Bit 7 inverts, bits 4 to 6 give the whole-byte rotation, bits 3 and 2 select the two nibble
// steps, and bits 0 to 1 give the low-nibble rotation: key 0x15 gives rotate 1, nibble xor and low
// rotate 1.
KeySteps SplitKey(uint8_t key) {
  return KeySteps{(key & 0x80) != 0, (key >> 4) & 7u, (key & 0x08) != 0, (key & 0x04) != 0, key & 3u};
}

// Worked with key 0x15 on 0x21: rotating left by 1 gives 0x42; low 2 xor high 4 gives 6; rotating
// the low nibble right by 1 gives 3, so the result is 0x43.
uint8_t Encode(const KeySteps &k, uint8_t b) {
  if (k.invert)
    b = static_cast<uint8_t>(~b);
  if (k.rotate != 0)
    b = static_cast<uint8_t>((b << k.rotate) | (b >> (8 - k.rotate)));
  unsigned high = b >> 4;
  unsigned low = b & 0x0F;
  // The difference uses the still-unchanged low nibble, and the xor then uses the new high nibble;
  // Decode depends on this order.
  if (k.nibbleDifference)
    high = (high - low) & 0x0F;
  if (k.nibbleXor)
    low ^= high;
  if (k.lowRotate != 0)
    low = ((low >> k.lowRotate) | (low << (4 - k.lowRotate))) & 0x0F;
  return static_cast<uint8_t>((high << 4) | low);
}

// Runs Encode's steps backwards, each replaced by its inverse: for 0x43 under key 0x15, the low 3
// rotates left to 6, xor with 4 gives 2, and 0x42 rotates right to 0x21.
uint8_t Decode(const KeySteps &k, uint8_t b) {
  unsigned high = b >> 4;
  unsigned low = b & 0x0F;
  if (k.lowRotate != 0)
    low = ((low << k.lowRotate) | (low >> (4 - k.lowRotate))) & 0x0F;
  if (k.nibbleXor)
    low ^= high;
  // The xor has already restored the original low nibble, so adding it back undoes the difference.
  if (k.nibbleDifference)
    high = (high + low) & 0x0F;
  b = static_cast<uint8_t>((high << 4) | low);
  if (k.rotate != 0)
    b = static_cast<uint8_t>((b >> k.rotate) | (b << (8 - k.rotate)));
  if (k.invert)
    b = static_cast<uint8_t>(~b);
  return b;
}

// The transform of every byte value, worked out once from the key's selections.
struct ByteMap {
  uint8_t to[256];
  ByteMap(bool encode, uint8_t key) {
    const KeySteps steps = SplitKey(key);
    for (unsigned v = 0; v < 256; ++v)
      to[v] = encode ? Encode(steps, static_cast<uint8_t>(v)) : Decode(steps, static_cast<uint8_t>(v));
  }
  void Apply(uint8_t *bytes, std::size_t size) const {
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = to[bytes[i]];
  }
};

std::string TransformBytes(bool encode, uint8_t key, std::string bytes) {
  // The string is taken by value, transformed in place and returned.
  ByteMap(encode, key).Apply(reinterpret_cast<uint8_t *>(bytes.data()), bytes.size());
  return bytes;
}

int TransformFile(bool encode, uint8_t key, const std::string &target, const std::string &source) {
  const ByteMap map(encode, key);

  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0)
    return -errno; // no message: the caller's load of the target reports it
  ReplacingFile out;
  int result = out.Open(target);
  // A failed target open closes the source and returns without a message.
  if (result != 0) {
    ::close(in);
    return result;
  }
  uint8_t block[kScrambleBlockSize];
  for (;;) {
    // A read interrupted by a signal is retried; any other read error ends the loop with its
    // negative errno.
    const ssize_t got = ::read(in, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      result = -errno;
      break;
    }
    if (got == 0)
      break;
    map.Apply(block, static_cast<std::size_t>(got));
    result = out.Write(block, static_cast<std::size_t>(got));
    if (result != 0)
      break;
  }
  ::close(in);
  // Commit runs only after every block was written; after any failure the replacement is discarded
  // and a notice is shown.
  if (result == 0)
    result = out.Commit();
  if (result != 0) {
    out.Discard();
    ShowFileMessage(FileMessage::kNotice, encode ? "An error has been occurred while encoding file."
                                                 : "An error has been occurred while decoding file.");
  }
  return result;
}

} // namespace

uint8_t EncodeByte(uint8_t key, uint8_t plain) {
  return Encode(SplitKey(key), plain);
}
uint8_t DecodeByte(uint8_t key, uint8_t scrambled) {
  return Decode(SplitKey(key), scrambled);
}

std::string EncodeBytes(uint8_t key, std::string bytes) {
  return TransformBytes(true, key, std::move(bytes));
}
std::string DecodeBytes(uint8_t key, std::string bytes) {
  return TransformBytes(false, key, std::move(bytes));
}

int EncodeFile(uint8_t key, const std::string &target, const std::string &source) {
  return TransformFile(true, key, target, source);
}

int DecodeFile(uint8_t key, const std::string &target, const std::string &source) {
  return TransformFile(false, key, target, source);
}

void SetEncryptionKey(uint32_t selector) {
  uint8_t key = 0;
  for (const auto &entry : EncKeyTable) {
    if (entry.selector == selector) {
      key = static_cast<uint8_t>(entry.key);
      break;
    }
  }
  Settings().ubEncKeyG.store(key);
}

uint32_t GetKeyRandomVal(uint8_t key) {
  for (const auto &entry : EncKeyTable) {
    if (entry.key == key)
      return entry.selector;
  }
  return 0;
}
