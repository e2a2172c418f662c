#pragma once
// A workbook's zip file written as it goes: its worksheet member first, deflated while the rows are
// written, with room before the rows for the sheet's settings that are known only at the end; then
// the other members, taken whole from a small package, and the central directory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace sk::workbook {

// The uncompressed bytes of member `name` of the zip in `package`; none when it has none this reads.
std::optional<std::string> UnzippedMember(std::string_view package, std::string_view name);

class ZipOutput {
public:
  // Room before the rows for the settings: a stored block of this many bytes.
  static constexpr std::size_t kSettingsRoom = 4096;

  explicit ZipOutput(int fd) : mFd(fd) {}
  ~ZipOutput();
  ZipOutput(const ZipOutput &) = delete;
  ZipOutput &operator=(const ZipOutput &) = delete;

  // Each returns 0, or the system's error number; after a failure every call returns it again.
  // Starts the streamed member `name` at the file's start.
  [[nodiscard]] int BeginStreamed(std::string_view name);
  // Deflates `data` as the next bytes of the streamed member, after its settings.
  [[nodiscard]] int Stream(std::string_view data);
  // Ends the streamed member with `tail`; `settings` (at most kSettingsRoom - 5 bytes, padded with
  // blanks, which XML allows between elements) goes before the rows.
  [[nodiscard]] int EndStreamed(std::string_view settings, std::string_view tail);
  // Copies every member but `skipped` of the zip in `package` as it is, already compressed.
  [[nodiscard]] int CopyMembers(std::string_view package, std::string_view skipped);
  // The central directory; the file is then complete.
  [[nodiscard]] int Finish();

  // A failure that is no fault of the system: the settings do not fit, a member is too large, the
  // package is no zip this layer reads.
  static constexpr int kRefused = -1;

private:
  struct Member {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
    std::uint16_t method = 8;
    std::uint32_t offset = 0;
  };
  // Its failure sticks like every other: callers may go on and return it at the member's end.
  int Put(const void *data, std::size_t size);
  [[nodiscard]] int Flush();
  [[nodiscard]] int Deflate(std::string_view data, int flush);
  int Fail(int error);

  int mFd;
  int mFailure = 0;
  std::vector<char> mBuffer;  // written out when full
  std::uint64_t mWritten = 0; // bytes given to Put so far: the file's size once flushed
  std::vector<Member> mMembers;
  z_stream mStream{};
  bool mDeflating = false;
  std::uint64_t mStreamedIn = 0;  // rows and tail, uncompressed
  std::uint64_t mStreamedOut = 0; // rows and tail, compressed
  std::uint32_t mStreamedCrc = 0;
};

} // namespace sk::workbook
