#pragma once
// A file that is never seen half-written: the bytes go to a temporary file in the target's folder,
// which replaces the target only when Commit succeeds. Until then, and after any failure, the old
// target stays as it was and the temporary file is removed. A target that exists and is not a regular
// file (a terminal, a device, a pipe) is written in place, since it cannot be replaced.
#include <cstddef>
#include <string>
#include <string_view>

class ReplacingFile {
public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile &) = delete;
  ReplacingFile &operator=(const ReplacingFile &) = delete;
  ~ReplacingFile();

  // 0, or the negative system error number of the failing step.
  [[nodiscard]] int Open(const std::string &target);
  [[nodiscard]] int Write(const void *data, std::size_t size);
  [[nodiscard]] int Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Flushes, closes and puts the file in place of the target.
  [[nodiscard]] int Commit();
  // Drops what was written; the target keeps its old contents.
  void Discard();

  bool IsOpen() const { return mFd >= 0; }

private:
  int mFd = -1;
  std::string mTarget;
  std::string mTemporary; // empty when writing in place
};

// Reads a whole regular file in one go, never blocking on a FIFO or device; 0, or the result of
// sk::files::ReadRegularFile (ReadErrorText gives its reason).
[[nodiscard]] int ReadWholeFile(const std::string &path, std::string &bytes);
