#include "protocol/text_file_writer.h"

#include <cerrno>
#include <cstdio>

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

int TextFileWriter::Open(const std::string &name) {
  toStdout_ = name == "-";
  if (toStdout_)
    return 0;
  return file_.Open(name);
}

int TextFileWriter::Write(std::string_view text) {
  const std::string bytes = WithSystemLineEnds(text);
  if (!toStdout_)
    return file_.Write(bytes);
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
    return errno != 0 ? -errno : -EIO;
  return 0;
}

int TextFileWriter::Close() {
  if (!toStdout_)
    return file_.Commit();
  return std::fflush(stdout) == 0 ? 0 : (errno != 0 ? -errno : -EIO);
}

int WriteTextFile(const std::string &name, std::string_view bytes) {
  TextFileWriter writer;
  if (writer.Open(name) != 0)
    return 1;
  int result = writer.Write(bytes);
  if (result == 0)
    result = writer.Close();
  if (result != 0)
    writer.Discard();
  return result;
}
