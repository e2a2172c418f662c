#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(AsUtf8, KeepsValidSequencesAndTakesOtherBytesAsLatin1) {
  struct Case {
    std::string_view bytes;
    std::string_view utf8;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},         // euro sign kept whole
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // beyond the basic plane
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"caf\xE9", "caf\xC3\xA9"}, // a Latin-1 byte
      {"\xC3\xA9", "\xC3\xA9"},   // the same letter in UTF-8
      {"\xC3", "\xC3\x83"},       // a cut sequence: its byte
      {"\xE2\x82", "\xC3\xA2\xC2\x82"},
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                         // overlong form
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},             // a surrogate
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"}, // past U+10FFFF
      {"a\0b"sv, "a\0b"sv},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sk::text::AsUtf8(c.bytes), c.utf8) << c.bytes;
    // Converting again changes nothing: a text already converted reads the same.
    EXPECT_EQ(sk::text::AsUtf8(c.utf8), c.utf8) << c.bytes;
  }
}

TEST(AsUtf8, CountsCharactersAsTheyAreRead) {
  EXPECT_EQ(sk::text::CharacterCount(""), 0U);
  EXPECT_EQ(sk::text::CharacterCount("\xE2\x82\xAC x"), 3U);
  EXPECT_EQ(sk::text::CharacterCount("caf\xE9"), 4U);
  EXPECT_EQ(sk::text::CharacterCount("\xF0\x9F\x98\x80\xFF"), 2U);
}

TEST(AsUtf8, WritesEveryCharacter) {
  for (const char32_t c :
       {U'\x01', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
    std::string out;
    sk::text::AppendUtf8(out, c);
    char32_t back = 0;
    ASSERT_EQ(sk::text::Utf8SequenceAt(out, back), out.size()) << static_cast<unsigned>(c);
    EXPECT_EQ(back, c);
  }
}

} // namespace
