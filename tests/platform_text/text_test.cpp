#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace std::string_view_literals;
using sk::text::EqualsIgnoringCase;
using sk::text::Trim;

TEST(Trim, TakesBlanksOffBothEndsOnly) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"COM1", "COM1"},
      {"  COM1 = /dev/ttyUSB0\r", "COM1 = /dev/ttyUSB0"},
      {"\tx", "x"},
      {"a b\t c", "a b\t c"},             // blanks inside stay
      {"x\0 "sv, "x\0"sv},                // a NUL is no blank
      {"\xA0value\xA0", "\xA0value\xA0"}, // nor is a non-ASCII byte, whatever the locale
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Trim(c.text), c.trimmed) << '"' << c.text << '"';
  }
}

TEST(EqualsIgnoringCase, FoldsAsciiLettersOnly) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] =
      {
          {"", "", true},           {"PORTS", "ports", true},
          {"Ports", "pORTs", true}, {"utf-8", "UTF-8", true},
          {"PORTS", "PORT", false}, // a prefix is not the name
          {"PORT", "PORTS", false}, {"a", "b", false},
          {"@", "`", false},                                 // the neighbours of the letters are not letters
          {"[", "{", false},        {"\xC4", "\xE4", false}, // Latin-1 letters are bytes, not letters
      };
  for (const auto &c : cases) {
    EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

} // namespace
