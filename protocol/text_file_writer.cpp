#include "protocol/text_file_writer.h"

#include <cerrno>
#include <cstdio>

#include "protocol/replacing_file.h"

std::string WithSystemLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n')
      out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

namespace {
int FailedStdio() {
  return errno != 0 ? -errno : -EIO;
}
} // namespace

int WriteWholeFile(const std::string &name, std::string_view bytes) {
  if (name == "-") {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
      return FailedStdio();
    return std::fflush(stdout) == 0 ? 0 : FailedStdio();
  }
  ReplacingFile file;
  if (file.Open(name) != 0)
    return 1;
  const int result = file.Write(bytes);
  if (result != 0)
    return result;
  return file.Commit();
}

int WriteTextFile(const std::string &name, std::string_view text) {
  return WriteWholeFile(name, WithSystemLineEnds(text));
}
