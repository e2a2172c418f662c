/*
 * Writes a zip file in one pass to a file descriptor and reads single members back out of a zip
 * held in memory. The streamed member comes first: its local header, with zero crc and sizes, and
 * a fixed room for settings are put out at once, the rows are deflated after them, and EndStreamed
 * then overwrites header and room in place with pwrite. After that come members copied whole from
 * another zip, then the central directory and end record from Finish. Every byte passes through
 * Put into a buffer that is flushed in about 8 KiB pieces, and mWritten, counted as bytes are put,
 * gives each member's offset. The first error sticks and every later call returns it, so the calls
 * run in order BeginStreamed, Stream, EndStreamed, CopyMembers, Finish.
 */
#include "platform/workbook/zip_output.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace sk::workbook {
namespace {

// Put hands the buffer to Flush once it holds at least this many bytes, so writes go out about 8
// KiB at a time rather than one per row.
constexpr std::size_t kBufferBytes = 8 * 1024;
// A small window and state: several workbooks are written at once, and rows, which repeat the row
// before them, compress as well that way (a little better, and faster) as with the defaults.
constexpr int kWindowBits = 12;
constexpr int kMemoryLevel = 5;
// Written low byte first by Put32, as every zip field is.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
// Version 2.0, enough for deflate; it is used both as the version made by and the version needed.
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kDate1980 = 0x21; // 1980-01-01, 00:00: as the workbook library dates members

// Zip fields are little-endian: 0x1234 goes out as 0x34, then 0x12.
void Put16(std::string &out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}
void Put32(std::string &out, std::uint32_t value) {
  Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(out, static_cast<std::uint16_t>(value >> 16));
}
// Get16 and Get32 read little-endian fields and check no bounds, so every caller checks that the
// bytes are there first.
std::uint16_t Get16(std::string_view in, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) |
                                    static_cast<unsigned char>(in[at + 1]) << 8);
}
std::uint32_t Get32(std::string_view in, std::size_t at) {
  return Get16(in, at) | static_cast<std::uint32_t>(Get16(in, at + 2)) << 16;
}

// The 30 fixed bytes of a local header, then the name. Flags 0 means no data descriptor follows
// the data, so crc and both sizes must be right in this header, which is why the streamed member's
// header is rewritten at the end.
std::string LocalHeader(std::string_view name, std::uint16_t method, std::uint32_t crc,
                        std::uint32_t compressed, std::uint32_t size) {
  std::string header;
  Put32(header, kLocalSignature);
  Put16(header, kVersion);
  Put16(header, 0); // flags
  Put16(header, method);
  Put16(header, 0); // time
  Put16(header, kDate1980);
  Put32(header, crc);
  Put32(header, compressed);
  Put32(header, size);
  Put16(header, static_cast<std::uint16_t>(name.size()));
  Put16(header, 0); // extra field
  header += name;
  return header;
}

