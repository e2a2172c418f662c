/*
 * Writes the command-line texts to standard output or error, as UTF-8 while
 * SetBatchOutputUtf8(true) holds; BatchProgress writes nothing while isQuiet() is nonzero.
 */
#include "shell/core/batch_output.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/xml/xml_document.h"
#include "state/main_state.h"

namespace {
std::atomic<bool> gUtf8{false};

void WriteTo(std::FILE *stream, std::string_view latin1) {
  const std::string text = gUtf8 ? sk::xml::Latin1ToUtf8(latin1) : std::string(latin1);
  std::fwrite(text.data(), 1, text.size(), stream);
  // Flushed after every text, so each one shows at once.
  std::fflush(stream);
}
} // namespace

void BatchProgress(std::string_view text) {
  if (isQuiet() == 0) {
    WriteTo(stdout, text);
  }
}

void BatchError(std::string_view text) {
  WriteTo(stderr, text);
}

void BatchData(std::string_view text) {
  WriteTo(stdout, text);
}

void SetBatchOutputUtf8(bool utf8) {
  gUtf8 = utf8;
}
