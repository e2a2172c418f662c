#pragma once
// Reading a file that the program names itself or finds in a folder (start-up files, settings, test
// sets, parameter files): only a regular file is read, and nothing on the way blocks. A FIFO, a device
// or a folder of that name is refused at once with a clear reason, as is a file above the size bound.
#include <cstddef>
#include <string>

namespace sk::files {

// Far above any file the program reads; a bound keeps a hostile file from taking all memory.
inline constexpr std::size_t kDefaultReadLimit = std::size_t{256} << 20;

// Results besides 0 and the negative system error numbers.
inline constexpr int kNotRegularFile = -100000;
inline constexpr int kFileTooLarge = -100001;

// The whole file into bytes; 0, kNotRegularFile, kFileTooLarge or the negative system error number.
[[nodiscard]] int ReadRegularFile(const std::string &path, std::string &bytes,
                                  std::size_t limit = kDefaultReadLimit);

// The reason of a result of ReadRegularFile, for messages: "not a regular file", strerror and so on.
std::string ReadErrorText(int result);

} // namespace sk::files
