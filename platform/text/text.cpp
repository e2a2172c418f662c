/*
 * Trims ASCII blanks and compares strings without regard to ASCII case, using a local lower-case
 * mapping that ignores the locale.
 */
#include "platform/text/text.h"

#include <algorithm>

namespace sk::text {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  // first found a non-blank, so find_last_not_of cannot be npos here; for "  ab " this is
  // substr(2, 3 - 2 + 1).
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

} // namespace sk::text