// pwrite writes at an absolute offset without moving the descriptor's position, so Flush's later
// write calls still append at the end; a short write counts as a failure, with EIO when errno
// gives nothing.
int WriteAt(int fd, const std::string &bytes, std::uint64_t offset) {
  if (pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
      static_cast<ssize_t>(bytes.size())) {
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

// The central directory's entries of a zip: where each starts and how many there are.
bool FindDirectory(std::string_view package, std::size_t &first, std::uint16_t &count) {
  // The end record is at least 22 bytes. Its signature is searched from the back, so the record is
  // still found when a comment follows it; the total entry count is at +10 and the directory's
  // offset at +16.
  const std::size_t end = package.size() < 22 ? std::string_view::npos : package.rfind("PK\x05\x06");
  if (end == std::string_view::npos || end + 22 > package.size()) {
    return false;
  }
  count = Get16(package, end + 10);
  first = Get32(package, end + 16);
  return true;
}

} // namespace

// Walks the central directory one entry at a time: 46 fixed bytes plus name, extra field and
// comment. The data offset comes from the local header, whose name and extra lengths may differ
// from the central entry's.
std::optional<std::string> UnzippedMember(std::string_view package, std::string_view name) {
  std::size_t entry = 0;
  std::uint16_t count = 0;
  if (!FindDirectory(package, entry, count)) {
    return std::nullopt;
  }
  for (std::uint16_t i = 0; i < count && entry + 46 <= package.size(); ++i) {
    const std::uint16_t nameLength = Get16(package, entry + 28);
    if (Get32(package, entry) != kCentralSignature || entry + 46 + nameLength > package.size()) {
      return std::nullopt;
    }
    const std::string_view entryName = package.substr(entry + 46, nameLength);
    const std::uint16_t method = Get16(package, entry + 10);
    const std::uint32_t compressed = Get32(package, entry + 20);
    const std::uint32_t size = Get32(package, entry + 24);
    const std::size_t local = Get32(package, entry + 42);
    // Advances before the name test, so a non-matching entry still moves on to the next.
    entry += 46 + nameLength + Get16(package, entry + 30) + Get16(package, entry + 32);
    if (entryName != name) {
      continue;
    }
    if (local + 30 > package.size()) {
      return std::nullopt;
    }
    // 30 fixed bytes of the local header, then its own name and extra field, then the data.
    const std::size_t data = local + 30 + Get16(package, local + 26) + Get16(package, local + 28);
    if (data + compressed > package.size()) {
      return std::nullopt;
    }
    if (method == 0) {
      return std::string(package.substr(data, compressed));
    }
    // Method 8 is raw deflate, so negative window bits mean no zlib header or trailer. A single
    // inflate call with Z_FINISH must produce exactly the size the directory declares, or the
    // member is refused; any other method is refused as well.
    std::string out(size, '\0');
    z_stream stream{};
    if (method != 8 || inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
      return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(package.data() + data));
    stream.avail_in = compressed;
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = size;
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (result != Z_STREAM_END || stream.total_out != size) {
      return std::nullopt;
    }
    return out;
  }
  return std::nullopt;
}

// Releases the deflate state when EndStreamed was never reached, or failed before it ended the
// stream.
ZipOutput::~ZipOutput() {
  if (mDeflating) {
    deflateEnd(&mStream);
  }
}

// Only the first error is kept and every later call returns it, so a caller may check once at a
// member's end.
int ZipOutput::Fail(int error) {
  if (mFailure == 0) {
    mFailure = error;
  }
  return mFailure;
}

// mWritten grows even before the bytes reach the file, and member offsets and the directory offset
// are taken from it.
int ZipOutput::Put(const void *data, std::size_t size) {
  if (mFailure != 0) {
    return mFailure;
  }
  const auto *bytes = static_cast<const char *>(data);
  mBuffer.insert(mBuffer.end(), bytes, bytes + size);
  mWritten += size;
  return mBuffer.size() >= kBufferBytes ? Flush() : 0;
}

// Retries on EINTR and carries on after partial writes; a write of zero bytes counts as EIO, so
// the loop cannot go round forever.
int ZipOutput::Flush() {
  std::size_t done = 0;
  while (done < mBuffer.size() && mFailure == 0) {
    const ssize_t wrote = write(mFd, mBuffer.data() + done, mBuffer.size() - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return Fail(wrote < 0 && errno != 0 ? errno : EIO);
    }
    done += static_cast<std::size_t>(wrote);
  }
  mBuffer.clear();
  return mFailure;
}

// The header goes out with zero crc and sizes, followed by kSettingsRoom zero bytes, and
// EndStreamed overwrites both at offset 0. So this must be the first call on an empty file, and
// the member is the first entry of mMembers, which EndStreamed finds with front().
int ZipOutput::BeginStreamed(std::string_view name) {
  mBuffer.reserve(2 * kBufferBytes);
  // Patched at the end, when sizes and checksum are known; the settings' room after it likewise.
  const std::string header = LocalHeader(name, 8, 0, 0, 0);
  Put(header.data(), header.size());
  const std::string room(kSettingsRoom, '\0');
  Put(room.data(), room.size());
  mMembers.push_back(Member{std::string(name), 0, 0, 0, 8, 0});
  // Negative window bits give raw deflate, the form zip method 8 stores.
  if (deflateInit2(&mStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -kWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return Fail(ENOMEM);
  }
  mDeflating = true;
  mStreamedCrc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  return mFailure;
}

// Output comes in 4096-byte chunks, each handed to Put. The crc and the input count cover only the
// rows and tail, not the settings, which EndStreamed adds in.
int ZipOutput::Deflate(std::string_view data, int flush) {
  if (mFailure != 0) {
    return mFailure;
  }
  mStreamedCrc = static_cast<std::uint32_t>(
      crc32(mStreamedCrc, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
  mStreamedIn += data.size();
  mStream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  mStream.avail_in = static_cast<uInt>(data.size());
  unsigned char out[4096];
  int result = Z_OK;
  do {
    mStream.next_out = out;
    mStream.avail_out = sizeof out;
    result = deflate(&mStream, flush);
    if (result == Z_STREAM_ERROR) {
      return Fail(kRefused);
    }
    const std::size_t made = sizeof out - mStream.avail_out;
    mStreamedOut += made;
    if (Put(out, made) != 0) {
      return mFailure;
    }
  } while (mStream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  return mFailure;
}

int ZipOutput::Stream(std::string_view data) {
  return Deflate(data, Z_NO_FLUSH);
}

// With 100 bytes of settings, the block is 1 header byte, LEN 4091 and its complement, the 100
// bytes and 3991 blanks: 4096 bytes, exactly the room. Header byte 0 marks a stored block that is
// not final, so an inflater reads the settings first and then goes on into the deflater's output
// written after the room.
int ZipOutput::EndStreamed(std::string_view settings, std::string_view tail) {
  constexpr std::size_t kRoomText = kSettingsRoom - 5; // after the stored block's own five bytes
  if (settings.size() > kRoomText) {
    return Fail(kRefused);
  }
  // Flushing first puts every byte in the file before the pwrite patches land inside it.
  if (Deflate(tail, Z_FINISH) != 0 || Flush() != 0) {
    return mFailure;
  }
  deflateEnd(&mStream);
  mDeflating = false;
  std::string block;
  block += '\0'; // a stored block that is not the last
  Put16(block, static_cast<std::uint16_t>(kRoomText));
  Put16(block, static_cast<std::uint16_t>(~kRoomText & 0xFFFF));
  const std::size_t textAt = block.size();
  block += settings;
  block.append(kRoomText - settings.size(), ' ');
  // The uncompressed size counts the 4091 text bytes; the compressed size counts the whole
  // 4096-byte block.
  const std::uint64_t size = kRoomText + mStreamedIn;
  const std::uint64_t compressed = kSettingsRoom + mStreamedOut;
  if (size > std::numeric_limits<std::uint32_t>::max() ||
      mWritten > std::numeric_limits<std::uint32_t>::max()) {
    return Fail(kRefused); // no room for it in a zip without its large-file extension
  }
  // crc32_combine gives the crc of the settings text followed by the rows, without reading the
  // rows again.
  const auto settingsCrc = crc32(0, reinterpret_cast<const Bytef *>(block.data() + textAt), kRoomText);
  Member &member = mMembers.front();
  member.crc =
      static_cast<std::uint32_t>(crc32_combine(settingsCrc, mStreamedCrc, static_cast<z_off_t>(mStreamedIn)));
  member.compressedSize = static_cast<std::uint32_t>(compressed);
  member.size = static_cast<std::uint32_t>(size);
  // The name is the same, so the header is the same length and the block lands right after it,
  // where the room was.
  const std::string header = LocalHeader(member.name, 8, member.crc, member.compressedSize, member.size);
  if (const int failed = WriteAt(mFd, header, 0); failed != 0) {
    return Fail(failed);
  }
  if (const int failed = WriteAt(mFd, block, header.size()); failed != 0) {
    return Fail(failed);
  }
  return 0;
}

// Each kept member gets a new local header without an extra field, and its compressed bytes are
// copied unchanged; method, crc and sizes come from its central entry.
int ZipOutput::CopyMembers(std::string_view package, std::string_view skipped) {
  if (mFailure != 0) {
    return mFailure;
  }
  std::size_t entry = 0;
  std::uint16_t count = 0;
  if (!FindDirectory(package, entry, count)) {
    return Fail(kRefused);
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    if (entry + 46 > package.size() || Get32(package, entry) != kCentralSignature) {
      return Fail(kRefused);
    }
    Member member;
    member.method = Get16(package, entry + 10);
    member.crc = Get32(package, entry + 16);
    member.compressedSize = Get32(package, entry + 20);
    member.size = Get32(package, entry + 24);
    const std::uint16_t nameLength = Get16(package, entry + 28);
    const std::size_t local = Get32(package, entry + 42);
    if (entry + 46 + nameLength > package.size() || local + 30 > package.size()) {
      return Fail(kRefused);
    }
    member.name.assign(package.substr(entry + 46, nameLength));
    entry += 46 + nameLength + Get16(package, entry + 30) + Get16(package, entry + 32);
    const std::size_t data = local + 30 + Get16(package, local + 26) + Get16(package, local + 28);
    // The skipped member is passed over only after entry has moved on.
    if (member.name == skipped) {
      continue;
    }
    if (data + member.compressedSize > package.size()) {
      return Fail(kRefused);
    }
    member.offset = static_cast<std::uint32_t>(mWritten);
    const std::string header =
        LocalHeader(member.name, member.method, member.crc, member.compressedSize, member.size);
    Put(header.data(), header.size());
    Put(package.data() + data, member.compressedSize);
    mMembers.push_back(std::move(member));
  }
  return mFailure;
}

// One central entry per member in the order written, then the 22-byte end record: zero disk
// numbers, the count twice (this disk, and in all), the directory's size and offset, and no
// comment.
int ZipOutput::Finish() {
  if (mFailure != 0) {
    return mFailure;
  }
  const std::uint64_t directory = mWritten;
  std::string entries;
  for (const Member &member : mMembers) {
    Put32(entries, kCentralSignature);
    Put16(entries, kVersion); // made by
    Put16(entries, kVersion); // needed
    Put16(entries, 0);        // flags
    Put16(entries, member.method);
    Put16(entries, 0);
    Put16(entries, kDate1980);
    Put32(entries, member.crc);
    Put32(entries, member.compressedSize);
    Put32(entries, member.size);
    Put16(entries, static_cast<std::uint16_t>(member.name.size()));
    Put16(entries, 0); // extra field
    Put16(entries, 0); // comment
    Put16(entries, 0); // disk
    Put16(entries, 0); // internal attributes
    Put32(entries, 0); // external attributes
    Put32(entries, member.offset);
    entries += member.name;
  }
  const std::size_t directorySize = entries.size();
  Put32(entries, kEndSignature);
  Put16(entries, 0);
  Put16(entries, 0);
  Put16(entries, static_cast<std::uint16_t>(mMembers.size()));
  Put16(entries, static_cast<std::uint16_t>(mMembers.size()));
  Put32(entries, static_cast<std::uint32_t>(directorySize));
  Put32(entries, static_cast<std::uint32_t>(directory));
  Put16(entries, 0);
  // Refused when the end of the file would pass the 32-bit limit that the directory offset and
  // sizes have.
  if (directory + entries.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Fail(kRefused);
  }
  Put(entries.data(), entries.size());
  return Flush();
}

} // namespace sk::workbook
