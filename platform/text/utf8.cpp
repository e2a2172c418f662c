/*
 * Reads bytes as UTF-8 where they form valid sequences, and as Latin-1 everywhere else.
 * Utf8SequenceAt recognises one strict UTF-8 sequence. CharacterAt, AppendAsUtf8 and
 * CharacterCount build on it and fall back to taking any other byte as one Latin-1 character.
 * AppendUtf8 writes a code point as UTF-8, so AsUtf8 turns any bytes into valid UTF-8 while
 * copying valid sequences unchanged.
 */
#include "platform/text/utf8.h"

namespace sk::text {

std::size_t Utf8SequenceAt(std::string_view text, char32_t &character) {
  if (text.empty()) {
    return 0;
  }
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    character = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms; leads above
  // 0xF4 would exceed U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1FU;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0FU;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07U;
    least = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is not valid, so callers then read its lead byte
  // on its own.
  if (text.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0U) != 0x80U) {
      return 0;
    }
    value = (value << 6) | (next & 0x3FU);
  }
  // least rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. Surrogates D800 to
  // DFFF are not characters in UTF-8.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  character = value;
  return length;
}

std::size_t CharacterAt(std::string_view bytes, std::size_t at, char32_t &character) {
  const std::size_t length = Utf8SequenceAt(bytes.substr(at), character);
  if (length != 0) {
    return length;
  }
  // The byte becomes the code point of the same value, so a lone 0xE9 reads as U+00E9.
  character = static_cast<unsigned char>(bytes[at]);
  return 1;
}

void AppendUtf8(std::string &out, char32_t character) {
  if (character < 0x80) {
    out += static_cast<char>(character);
  } else if (character < 0x800) {
    out += static_cast<char>(0xC0 | (character >> 6));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    out += static_cast<char>(0xE0 | (character >> 12));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (character >> 18));
    out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  }
}

void AppendAsUtf8(std::string &out, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t character = 0;
    const std::size_t length = Utf8SequenceAt(bytes.substr(at), character);
    if (length != 0) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      // An invalid byte is re-encoded as its Latin-1 character, so a lone 0xE9 becomes C3 A9 and
      // the output stays valid UTF-8.
      AppendUtf8(out, static_cast<unsigned char>(bytes[at]));
      ++at;
    }
  }
}

std::string AsUtf8(std::string_view bytes) {
  std::string out;
  // Reserving the input size is only a lower bound, since each byte recoded from Latin-1 takes two
  // bytes.
  out.reserve(bytes.size());
  AppendAsUtf8(out, bytes);
  return out;
}

std::size_t CharacterCount(std::string_view bytes) {
  std::size_t count = 0;
  char32_t character = 0;
  // CharacterAt advances by at least one each time, so the loop ends even on invalid bytes.
  for (std::size_t at = 0; at < bytes.size(); at += CharacterAt(bytes, at, character)) {
    ++count;
  }
  return count;
}

} // namespace sk::text
