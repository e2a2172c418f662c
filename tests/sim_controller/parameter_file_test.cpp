// The simulator takes a parameter file as the program takes it: what the program would serve, it
// serves; what the program would refuse, it refuses with the reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "sim/controller/parameter_file.h"
#include "tests/common/test_support.h"

namespace {

using Table = std::vector<std::pair<uint16_t, std::string>>;

// The default declaration names ISO-8859-1, so value bytes are taken as single Latin-1 characters
// unless a case passes another declaration.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\n";

// The body goes inside the root element; passing "" as the declaration lets a case put its own
// text in front of it.
std::string File(const std::string &body, const std::string &declaration = kDeclaration) {
  return declaration + "<parameterlist version=\"V1\" editor=\"e\" serial=\"1\" date=\"d\">\n" + body +
         "</parameterlist>\n";
}

// The blanks around '=' and between the attributes are deliberate: the reader must accept them, as
// XML does.
std::string Line(const std::string &ncode, const std::string &pdef) {
  return "  <parameter   ncode = \"" + ncode + "\"   pdef = \"" + pdef + "\" />\n";
}

// Each case writes list.xml, reads it back and compares the (number, value) pairs in their order;
// if reading fails, the assertion prints the refusal reason.
TEST(ParameterFile, ServesWhatTheProgramWouldLoad) {
  struct Case {
    const char *what;
    std::string text;
    Table expected;
  };
  // In the third case, " 12" and the missing ncode both become 0, and the two sit side by side, so
  // only the first ("a") is kept. The 0x10 "d" survives in the fourth case because 0x11 comes
  // between it and the earlier 0x10. In the UTF-8 case, each two-byte sequence comes back as one
  // byte.
  const Case cases[] = {
      {"as the program writes it",
       File("  <swlist>\n    <sw hw=\"h\" h=\"h\" min=\"m\" m=\"m\" />\n  </swlist>\n" + Line("0983", "10") +
            Line("a001", "") + Line("0001", "   4711")),
       {{0x0983, "10"}, {0xA001, ""}, {0x0001, "   4711"}}},
      {"upper-case digits, the number ending at a blank or sign",
       File(Line("0C1F", "1") + Line("12 x", "2") + Line("13-4", "3")),
       {{0x0C1F, "1"}, {0x12, "2"}, {0x13, "3"}}},
      {"an ncode that begins with a blank, or none at all, is number 0",
       File(Line(" 12", "a") + "<parameter pdef=\"b\"/>" + Line("1", "c")),
       {{0, "a"}, {1, "c"}}},
      {"equal numbers side by side are one",
       File(Line("0010", "a") + Line("0010", "b") + Line("0011", "c") + Line("0010", "d")),
       {{0x10, "a"}, {0x11, "c"}, {0x10, "d"}}},
      {"elements at any depth, in document order, other attributes and elements ignored",
       File("<group><parameter ncode=\"2\" pdef=\"x\" extra=\"1\"/><other/></group>" + Line("3", "y")),
       {{2, "x"}, {3, "y"}}},
      {"escapes and Latin-1 bytes, eleven of them the most",
       File(Line("5", "&amp;&lt;&quot;\xE4\xFC") + Line("6", "12345678901")),
       {{5, "&<\"\xE4\xFC"}, {6, "12345678901"}}},
      {"a UTF-8 file gives the same single bytes",
       File(Line("5", "\xC3\xA4\xC3\xBC"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"),
       {{5, "\xE4\xFC"}}},
      {"a declaration without an encoding", File(Line("5", "v"), "<?xml version=\"1.0\"?>\n"), {{5, "v"}}},
      {"the largest number", File(Line("ffff", "v")), {{0xFFFF, "v"}}},
      {"no parameter elements, an empty list", File("<swlist/>"), {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    sk::test::WriteFileBytes("list.xml", c.text);
    const auto read = sim::ReadParameterFile("list.xml");
    ASSERT_TRUE(std::holds_alternative<std::vector<sim::SimParameter>>(read)) << std::get<std::string>(read);
    Table table;
    for (const auto &parameter : std::get<std::vector<sim::SimParameter>>(read)) {
      table.emplace_back(parameter.number, parameter.value);
    }
    EXPECT_EQ(table, c.expected);
  }
}

TEST(ParameterFile, RefusesWhatTheProgramWouldRefuseAndSaysWhy) {
  struct Case {
    const char *what;
    std::string text;
    std::string reason;
  };
  // The reason is matched as a substring. "0x12" fails because the 'x' is not a hex digit, while
  // "12 x" above passes because the blank ends the number. "at byte" checks only that a parse
  // error gives a position.
  const Case cases[] = {
      {"an ncode with a letter beyond f", File(Line("0001", "a") + Line("0x12", "b")),
       "ncode \"0x12\" is no parameter number"},
      {"an ncode beyond 16 bits", File(Line("10000", "a")), "ncode \"10000\" is no parameter number"},
      {"a value the program's list cannot hold", File(Line("0002", "123456789012")),
       "the value of parameter 0002 is longer than 11 characters"},
      {"a file that is no XML", "<parameterlist><parameter ncode=\"1\" pdef=\"a\">", "at byte"},
      {"a document type", "<!DOCTYPE x [<!ENTITY a \"b\">]>\n" + File(Line("1", "a"), ""),
       "a document type declaration is not allowed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    sk::test::WriteFileBytes("list.xml", c.text);
    const auto read = sim::ReadParameterFile("list.xml");
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_NE(std::get<std::string>(read).find(c.reason), std::string::npos) << std::get<std::string>(read);
  }
}

// One element more than the limit is written: 10001 elements, all with distinct numbers, so none
// are merged. The whole message must then read exactly "more than 10000 parameters".
TEST(ParameterFile, RefusesMoreParametersThanTheProgramsListHolds) {
  std::string body;
  for (int i = 0; i <= 10000; ++i) {
    char ncode[8];
    std::snprintf(ncode, sizeof ncode, "%x", i);
    body += "<parameter ncode=\"" + std::string(ncode) + "\" pdef=\"1\"/>";
  }
  sk::test::WriteFileBytes("list.xml", File(body));
  const auto read = sim::ReadParameterFile("list.xml");
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_EQ(std::get<std::string>(read), "more than 10000 parameters");
}

// A missing path and a folder must each be refused with some reason; its wording is not checked.
TEST(ParameterFile, AMissingFileOrAFolderIsRefused) {
  for (const char *path : {"missing.xml", "."}) {
    SCOPED_TRACE(path);
    const auto read = sim::ReadParameterFile(path);
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_FALSE(std::get<std::string>(read).empty());
  }
}

} // namespace
