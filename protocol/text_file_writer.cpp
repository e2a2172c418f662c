/*
 * Writes a complete text or byte string to a file or to standard output, and keeps a per-thread
 * message about the last failure. WriteWholeFile clears the message, WriteOrFail does the writing
 * through ReplacingFile's Open, Write and Commit, and Failed turns a negative errno into "name:
 * reason".
 */
#include "protocol/text_file_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "protocol/replacing_file.h"

std::string WithSystemLineEnds(std::string_view text) {
  std::string out;
  // Every "\n" gets a CR without looking at the byte before it, so an existing "\r\n" becomes
  // "\r\r\n".
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n')
      out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

namespace {
thread_local std::string gLastFailure;

int FailedStdio() {
  // errno is 0 when stdio set none; -EIO then stands in, so a failed stdio call never returns 0.
  return errno != 0 ? -errno : -EIO;
}

// Notes why the write of the named file failed (a negative errno) and passes the code on.
int Failed(const std::string &name, int systemError, int code) {
  gLastFailure = (name == "-" ? std::string("standard output") : name) + ": " + std::strerror(-systemError);
  return code;
}

int WriteOrFail(const std::string &name, std::string_view bytes) {
  if (name == "-") {
    // Cleared first so that a stale errno from earlier is not reported for this write.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
      return FailedStdio();
    return std::fflush(stdout) == 0 ? 0 : FailedStdio();
  }
  ReplacingFile file;
  if (const int opened = file.Open(name); opened != 0)
    return Failed(name, opened, 1);
  const int result = file.Write(bytes);
  if (result != 0)
    return result;
  return file.Commit();
}
} // namespace

int WriteWholeFile(const std::string &name, std::string_view bytes) {
  gLastFailure.clear();
  const int result = WriteOrFail(name, bytes);
  // Only negative results get a message here; a 1 from Open already has its own.
  return result < 0 ? Failed(name, result, result) : result;
}

std::string LastWriteFailureText() {
  return gLastFailure;
}

int WriteTextFile(const std::string &name, std::string_view text) {
  return WriteWholeFile(name, WithSystemLineEnds(text));
}

std::string WriteFailureLine() {
  return gLastFailure.empty() ? std::string() : " " + gLastFailure + "\n";
}

void ForgetWriteFailure() {
  gLastFailure.clear();
}
