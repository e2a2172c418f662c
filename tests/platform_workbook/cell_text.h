#pragma once
// What a spreadsheet program shows for the text of a cell as the file holds it: each _xHHHH_ is the
// UTF-16 unit of that number (two may make one character beyond the basic plane).
#include <string>

#include "platform/text/utf8.h"

namespace sk::test {

inline std::string ShownCellText(const std::string &text) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string out;
  char32_t high = 0; // a pending first half of a pair
  for (std::size_t at = 0; at < text.size();) {
    int unit = -1;
    if (text.size() - at >= 7 && text[at] == '_' && text[at + 1] == 'x' && text[at + 6] == '_') {
      unit = 0;
      for (std::size_t i = at + 2; i < at + 6 && unit >= 0; ++i) {
        const int digit = hex(text[i]);
        unit = digit < 0 ? -1 : unit * 16 + digit;
      }
    }
    if (unit < 0) {
      out += text[at++];
      continue;
    }
    at += 7;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high = static_cast<char32_t>(unit);
      continue;
    }
    char32_t character = static_cast<char32_t>(unit);
    if (high != 0 && unit >= 0xDC00 && unit <= 0xDFFF) {
      character = 0x10000 + ((high - 0xD800) << 10) + (static_cast<char32_t>(unit) - 0xDC00);
    }
    high = 0;
    sk::text::AppendUtf8(out, character);
  }
  return out;
}

} // namespace sk::test
