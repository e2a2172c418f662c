/*
 * Tests the time switch program file. It checks writePrgListXML's exact lines and its stop at the
 * first failing write. It checks how ReadPrgFromXML takes programs by element place, with its
 * messages and limits, and how it refuses texts beyond Latin-1 before anything changes. It also
 * checks that the file front end picks the program form in time-switch mode. The fixture routes
 * messages to CapturedMessages and reads and writes through the global Link, Files and Ts state.
 * Tests with several cases call SetUp again and construct a TsData for each case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/ctr_link.h"
#include "protocol/file_ui.h"
#include "protocol/para_header.h"
#include "protocol/run_files.h"
#include "state/main_state.h"
#include "tests/common/test_support.h"
#include "tests/timeswitch/random_programs.h"
#include "timeswitch/core/program_file.h"
#include "timeswitch/core/program_store.h"

namespace {

// Records each message so a test can compare them; file dialogs answer with nothing and yes/no
// questions with no.
class CapturedMessages : public FileView {
public:
  void ShowMessage(const std::string &text) override { messages.push_back(text); }
  std::optional<std::string> SelectFile(const FileDialogRequest &) override { return std::nullopt; }
  bool AskYesNo(const std::string &, const std::string &) override { return false; }
  std::vector<std::string> messages;
};

class ProgramFile : public testing::Test {
protected:
  void SetUp() override {
    Main().gui = 1;
    // Clearing here keeps an earlier case's messages out when a test calls SetUp again between
    // cases.
    view_.messages.clear();
    SetFileView(&view_);
  }
  // The view is unset again because view_ dies with the fixture.
  void TearDown() override { SetFileView(nullptr); }

  // Sets the controller version and the date that the file header takes, then collects every piece
  // the writer hands over; the sink returns 0, so no write fails.
  static std::string Write(const std::string &version = "V1.2", const std::string &day = "2013-07-04") {
    SetHeaderText(Link().Data().info_version_ctr, version.c_str());
    SetHeaderText(Files().date, day.c_str());
    std::string out;
    EXPECT_EQ(writePrgListXML([&](std::string_view s) {
                out += s;
                return 0;
              }),
              0);
    return out;
  }

  // Parses the bytes and reads them into the global state; the version read from the file ends up
  // in Files().info_version_pc, which is returned.
  static std::string Read(const std::string &xml) {
    sk::xml::Document doc;
    EXPECT_TRUE(doc.LoadBytes(xml));
    EXPECT_EQ(ReadPrgFromXML(doc.Root()), 0);
    return Files().info_version_pc;
  }

  // Builds a minimal list with the given elements in order and without escaping, so a case can put
  // a reference such as &#x20AC; straight into a value.
  static std::string File(const std::vector<std::pair<std::string, std::string>> &elements) {
    std::string xml = "<parameterlist version=\"X\">\n";
    for (const auto &[ncode, pdef] : elements) {
      xml += "<parameter ncode=\"" + ncode + "\" pdef=\"" + pdef + "\"/>\n";
    }
    return xml + "</parameterlist>\n";
  }

  // Splits at each '\n'. The EXPECT fails when the text does not end with a newline, so a last
  // line without its line end shows up.
  static std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "every line ends";
    return lines;
  }

  CapturedMessages view_;
};

TEST_F(ProgramFile, WrittenBytes) {
  // Only logic channel 0xC0B and the activation hold values, so only their lines carry a pdef; the
  // other channels are written empty.
  SetParaLogicChannel(MakeParaEntry(0xC0B, "3"));
  SetParaTimeSwitchActivation(MakeParaEntry(0xC1F, "1"));
  // The fields go to the file out of struct order. The fourth value, 30, lands in 0c15 and the
  // fifth, 7, in 0c14. The pairs 15, 3 and 5, 7 become 0315 and 0705, month first.
  Ts().Para[0] = {5, 1, 8, 30, 7, 0, 2, 15, 3, 5, 7};
  Ts().Para[49].endMonth = 12;
  Ts().Para[49].endDay = 31;
  const std::vector<std::string> lines = Lines(Write("V1.2 <&>\"", "2013-07-04"));
  // 508 lines: the declaration, the opening tag, the four channels 0c0a to 0c0d, 50 programs of 10
  // elements, the activation and the closing tag.
  ASSERT_EQ(lines.size(), 508u);
  EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>");
  // The version's <, &, > and " are written as entities, so the attribute stays well formed.
  EXPECT_EQ(lines[1], "<parameterlist version=\"V1.2 &lt;&amp;&gt;&quot;\" date=\"2013-07-04\">");
  EXPECT_EQ(lines[2], "    <parameter ncode=\"0c0a\" pdef=\"\" />");
  EXPECT_EQ(lines[3], "    <parameter ncode=\"0c0b\" pdef=\"3\" />");
  EXPECT_EQ(lines[5], "    <parameter ncode=\"0c0d\" pdef=\"\" />");
  const std::vector<std::string> program1(lines.begin() + 6, lines.begin() + 16);
  EXPECT_EQ(program1, (std::vector<std::string>{
                          "    <parameter ncode=\"0c10\" pdef=\"1\" />",
                          "    <parameter ncode=\"0c11\" pdef=\"5\" />",
                          "    <parameter ncode=\"0c12\" pdef=\"1\" />",
                          "    <parameter ncode=\"0c13\" pdef=\"8\" />",
                          "    <parameter ncode=\"0c14\" pdef=\"7\" />",
                          "    <parameter ncode=\"0c15\" pdef=\"30\" />",
                          "    <parameter ncode=\"0c16\" pdef=\"0\" />",
                          "    <parameter ncode=\"0c17\" pdef=\"2\" />",
                          "    <parameter ncode=\"0c18\" pdef=\"0315\" />",
                          "    <parameter ncode=\"0c19\" pdef=\"0705\" />",
                      }));
  // Program 50 starts 490 lines after program 1, after 49 programs of 10 lines each; its number is
  // its index 49 plus one.
  EXPECT_EQ(lines[6 + 490], "    <parameter ncode=\"0c10\" pdef=\"50\" />");
  EXPECT_EQ(lines[6 + 499], "    <parameter ncode=\"0c19\" pdef=\"1231\" />");
  EXPECT_EQ(lines[506], "    <parameter ncode=\"0c1f\" pdef=\"1\" />");
  EXPECT_EQ(lines[507], "</parameterlist> ");
}

TEST_F(ProgramFile, FirstFailingWriteEndsTheFile) {
  int writes = 0;
  // Only the third call fails; the writer returns that call's value unchanged, and writes stays at
  // 3, so no call followed it.
  const int32_t result = writePrgListXML([&](std::string_view) { return ++writes == 3 ? -28 : 0; });
  EXPECT_EQ(result, -28);
  EXPECT_EQ(writes, 3);
}

TEST_F(ProgramFile, WrittenFileReadsBackIntoAnotherStore) {
  tstest::RandomPrograms(7);
  SetParaLogicChannel(MakeParaEntry(0xC0D, "9"));
  SetParaTimeSwitchActivation(MakeParaEntry(0xC1F, "1"));
  const std::string file = Write();
  auto texts = [] {
    std::vector<std::string> all;
    // Each program's fields are taken as text, PRG_COUNT × PRG_FIELD_COUNT values in order, so
    // that the written and the read-back stores can be compared directly.
    for (int i = 0; i < PRG_COUNT; ++i) {
      for (int f = 0; f < PRG_FIELD_COUNT; ++f) {
        all.push_back(GetIPrgStrVal(i, f));
      }
    }
    return all;
  };
  const std::vector<std::string> written = texts();

  const TsData empty; // read back into a time switch that holds nothing
  EXPECT_EQ(Read(file), "V1.2");
  EXPECT_TRUE(view_.messages.empty());
  // All 50 programs of the file are counted as loaded.
  EXPECT_EQ(Ts().ubAmountProgLoadedG, 50);
  EXPECT_EQ(texts(), written);
  // Logic channel 3 is 0xC0D, counting from 0xC0A as channel 0.
  EXPECT_EQ(ParaValueText(GetParaLogicChannel(3)), "9");
  EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), "1");
}

TEST_F(ProgramFile, ReaderCases) {
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> elements;
    uint8_t programsLoaded;
    std::vector<std::string> messages;
  };
  // Each case gives its elements, the program count after reading and the messages shown. A 0c10
  // element begins a program, and the ten places from it are that program's fields; an eleventh
  // element before the next 0c10 is refused. "0x12" is not a hex number, so reading stops there
  // and the later program 2 is never counted. 0983 is not a program field yet still takes a place,
  // and elements numbered 0000 are skipped without counting.
  const std::vector<Case> cases = {
      {"no program element", {{"0c0a", "1"}, {"0c1f", "1"}}, 0, {}},
      {"only the first program's number", {{"0c10", "1"}}, 1, {}},
      {"field before any program is ignored", {{"0c11", "7"}, {"0c10", "1"}, {"0c11", "3"}}, 1, {}},
      {"malformed number stops",
       {{"0c10", "1"}, {"0x12", "1"}, {"0c10", "2"}},
       1,
       {"Malformed hex-number in file!\n"}},
      {"eleventh element of a program",
       {{"0c10", "1"},
        {"0c11", "1"},
        {"0c12", "1"},
        {"0c13", "1"},
        {"0c14", "1"},
        {"0c15", "1"},
        {"0c16", "1"},
        {"0c17", "1"},
        {"0c18", "0101"},
        {"0c19", "1231"},
        {"0c11", "2"}},
       1,
       {"Program numbers invalid!\n"}},
      {"an unknown element counts as a place", {{"0c10", "1"}, {"0983", "1"}, {"0c11", "2"}}, 1, {}},
      {"numbers 0000 are ignored", {{"0000", "5"}, {"0000", "5"}}, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp is called again to clear the previous case's messages; TearDown is not called between
    // cases, so the view stays set.
    SetUp();
    const TsData fresh; // each case on a time switch of its own
    Read(File(c.elements));
    EXPECT_EQ(Ts().ubAmountProgLoadedG, c.programsLoaded);
    EXPECT_EQ(view_.messages, c.messages);
  }
}

TEST_F(ProgramFile, FieldsAreTakenByPlaceAndKeepTheirNumbers) {
  // The channels field is the second element after 0xC10, whatever number it carries there.
  Read(File({{"0c10", "1"}, {"0c15", "9"}, {"0C12", "1"}}));
  EXPECT_EQ(Ts().Para[0].channels, 9);
  EXPECT_EQ(Ts().Para[0].state, 1);
  ParaEntry entry{};
  // Field 1 of program 0 still reports its own number 0xC11, not the 0c15 the file carried in that
  // place.
  GetParaFromPrgList(&entry, 0, 1);
  EXPECT_EQ(entry.id, 0xC11);
  EXPECT_EQ(entry.status, 0);
}

TEST_F(ProgramFile, StopsAtTheFiftyFirstProgramKeepingWhatWasRead) {
  std::vector<std::pair<std::string, std::string>> elements;
  for (int p = 1; p <= 51; ++p) {
    elements.push_back({"0c10", std::to_string(p)});
    // Program p gets channels p % 16, so program 50 should hold 50 % 16 = 2.
    elements.push_back({"0c11", std::to_string(p % 16)});
  }
  Read(File(elements));
  EXPECT_EQ(view_.messages, std::vector<std::string>{"Program numbers invalid!\n"});
  // Program 50, at index 49, was still read before the fifty-first stopped the reading.
  EXPECT_EQ(Ts().Para[49].channels, 50 % 16);
  EXPECT_EQ(Ts().ubAmountProgLoadedG, 51); // the count of programs the file began
}

TEST_F(ProgramFile, MoreThan505ElementsWarnAndReadOn) {
  // 505 elements of a number the time switch does not use, then the activation as the 506th; going
  // past 505 brings the warning, yet the activation after it is still read.
  std::vector<std::pair<std::string, std::string>> elements(505, {"0983", "1"});
  elements.push_back({"0c1f", "1"});
  Read(File(elements));
  EXPECT_EQ(view_.messages,
            std::vector<std::string>{"Parameters which are not belonging to Timeswitch will be discarded!"});
  EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), "1");
}

TEST_F(ProgramFile, NumberTexts) {
  struct Case {
    const char *ncode;
    bool activation; // read as 0xC1F
  };
  // Upper and lower case both match, and so does a number without its leading 0. A leading space
  // or an empty text does not, while text after a hex start, as in "0c1f;x", is left aside.
  const Case cases[] = {{"0C1F", true}, {"c1f", true}, {" c1f", false}, {"", false}, {"0c1f;x", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ncode);
    SetUp();
    const TsData fresh; // each case on a time switch of its own
    Read(File({{c.ncode, "1"}}));
    EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), c.activation ? "1" : "");
    EXPECT_TRUE(view_.messages.empty());
  }
  // A parameter without ncode reads as number 0 and is ignored.
  Read("<a><parameter pdef=\"1\"/></a>");
  EXPECT_TRUE(view_.messages.empty());
}

// A value or version that Latin-1 cannot hold refuses the whole file before anything changes: with a
// '?' in its place it would reach the controller as another value. What the reading never takes, or
// what stands after the place where it stops, is not asked for.
TEST_F(ProgramFile, TextsBeyondLatin1RefuseTheFileNamingTheCharacter) {
  struct Case {
    const char *name;
    std::string xml;
    const char *message; // none: the file is read
  };
  // The declaration makes the first case's raw bytes read as UTF-8; the other cases use character
  // references, which need no declaration.
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  // Each message names the parameter by its number, or "version", along with the character and the
  // value with that character shown as <U+...>. In the last two cases the character stands where
  // reading never takes it: 0983 is no field it uses, and reading stops at "0x1" before reaching
  // 0c1f.
  const Case cases[] = {
      {"utf-8 euro sign in a channel", utf8 + File({{"0c10", "2"}, {"0c0a", "\xE2\x82\xAC"}}),
       "P.C0A: The character U+20AC of \"<U+20AC>\" has no ISO-8859-1 form.\n"},
      {"euro reference in a program field", File({{"0c10", "2"}, {"0c11", "3&#x20AC;"}}),
       "P.C11: The character U+20AC of \"3<U+20AC>\" has no ISO-8859-1 form.\n"},
      {"activation", File({{"0c1f", "&#x431;"}}),
       "P.C1F: The character U+0431 of \"<U+0431>\" has no ISO-8859-1 form.\n"},
      {"version", "<p version=\"V&#x20AC;\"><parameter ncode=\"0c10\" pdef=\"2\"/></p>",
       "version: The character U+20AC of \"V<U+20AC>\" has no ISO-8859-1 form.\n"},
      {"an element the reading ignores", File({{"0c10", "2"}, {"0983", "&#x20AC;"}}), nullptr},
      {"after a malformed number", File({{"0c10", "2"}, {"0x1", "1"}, {"0c1f", "&#x20AC;"}}), nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const TsData fresh; // each case on a time switch of its own
    // Known values are set before reading, so that after a refusal each one can be checked as
    // unchanged.
    SetHeaderText(Files().info_version_pc, "kept");
    SetParaLogicChannel(MakeParaEntry(0xC0A, "7"));
    Ts().Para[0].channels = 9;
    sk::xml::Document doc;
    ASSERT_TRUE(doc.LoadBytes(c.xml));
    const int32_t result = ReadPrgFromXML(doc.Root());
    if (c.message == nullptr) {
      EXPECT_EQ(result, 0);
      // The file's single program is counted, since reading either went past it or stopped after
      // it.
      EXPECT_EQ(Ts().ubAmountProgLoadedG, 1);
      continue;
    }
    // A refusal returns 1 and shows exactly one message.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(view_.messages, std::vector<std::string>{c.message});
    EXPECT_STREQ(Files().info_version_pc, "kept");
    EXPECT_EQ(ParaValueText(GetParaLogicChannel(0)), "7");
    EXPECT_EQ(Ts().Para[0].channels, 9);
    EXPECT_EQ(Ts().ubAmountProgLoadedG, 0) << "the program the file began is not counted";
  }
}

// "é" is Latin-1: a UTF-8 file's, a reference's and a Latin-1 file's are the same character.
TEST_F(ProgramFile, Latin1CharactersReadFromAnyEncoding) {
  for (const std::string &xml :
       {std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><p version=\"Caf\xC3\xA9\"/>"),
        std::string("<p version=\"Caf&#xE9;\"/>"),
        std::string("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><p version=\"Caf\xE9\"/>")}) {
    // Each of the three forms gives the same single byte 0xE9 at the end of the version.
    EXPECT_EQ(Read(xml), "Caf\xE9") << xml;
  }
  EXPECT_TRUE(view_.messages.empty());
}

// Through the file front end: in time-switch mode WriteXML and ReadXML use the program file.
TEST_F(ProgramFile, FileFrontEndUsesTheProgramFormInTimeSwitchMode) {
  // Registers the program form with the file front end; the end of the test removes it again with
  // SetProgramFileForm(nullptr).
  RegisterProgramFileForm();
  SetHeaderText(Link().Data().info_version_ctr, "KD9M 3.12");
  SetHeaderText(Files().date, "2026-12-14");
  Ts().Para[3].channels = 6;
  // With time-switch mode on, WriteXML and ReadXML take the program form.
  SetFlagTS(1);
  ASSERT_EQ(WriteXML(std::string("timer.xml")), 0);
  const std::string bytes = sk::test::ReadFileBytes("timer.xml");
  // find('>') stops at the declaration's ?>, and three more characters take in that > and the \r\n
  // after it, so the file on disk has \r\n line ends.
  EXPECT_EQ(bytes.substr(0, bytes.find('>') + 3),
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n");
  // The last 21 characters are the \r\n before the tag, the 17 characters of "</parameterlist> "
  // and the final \r\n.
  EXPECT_EQ(bytes.substr(bytes.size() - 21), "\r\n</parameterlist> \r\n");

  // These are cleared so the read below must restore both from the file.
  Ts().Para[3].channels = 0;
  SetHeaderText(Files().info_version_pc, "");
  ASSERT_EQ(ReadXML(std::string("timer.xml")), 0);
  EXPECT_EQ(Ts().Para[3].channels, 6);
  EXPECT_STREQ(Files().info_version_pc, "KD9M 3.12");
  EXPECT_EQ(Ts().ubAmountProgLoadedG, 50);

  // Mode off: the parameter form, which refuses the empty parameter list.
  SetFlagTS(0);
  EXPECT_EQ(WriteXML(std::string("list.xml")), 3);
  // Unregisters the program form so later tests start without it.
  SetProgramFileForm(nullptr);
}

} // namespace
