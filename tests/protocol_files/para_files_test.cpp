/*
 * Tests reading and writing of parameter files. WriteXML turns the parameter list and the header
 * texts in Files() into an ISO-8859-1 XML file with CR LF line ends. ReadXML parses such a file
 * back, replacing list and header only when the whole file is accepted. Window mode adds the tab
 * view's software and id lists, asks through the file view whether to scramble, and opens dialogs
 * when no name is given; an active program form takes over both directions. Results are 0 on
 * success, 1 on failure, 2 when cancelled, 3 for an empty list, or a negative errno from writing.
 */
#include "protocol/para_files.h"
#include "protocol/text_file_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/file_names.h"
#include "protocol/file_scrambling.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "protocol/run_settings.h"
#include "state/main_state.h"
#include "tests/common/test_support.h"
#include "tests/protocol_files/fake_views.h"

namespace {

using sk::test::ReadFileBytes;
using sk::test::WriteFileBytes;

// Holds the value as std::string so bytes above 0x7f compare exactly. The defaulted == lets whole
// vectors be compared with EXPECT_EQ.
struct Para {
  int32_t id;
  std::string value;
  bool operator==(const Para &) const = default;
};

std::vector<Para> ListContents() {
  std::vector<Para> out;
  for (int32_t i = 0; i < GetCurrentParaCount(); ++i) {
    const ParaEntry e = GetParaFromList(i);
    // strnlen stops at the end of the value array, so a value that fills the store without a
    // terminating zero is still read whole.
    out.push_back({e.id, std::string(e.value, strnlen(e.value, sizeof e.value))});
  }
  return out;
}

void FillList(const std::vector<Para> &paras) {
  // Clears the list first. The test fails if the list refuses an entry.
  ClearParaList();
  for (const auto &p : paras)
    ASSERT_TRUE(AppendParaToList(MakeParaEntry(p.id, p.value)));
}

void SetHeader(const char *version, const char *ed, const char *ser, const char *dt) {
  SetHeaderText(Files().info_version_pc, version);
  SetHeaderText(Files().editor, ed);
  SetHeaderText(Files().serial, ser);
  SetHeaderText(Files().date, dt);
}

// A parameter file with the given body below the root element.
std::string FileWith(const std::string &body) {
  // Declares ISO-8859-1 and uses CR LF, like a written file, with fixed header texts V1, E, S and
  // D.
  return "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n"
         "<parameterlist version=\"V1\" editor=\"E\" serial=\"S\" date=\"D\">\r\n" +
         body + "</parameterlist>\r\n";
}

class ParaFiles : public ::testing::Test {
protected:
  // Every test starts in command-line mode, with an empty list and header, both fakes registered
  // and no program form, so the parameter-file format is used.
  void SetUp() override {
    Main().gui = 0;
    ClearParaList();
    SetHeader("", "", "", "");
    SetFileView(&view);
    SetParaFileTabView(&tab);
    SetProgramFileForm(nullptr);
  }
  void TearDown() override {
    SetFileView(nullptr);
    SetParaFileTabView(nullptr);
    SetProgramFileForm(nullptr);
  }
  FakeFileView view;
  FakeTabView tab;
};

const std::vector<Para> kPaddingCases = {
    {0x0983, "10"},          {0xA001, ""},    {0x0001, "1"},        {0x0002, "12345"},
    {0x0003, "12345678901"}, {0x0004, "a&b"}, {0x0005, "\xE4\xDF"}, {0x12345, "x"},
};

// The spaces after "pdef =" number 6 minus the written length of the value, with at least one: ""
// gets 6, "10" gets 4, "12345" and longer values get 1. The escaped "a&amp;b" also gets 1. The
// ncode is lowercase hex with at least four digits, so 0x12345 keeps all five.
const char *const kPaddingLines = "  <parameter   ncode = \"0983\"   pdef =    \"10\" />\r\n"
                                  "  <parameter   ncode = \"a001\"   pdef =      \"\" />\r\n"
                                  "  <parameter   ncode = \"0001\"   pdef =     \"1\" />\r\n"
                                  "  <parameter   ncode = \"0002\"   pdef = \"12345\" />\r\n"
                                  "  <parameter   ncode = \"0003\"   pdef = \"12345678901\" />\r\n"
                                  "  <parameter   ncode = \"0004\"   pdef = \"a&amp;b\" />\r\n"
                                  "  <parameter   ncode = \"0005\"   pdef =    \"\xE4\xDF\" />\r\n"
                                  "  <parameter   ncode = \"12345\"   pdef =     \"x\" />\r\n";

// Window mode writes the swlist and kvbidlist from the tab. Each sw and kvbid attribute appears
// under both names, and id 4294967295 is written as -1. Header texts are escaped, and an empty
// version is written as "none".
TEST_F(ParaFiles, WindowModeFileByteForByte) {
  Main().gui = 1;
  SetHeader("", "R&D", "12<3>", "2026-12-14");
  tab.hw = "H\"1";
  tab.min = "M1";
  tab.ids = {7, 4294967295u};
  FillList(kPaddingCases);
  ASSERT_EQ(WriteXML("set.xml"), 0);
  EXPECT_EQ(ReadFileBytes("set.xml"),
            std::string("<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n"
                        "<parameterlist version=\"none\" editor=\"R&amp;D\" serial=\"12&lt;3&gt;\" "
                        "date=\"2026-12-14\">\r\n"
                        "  <swlist>\r\n"
                        "    <sw hw=\"H&quot;1\" h=\"H&quot;1\" min=\"M1\" m=\"M1\" />\r\n"
                        "  </swlist>\r\n"
                        "  <kvbidlist>\r\n"
                        "    <kvbid id=\"7\" i=\"7\" />\r\n"
                        "    <kvbid id=\"-1\" i=\"-1\" />\r\n"
                        "  </kvbidlist>\r\n") +
                kPaddingLines + "</parameterlist>\r\n");
  EXPECT_STREQ(Files().info_version_pc, "none"); // the program keeps the value
  EXPECT_TRUE(view.messages.empty());
}

// An sw element is written only when there is a min text. hw alone writes nothing, and hw is left
// out when the tab has none.
TEST_F(ParaFiles, SoftwareListNeedsTheMinText) {
  Main().gui = 1;
  SetHeader("V", "", "", "");
  FillList({{1, "1"}});
  struct Case {
    std::optional<std::string> hw, min;
    const char *swlist;
  };
  const Case cases[] = {
      {std::nullopt, "M", "  <swlist>\r\n    <sw min=\"M\" m=\"M\" />\r\n  </swlist>\r\n"},
      {"H", std::nullopt, ""},
      {std::nullopt, std::nullopt, ""},
  };
  for (const auto &c : cases) {
    tab.hw = c.hw;
    tab.min = c.min;
    ASSERT_EQ(WriteXML("sw.xml"), 0);
    EXPECT_EQ(ReadFileBytes("sw.xml"),
              std::string("<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n"
                          "<parameterlist version=\"V\" editor=\"\" serial=\"\" date=\"\">\r\n") +
                  c.swlist + "  <parameter   ncode = \"0001\"   pdef =     \"1\" />\r\n</parameterlist>\r\n");
  }
}

// On the command line the tab is neither written nor set, even when it holds texts and ids.
TEST_F(ParaFiles, CommandLineModeHasNoTabParts) {
  tab.hw = "H";
  tab.min = "M";
  tab.ids = {1};
  SetHeader("V2", "", "", "");
  FillList({{0x10, "5"}});
  ASSERT_EQ(WriteXML("cli.xml"), 0);
  EXPECT_EQ(ReadFileBytes("cli.xml"), "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n"
                                      "<parameterlist version=\"V2\" editor=\"\" serial=\"\" date=\"\">\r\n"
                                      "  <parameter   ncode = \"0010\"   pdef =     \"5\" />\r\n"
                                      "</parameterlist>\r\n");
  // Reading on the command line leaves the tab alone.
  ASSERT_EQ(ReadXML("cli.xml"), 0);
  EXPECT_EQ(tab.setCalls, 0);
}

TEST_F(ParaFiles, RoundTripKeepsListAndHeader) {
  SetHeader("SW 1.2 <beta>", "M\xFCller & Co", "\"42\"", "14.12.2026");
  // Characters to escape survive the round trip. So does a repeated id that is not a direct
  // neighbour: both 0x0983 entries are kept.
  const std::vector<Para> paras = {{0x0983, "10"}, {0xA001, ""}, {0x4010, "a<b>&\"c\""}, {0x0983, "x"}};
  FillList(paras);
  ASSERT_EQ(WriteXML("rt.xml"), 0);
  SetHeader("", "", "", "");
  ClearParaList();
  ASSERT_EQ(ReadXML("rt.xml"), 0);
  EXPECT_EQ(ListContents(), paras);
  EXPECT_STREQ(Files().info_version_pc, "SW 1.2 <beta>");
  EXPECT_STREQ(Files().editor, "M\xFCller & Co");
  EXPECT_STREQ(Files().serial, "\"42\"");
  EXPECT_STREQ(Files().date, "14.12.2026");
}

TEST_F(ParaFiles, WindowModeReadsTabTexts) {
  Main().gui = 1;
  tab.hw = "old";
  tab.min = "old";
  tab.ids = {99};
  // Only the first sw element is taken. Of the four kvbid entries, the tab gets three ids, the
  // last two as 4294967295.
  WriteFileBytes("tab.xml", FileWith("<swlist><sw hw=\"H1\" min=\"M1\"/><sw hw=\"H2\"/></swlist>"
                                     "<kvbidlist><kvbid id=\"12\"/><kvbid id=\"x\"/><kvbid id=\"-1\"/>"
                                     "<kvbid id=\"4294967295\"/></kvbidlist>"
                                     "<parameter ncode=\"1\" pdef=\"1\"/>"));
  ASSERT_EQ(ReadXML("tab.xml"), 0);
  EXPECT_EQ(tab.hw, "H1");
  EXPECT_EQ(tab.min, "M1");
  EXPECT_EQ(tab.ids, (std::vector<uint32_t>{12, 4294967295u, 4294967295u}));

  WriteFileBytes("longtab.xml", FileWith("<swlist><sw hw=\"" + std::string(80, 'h') + "\" min=\"" +
                                         std::string(51, 'm') + "\"/></swlist><parameter ncode=\"1\"/>"));
  ASSERT_EQ(ReadXML("longtab.xml"), 0);
  // Texts longer than 51 characters reach the tab cut to 51.
  EXPECT_EQ(tab.hw, std::string(51, 'h'));
  EXPECT_EQ(tab.min, std::string(51, 'm'));

  WriteFileBytes("none.xml", FileWith("<parameter ncode=\"1\" pdef=\"1\"/>"));
  // A file without swlist or kvbidlist resets hw and min to none and empties the ids.
  ASSERT_EQ(ReadXML("none.xml"), 0);
  EXPECT_EQ(tab.hw, std::nullopt); // back to the control's default
  EXPECT_EQ(tab.min, std::nullopt);
  EXPECT_TRUE(tab.ids.empty());
}

TEST_F(ParaFiles, ReaderToleratesWhatAWellFormedFileMayHold) {
  struct Case {
    const char *name;
    std::string bytes;
    std::vector<Para> expected;
  };
  // The reader takes any root name, LF line ends, any attribute order and parameters at any depth,
  // even nested in another parameter. A missing ncode reads as 0 and a missing pdef as empty. In
  // "number forms", "12-3" reads as 0x12, the same as the entry before it, so it is dropped as an
  // equal neighbour, keeping the first value. The UTF-8 case with 22 bytes passes because its 11
  // characters fit the store once converted to Latin-1.
  const Case cases[] = {
      {"other root, LF, no declaration",
       "<list version=\"V1\"><parameter ncode=\"0001\" pdef=\"a\"/>\n<parameter pdef=\"b\" "
       "ncode=\"2\"/></list>",
       {{1, "a"}, {2, "b"}}},
      {"any depth, extra elements and attributes",
       FileWith(
           "<g><parameter ncode=\"3\" pdef=\"c\" x=\"1\"><parameter ncode=\"4\" pdef=\"d\"/></parameter></g>"
           "<other/>"),
       {{3, "c"}, {4, "d"}}},
      {"missing attributes",
       FileWith("<parameter pdef=\"v\"/><parameter ncode=\"5\"/>"),
       {{0, "v"}, {5, ""}}},
      {"number forms",
       FileWith("<parameter ncode=\"0C1F\" pdef=\"1\"/><parameter ncode=\" 12\" pdef=\"2\"/>"
                "<parameter ncode=\"ffff\" pdef=\"3\"/><parameter ncode=\"000000012\" pdef=\"4\"/>"
                "<parameter ncode=\"12-3\" pdef=\"5\"/>"),
       {{0xC1F, "1"}, {0, "2"}, {0xFFFF, "3"}, {0x12, "4"}}},
      {"equal neighbours dropped",
       FileWith("<parameter ncode=\"7\" pdef=\"a\"/><parameter ncode=\"7\" pdef=\"b\"/>"
                "<parameter ncode=\"8\" pdef=\"c\"/><parameter ncode=\"7\" pdef=\"d\"/>"),
       {{7, "a"}, {8, "c"}, {7, "d"}}},
      {"value as long as the store",
       FileWith("<parameter ncode=\"9\" pdef=\"12345678901\"/>"),
       {{9, "12345678901"}}},
      {"utf-8 value counted in characters",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><parameter ncode=\"1\" pdef=\""
       "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\"/></r>",
       {{1, std::string(11, '\xE4')}}},
      {"utf-8 file",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><parameter ncode=\"1\" pdef=\"\xC3\xA4\"/></r>",
       {{1, "\xE4"}}}, // A file without parameter elements is an empty list, which a write sends as the mode
                       // switch alone.
      {"no parameter element", FileWith("<kvbidlist/>"), {}},
  };
  for (const auto &c : cases) {
    WriteFileBytes("in.xml", c.bytes);
    // The list held before the read must be replaced by what the file holds.
    FillList({{0x42, "held"}}); // a read replaces the list held before
    EXPECT_EQ(ReadXML("in.xml"), 0) << c.name;
    EXPECT_EQ(ListContents(), c.expected) << c.name;
  }
  // None of these files may raise a message in the view.
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(ParaFiles, FailedReadLeavesListAndHeaderAlone) {
  struct Case {
    const char *name;
    std::string bytes; // empty: no file
    const char *message;
  };
  // A bad ncode is any letter outside hex, a value above 0xFFFF, or nine digits that would
  // otherwise keep only their last eight and read as 1. A value over 11 characters is refused,
  // naming the id 0xa001 as "A.001". Parse errors, a document type and a missing file all give the
  // parse message.
  const Case cases[] = {
      {"letter x", FileWith("<parameter ncode=\"1\" pdef=\"a\"/><parameter ncode=\"0x12\" pdef=\"b\"/>"),
       "Malformed hex-number in file!\n"},
      {"other letter", FileWith("<parameter ncode=\"zz\" pdef=\"b\"/>"), "Malformed hex-number in file!\n"},
      {"above 0xFFFF", FileWith("<parameter ncode=\"10000\" pdef=\"b\"/>"),
       "Malformed hex-number in file!\n"},
      {"wraps onto another number", FileWith("<parameter ncode=\"100000001\" pdef=\"b\"/>"),
       "Malformed hex-number in file!\n"},
      // Cut to the store, it would reach the controller as another value.
      {"value longer than the store",
       FileWith("<parameter ncode=\"1\" pdef=\"a\"/><parameter ncode=\"a001\" pdef=\"123456789012\"/>"),
       "A.001: Parameter value is longer than 11 characters!\n"},
      {"not well-formed", "<parameterlist><parameter ncode=\"1\"></parameterlist>",
       "Error while parsing xml-file!"},
      {"document type", "<!DOCTYPE p><p><parameter ncode=\"1\"/></p>", "Error while parsing xml-file!"},
      {"missing file", "", "Error while parsing xml-file!"},
  };
  for (const auto &c : cases) {
    std::filesystem::remove("bad.xml");
    if (!c.bytes.empty())
      WriteFileBytes("bad.xml", c.bytes);
    SetHeader("keep", "ed", "ser", "dt");
    FillList({{0x42, "old"}});
    view.messages.clear();
    Main().gui = 1;
    // Window mode is on only for the read, so its one message lands in view.messages and can be
    // counted.
    EXPECT_EQ(ReadXML("bad.xml"), 1) << c.name;
    Main().gui = 0;
    EXPECT_EQ(ListContents(), (std::vector<Para>{{0x42, "old"}})) << c.name;
    EXPECT_STREQ(Files().info_version_pc, "keep") << c.name;
    EXPECT_STREQ(Files().editor, "ed") << c.name;
    ASSERT_EQ(view.messages.size(), 1u) << c.name;
    // rfind(text, 0) == 0 checks only that the message starts with the expected text, since a
    // parse message carries more detail after it.
    EXPECT_EQ(view.messages[0].rfind(c.message, 0), 0u) << c.name << ": " << view.messages[0];
  }
}

// What a file holds is read as it is, whatever its encoding; a text that must go to the controller or
// into an ISO-8859-1 file and holds a character Latin-1 cannot hold is refused, naming the character
// and the text, never stored with a '?' in its place.
const char *const kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

TEST_F(ParaFiles, TextsBeyondLatin1AreRefusedNamingTheCharacterAndTheText) {
  struct Case {
    const char *name;
    std::string bytes;
    const char *message;
  };
  const Case cases[] = {
      {"utf-8 euro sign in a value",
       std::string(kUtf8Declaration) + "<parameterlist version=\"V1\"><parameter ncode=\"1\" pdef=\"a\"/>"
                                       "<parameter ncode=\"a001\" pdef=\"5 \xE2\x82\xAC\"/></parameterlist>",
       "A.001: The character U+20AC of \"5 <U+20AC>\" has no ISO-8859-1 form.\n"},
      {"euro reference in a latin-1 file", FileWith("<parameter ncode=\"a001\" pdef=\"&#x20AC;\"/>"),
       "A.001: The character U+20AC of \"<U+20AC>\" has no ISO-8859-1 form.\n"},
      {"editor",
       std::string(kUtf8Declaration) + "<p editor=\"M\xC3\xBCller \xC5\x81\"><parameter ncode=\"1\"/></p>",
       "editor: The character U+0141 of \"M\xFCller <U+0141>\" has no ISO-8859-1 form.\n"},
      {"version", "<p version=\"V&#x2460;\"><parameter ncode=\"1\"/></p>",
       "version: The character U+2460 of \"V<U+2460>\" has no ISO-8859-1 form.\n"},
      {"the tab's hw text",
       FileWith("<swlist><sw hw=\"&#x20AC;1\" min=\"M\"/></swlist><parameter ncode=\"1\"/>"),
       "hw: The character U+20AC of \"<U+20AC>1\" has no ISO-8859-1 form.\n"},
  };
  // Each file must fail as a whole: list, header and tab keep their earlier values, and exactly
  // one message names the field, the code point and the text.
  for (const auto &c : cases) {
    WriteFileBytes("beyond.xml", c.bytes);
    SetHeader("keep", "ed", "ser", "dt");
    FillList({{0x42, "old"}});
    tab.hw = "old";
    tab.min = "old";
    view.messages.clear();
    Main().gui = 1;
    EXPECT_EQ(ReadXML("beyond.xml"), 1) << c.name;
    EXPECT_EQ(ListContents(), (std::vector<Para>{{0x42, "old"}})) << c.name;
    EXPECT_STREQ(Files().info_version_pc, "keep") << c.name;
    EXPECT_STREQ(Files().editor, "ed") << c.name;
    EXPECT_EQ(tab.hw, "old") << c.name;
    EXPECT_EQ(view.messages, std::vector<std::string>{c.message}) << c.name;
    // The header alone is refused the same way.
    view.messages.clear();
    // ReadXMLInfo is expected to fail, with one message, for every case whose message does not
    // name a parameter; for a parameter value it succeeds silently.
    const bool headerRefused = std::string(c.message).rfind("A.001", 0) != 0;
    EXPECT_EQ(ReadXMLInfo("beyond.xml"), headerRefused ? 1 : 0) << c.name;
    EXPECT_EQ(view.messages.size(), headerRefused ? 1u : 0u) << c.name;
    Main().gui = 0;
  }
  // A value the reading never takes needs no Latin-1 form.
  WriteFileBytes("unread.xml", FileWith("<parameter ncode=\"1\" pdef=\"1\" note=\"&#x20AC;\"/>"));
  view.messages.clear();
  EXPECT_EQ(ReadXML("unread.xml"), 0);
  EXPECT_TRUE(view.messages.empty());
}

// "é" is Latin-1: from a UTF-8 file, as a reference or as the byte of a Latin-1 file it is the same
// character, and the file written from it holds the ISO-8859-1 byte.
TEST_F(ParaFiles, Latin1CharactersFromAnyEncodingReadAndWriteAsLatin1) {
  const std::string files[] = {
      std::string(kUtf8Declaration) + "<p version=\"V1\" editor=\"Ren\xC3\xA9\">"
                                      "<parameter ncode=\"1\" pdef=\"caf\xC3\xA9\"/></p>",
      "<p version=\"V1\" editor=\"Ren&#233;\"><parameter ncode=\"1\" pdef=\"caf&#xE9;\"/></p>",
      std::string("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"
                  "<p version=\"V1\" editor=\"Ren\xE9\"><parameter ncode=\"1\" pdef=\"caf\xE9\"/></p>"),
  };
  for (const std::string &file : files) {
    WriteFileBytes("e.xml", file);
    ASSERT_EQ(ReadXML("e.xml"), 0) << file;
    EXPECT_EQ(ListContents(), (std::vector<Para>{{1, "caf\xE9"}})) << file;
    EXPECT_STREQ(Files().editor, "Ren\xE9") << file;
    ASSERT_EQ(WriteXML("out.xml"), 0);
    const std::string written = ReadFileBytes("out.xml");
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\"", 0), 0u);
    EXPECT_NE(written.find("editor=\"Ren\xE9\""), std::string::npos) << written;
    // The value "café" written from the list gets 6 - 4 = 2 spaces of padding and the single
    // Latin-1 byte 0xE9.
    EXPECT_NE(written.find("pdef =  \"caf\xE9\" />"), std::string::npos) << written;
  }
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(ParaFiles, MoreParametersThanTheListHoldsIsAFailedRead) {
  std::string body;
  // Alternating ids 2, 1, 2 and so on keeps neighbours unequal, so none are dropped.
  // PARA_LIST_SIZE + 1 entries are one too many, and the old one-entry list stays.
  for (int i = 0; i <= PARA_LIST_SIZE; ++i)
    body += "<parameter ncode=\"" + std::to_string(i % 2 ? 1 : 2) + "\" pdef=\"v\"/>";
  WriteFileBytes("big.xml", FileWith(body));
  FillList({{0x42, "old"}});
  EXPECT_EQ(ReadXML("big.xml"), 1);
  EXPECT_EQ(GetCurrentParaCount(), 1);
}

TEST_F(ParaFiles, ParseErrorReportOnStandardError) {
  WriteFileBytes("broken.xml", "<a>\n  </b>\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ReadXML("broken.xml"), 1);
  // On the command line the parse error goes to standard error, with its code, line, character and
  // reason.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error while parsing xml-file!\n\nErrorcode: 0xe\nLine:      2\nCharacter: 5\nReason:\n"
            "Start-end tags mismatch\n");
  sk::xml::ParseError error{0x10, 3, 4, std::string(2000, 'r')};
  // However long the reason, the formatted text is limited to 999 characters.
  EXPECT_EQ(FormatXMLError(error).size(), 999u);
}

TEST_F(ParaFiles, WriteResultCodes) {
  SetHeader("V", "", "", "");
  // Empty list: 3, nothing written.
  EXPECT_EQ(WriteXML("empty.xml"), 3);
  EXPECT_FALSE(std::filesystem::exists("empty.xml"));
  FillList({{1, "1"}});
  // No name on the command line: there is no dialog, as if cancelled.
  EXPECT_EQ(WriteXML(), 2);
  EXPECT_EQ(WriteXML(""), 1);
  // The target cannot be created: 1 and the message.
  std::filesystem::create_directory("adir");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(WriteXML("adir"), 1);
  // Beside the number: the file and the system's reason.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error while writing file!\n Error Nummer: 1\n adir: Is a directory\n");
  EXPECT_TRUE(std::filesystem::is_directory("adir"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(WriteXML("no-such-folder/x.xml"), 1);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "Error while writing file!\n Error Nummer: 1\n no-such-folder/x.xml: No such file or directory\n");
  if (std::filesystem::exists("/dev/full")) {
    ::testing::internal::CaptureStderr();
    // A short write on /dev/full returns -ENOSPC, and that number appears in the message.
    EXPECT_EQ(WriteXML("/dev/full"), -ENOSPC);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error while writing file!\n Error Nummer: " + std::to_string(-ENOSPC) +
                  "\n /dev/full: No space left on device\n");
  }
  // A save that fails before writing names no file of an earlier failure.
  ClearParaList();
  EXPECT_EQ(WriteXML("empty.xml"), 3);
  // After a save that stops at the empty-list check, LastWriteFailureText is empty again.
  EXPECT_EQ(LastWriteFailureText(), "");
}

TEST_F(ParaFiles, DashWritesToStandardOutput) {
  SetHeader("V", "", "", "");
  FillList({{1, "1"}});
  ::testing::internal::CaptureStdout();
  // The name "-" sends the file to standard output and creates no file of that name.
  EXPECT_EQ(WriteXML("-"), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("<?xml", 0), 0u);
  EXPECT_NE(out.find("</parameterlist>\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("-"));
}

TEST_F(ParaFiles, ScrambledFileOnTheCommandLine) {
  // Standard input of a test is no terminal: the question is answered Yes.
  Settings().ubEncKeyG = 0x3A;
  SetHeader("V", "", "", "");
  FillList({{0x0983, "10"}, {0xA001, "5"}});
  ASSERT_EQ(WriteXML("plain.xml"), 0);
  ASSERT_EQ(WriteXML("set.PAR"), 0);
  // On the command line the answer is Yes, so set.PAR holds the plain file's bytes scrambled with
  // key 0x3A. ReadXML unscrambles it on its own.
  EXPECT_EQ(ReadFileBytes("set.PAR"), EncodeBytes(0x3A, ReadFileBytes("plain.xml")));
  ClearParaList();
  ASSERT_EQ(ReadXML("set.PAR"), 0);
  EXPECT_EQ(ListContents(), (std::vector<Para>{{0x0983, "10"}, {0xA001, "5"}}));
}

TEST_F(ParaFiles, WindowAsksAndANoKeepsPlainXmlThatStillReads) {
  Main().gui = 1;
  Settings().ubEncKeyG = 0xBD;
  SetHeader("V", "", "", "");
  FillList({{0x0010, "1"}});
  view.answerYes = false;
  // Answering No writes plain XML under a scrambled name, and the reader still accepts it.
  ASSERT_EQ(WriteXML("x.par"), 0);
  EXPECT_EQ(view.questions,
            (std::vector<std::string>{"Parameter file encryption|Do you want to encrypt parameter file ?"}));
  EXPECT_EQ(ReadFileBytes("x.par").rfind("<?xml", 0), 0u);
  ClearParaList();
  ASSERT_EQ(ReadXML("x.par"), 0);
  EXPECT_EQ(ListContents(), (std::vector<Para>{{0x0010, "1"}}));

  view.answerYes = true;
  ASSERT_EQ(WriteXML("y.par"), 0);
  // Answering Yes scrambles the file, so it no longer starts with "<?xml".
  EXPECT_NE(ReadFileBytes("y.par").rfind("<?xml", 0), 0u);
  // A scrambled file read with another key does not parse.
  Settings().ubEncKeyG = 0x11;
  // Under another key the unscrambled bytes are not XML, and the read fails with 1.
  EXPECT_EQ(ReadXML("y.par"), 1);
  // Names that do not count as scrambled are never asked about.
  view.questions.clear();
  // "a.par.xml" is not a scrambled name, so no question is asked.
  ASSERT_EQ(WriteXML("a.par.xml"), 0);
  EXPECT_TRUE(view.questions.empty());
}

TEST_F(ParaFiles, ScrambledNames) {
  // A name counts as scrambled when it ends in ".par", in any case, after at least one character.
  // A folder in the path does not matter.
  const std::pair<const char *, bool> cases[] = {
      {"x.par", true},      {"LIST.PAR", true}, {"settings.PaR", true}, {".par", false},
      {"a.par.xml", false}, {"par", false},     {"x.pa", false},        {"/d/x.par", true},
  };
  for (const auto &[name, scrambled] : cases)
    EXPECT_EQ(IsScrambledName(name), scrambled) << name;
}

TEST_F(ParaFiles, StrToHexAndCheckHex) {
  // StrToHex reads hex digits until the first space or '-', so " 12" gives 0 and "1-2" gives 1. A
  // letter beyond f or an 'x' gives -1. Of more than eight digits, only the last eight count:
  // "123456789" gives 0x23456789. "FFFFFFFF" as int32 is also -1.
  const std::pair<const char *, int32_t> hex[] = {
      {"0C1F", 0xC1F}, {"ffff", 0xFFFF},          {"", 0},          {" 12", 0}, {"0x12", -1}, {"12 34", 0x12},
      {"g", -1},       {"123456789", 0x23456789}, {"FFFFFFFF", -1}, {"1-2", 1},
  };
  for (const auto &[text, value] : hex)
    EXPECT_EQ(StrToHex(text), value) << text;
  // CheckHex accepts hex digits with at most one leading '-'. An empty text, a lone '-', a
  // trailing '-', a space, a doubled '-' and non-hex letters all give 0.
  const std::pair<const char *, int32_t> check[] = {
      {"1a2F", 1}, {"-1", 1}, {"-", 0}, {"1-", 0}, {"", 0}, {"12g", 0}, {" 1", 0}, {"--1", 0},
  };
  for (const auto &[text, value] : check)
    EXPECT_EQ(CheckHex(text), value) << text;
}

TEST_F(ParaFiles, DialogsRememberFolderAndName) {
  Main().gui = 1;
  view.dialogAnswer = "/data/sets/door.xml";
  SetHeader("V", "", "", "");
  FillList({{1, "1"}});
  std::filesystem::create_directories("data");
  view.dialogAnswer = (sk::test::TestFolder() / "data" / "door.xml").string();
  // A save through the dialog stores the chosen folder in directory and the file name in
  // defaultnamexml.
  ASSERT_EQ(WriteXML(), 0);
  ASSERT_EQ(view.dialogs.size(), 1u);
  EXPECT_EQ(view.dialogs[0].title, "Save File");
  EXPECT_TRUE(view.dialogs[0].save);
  EXPECT_EQ(view.dialogs[0].typeList, "*.xml; *.par");
  EXPECT_EQ(view.dialogs[0].defaultName, "*.xml");
  EXPECT_EQ(Files().directory, (sk::test::TestFolder() / "data").string());
  EXPECT_EQ(Files().defaultnamexml, "door.xml");

  ClearParaList();
  ASSERT_EQ(ReadXML(), 0);
  EXPECT_EQ(view.dialogs.back().title, "Select File");
  EXPECT_FALSE(view.dialogs.back().save);
  // The open dialog starts in the remembered folder and offers the remembered name.
  EXPECT_EQ(view.dialogs.back().folder, Files().directory);
  EXPECT_EQ(view.dialogs.back().defaultName, "door.xml");
  EXPECT_EQ(GetCurrentParaCount(), 1);

  view.dialogAnswer.reset();
  // A cancelled dialog gives 2 for both reading and writing.
  EXPECT_EQ(ReadXML(), 2);
  EXPECT_EQ(WriteXML(), 2);
  // The choice of a save dialog is remembered even when the list turns out empty.
  ClearParaList();
  view.dialogAnswer = "/elsewhere/new.xml";
  // The dialog's choice is stored before the empty-list check returns 3.
  EXPECT_EQ(WriteXML(), 3);
  EXPECT_EQ(Files().defaultnamexml, "new.xml");
  EXPECT_EQ(Files().directory, "/elsewhere");
}

// A program form that writes two chunks through the given TextWrite and returns at once on a
// negative result. Its reads count calls, record the root's version and return readResult.
class FakeProgramForm : public ProgramFileForm {
public:
  bool active = true;
  int reads = 0;
  std::string readVersion;
  bool IsActive() override { return active; }
  int32_t Write(const TextWrite &write) override {
    if (int32_t r = write("<?xml version=\"1.0\"?>\n<parameterlist version=\"c\">\n"); r < 0)
      return r;
    return write("</parameterlist> \n");
  }
  int32_t Read(const sk::xml::Node &root) override {
    ++reads;
    readVersion = root.AttributeOr("version");
    return readResult;
  }
  int32_t readResult = 0;
};

TEST_F(ParaFiles, TimeSwitchModeUsesTheProgramForm) {
  FakeProgramForm form;
  SetProgramFileForm(&form);
  // No parameter-list check in this form; line ends still CR LF.
  ASSERT_EQ(WriteXML("prg.xml"), 0);
  // The form's LF line ends come out as CR LF, and no check for a non-empty parameter list is
  // made.
  EXPECT_EQ(ReadFileBytes("prg.xml"),
            "<?xml version=\"1.0\"?>\r\n<parameterlist version=\"c\">\r\n</parameterlist> \r\n");
  FillList({{0x42, "keep"}});
  ASSERT_EQ(ReadXML("prg.xml"), 0);
  EXPECT_EQ(form.reads, 1);
  EXPECT_EQ(form.readVersion, "c");
  // Reading through the form leaves the parameter list as it was.
  EXPECT_EQ(GetCurrentParaCount(), 1); // the parameter list is not the program file's
  form.readResult = 1;                 // a text the program cannot hold
  EXPECT_EQ(ReadXML("prg.xml"), 1);

  form.active = false;
  // With the form inactive, the same file is read as a parameter file with no parameter elements,
  // giving an empty list.
  EXPECT_EQ(ReadXML("prg.xml"), 0); // as a parameter file it holds no parameter: an empty list
  EXPECT_EQ(form.reads, 2);
  EXPECT_EQ(GetCurrentParaCount(), 0);
}

TEST_F(ParaFiles, HeaderTextsAsLongAsTheirStoresRoundTrip) {
  // Texts of 99, 51, 51 and 11 characters must survive a write and read unchanged.
  const std::string version(99, 'v'), ed(51, 'e'), ser(51, 's'), dt(11, 'd');
  SetHeader(version.c_str(), ed.c_str(), ser.c_str(), dt.c_str());
  FillList({{1, "1"}});
  ASSERT_EQ(WriteXML("full.xml"), 0);
  SetHeader("", "", "", "");
  ASSERT_EQ(ReadXML("full.xml"), 0);
  EXPECT_EQ(std::string(Files().info_version_pc), version);
  EXPECT_EQ(std::string(Files().editor), ed);
  EXPECT_EQ(std::string(Files().serial), ser);
  EXPECT_EQ(std::string(Files().date), dt);
}

TEST_F(ParaFiles, OverlongHeaderTextsAreCut) {
  const std::string longText(500, 'v');
  WriteFileBytes("long.xml", "<p version=\"" + longText + "\" editor=\"" + longText + "\" serial=\"" +
                                 longText + "\" date=\"" + longText + "\"><parameter ncode=\"1\"/></p>");
  ASSERT_EQ(ReadXML("long.xml"), 0);
  // Read texts longer than their stores are cut to the store size minus one.
  EXPECT_EQ(std::string(Files().info_version_pc), std::string(sizeof Files().info_version_pc - 1, 'v'));
  EXPECT_EQ(std::string(Files().editor), std::string(sizeof Files().editor - 1, 'v'));
  EXPECT_EQ(std::string(Files().date), std::string(sizeof Files().date - 1, 'v'));
}

} // namespace
