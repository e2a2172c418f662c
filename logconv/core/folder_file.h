#pragma once
// Files that data names (index lines, a log's parameter file) are opened only as regular files inside
// their folder: no link is followed out of it, a FIFO or device never blocks or streams without end,
// and the size is bounded. Whatever is refused says why.
#include <cstdint>
#include <string>

namespace sk::logconv {

enum class FileProblem {
  None,
  Missing,    // not there, or not readable
  NotRegular, // a FIFO, a device, a folder, a socket
  Outside,    // a link that leads out of the folder
  TooLarge,   // larger than the caller's bound
};

inline constexpr std::uint64_t kMaxLogBytes = 512ULL << 20;
inline constexpr std::uint64_t kMaxParameterFileBytes = 64ULL << 20;
inline constexpr std::uint64_t kMaxIndexFileBytes = 16ULL << 20;

// An open regular file; closed with the object.
class FolderFile {
public:
  FolderFile() = default;
  FolderFile(const FolderFile &) = delete;
  FolderFile &operator=(const FolderFile &) = delete;
  FolderFile(FolderFile &&other) noexcept;
  FolderFile &operator=(FolderFile &&other) noexcept;
  ~FolderFile();

  // Opens `name` (a plain file name) in the folder `folder` below `top` (components joined by '/';
  // empty for `top` itself); neither the folder nor the file may be reached through a link that leads
  // out of `top` or the folder.
  [[nodiscard]] FileProblem Open(const std::string &top, const std::string &folder, const std::string &name,
                                 std::uint64_t maxBytes);
  std::uint64_t Size() const { return mSize; }
  // Up to `capacity` bytes at the current position; 0 at the end, -1 on a read error.
  [[nodiscard]] long Read(char *buffer, std::size_t capacity);
  // Up to `capacity` bytes at `offset`, within the size seen at the open; the position stays.
  [[nodiscard]] long ReadAt(char *buffer, std::size_t capacity, std::uint64_t offset);
  // Back to the start, for a second pass over the same file.
  [[nodiscard]] bool Rewind();

private:
  void Close();
  int mFd = -1;
  std::uint64_t mSize = 0;
  std::uint64_t mRead = 0;
};

// The whole file as above; `bytes` holds it when the result is None.
[[nodiscard]] FileProblem ReadFolderFile(const std::string &top, const std::string &folder,
                                         const std::string &name, std::uint64_t maxBytes, std::string &bytes);

} // namespace sk::logconv
