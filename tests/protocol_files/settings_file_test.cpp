/*
 * Tests ReadConfig and WriteConfig, which keep the program's settings in one config element whose
 * attributes carry the port, folder, default file names, timeout, display mode, tab switches and
 * key selector. Writing is checked byte for byte against the declaration and attribute order the
 * writer emits. Reading is checked for defaults on a missing or unusable file, tolerance of other
 * layouts, and how bad numbers and long texts are handled. Constructing MainState, RunSettings and
 * RunFiles before a read starts it from a new run's settings. Two threaded tests check that texts
 * are read whole while another thread replaces them, and the last test traces which file is read
 * and which is written back.
 */
#include "protocol/settings_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "protocol/file_names.h"
#include "protocol/file_scrambling.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "protocol/run_settings.h"
#include "state/main_state.h"
#include "tests/common/fifo_feeder.h"
#include "tests/common/test_support.h"

namespace {

using sk::test::ReadFileBytes;
using sk::test::WriteFileBytes;

// The writer's exact first line, ending in CRLF. Tests prepend it to expected output and to files
// they write for reading.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n";

class SettingsFile : public ::testing::Test {
protected:
  void SetUp() override {
    // Both the file in the current folder and the one WriteConfig would write are removed, so no
    // test reads another's settings.
    std::filesystem::remove_all(kConfigFileName);
    std::filesystem::remove_all(ConfigWritePath());
  }
  void TearDown() override {
    std::filesystem::remove_all(kConfigFileName);
    std::filesystem::remove_all(ConfigWritePath());
  }
  // A settings file with the given attributes of the config element.
  static void WriteConfigWith(const std::string &attributes) {
    WriteFileBytes(kConfigFileName, kDeclaration + "<config " + attributes + "/>\r\n");
  }
};

TEST_F(SettingsFile, WritesTheDefaultsByteForByte) {
  ASSERT_EQ(WriteConfig(), 0);
  // The key selectors are stored in users' files: this pins the table as well as the format.
  EXPECT_EQ(ReadFileBytes(ConfigWritePath()),
            kDeclaration + "<config ser_comport=\"1\" directory=\"\" defaultnamexml=\"*.xml\" "
                           "defaultnametxt=\"*.txt\" timeout_para_access=\"0\" displaymode=\"\" "
                           "kvb_timer_tab=\"1\" log_conv_tab=\"1\" encryption_key=\"1591668747\" "
                           "mobilenetwork=\"0\" prod_test_tab=\"0\"/>\r\n");
}

TEST_F(SettingsFile, WritesEscapedTextsAndNegativeSelectors) {
  // A negative port and a key whose selector comes out negative check that signed values keep
  // their sign.
  SetComPort(-3);
  // Holds all four characters that XML escapes in attributes, plus a Latin-1 byte that is written
  // unchanged under the iso-8859-1 declaration.
  Files().directory = "/home/a&b/<x>/\"q\"/\xE4";
  Files().defaultnamexml = "set.par";
  Files().defaultnametxt = "r.txt";
  Settings().slParaTimeoutG = 2500;
  Settings().displaymode = "SEG7";
  EnableTS(0);
  EnableProdTest(1);
  EnableMobilenetwork(1);
  Settings().ubEncKeyG = 0xBD;
  ASSERT_EQ(WriteConfig(), 0);
  EXPECT_EQ(ReadFileBytes(ConfigWritePath()),
            kDeclaration +
                "<config ser_comport=\"-3\" directory=\"/home/a&amp;b/&lt;x&gt;/&quot;q&quot;/\xE4\" "
                "defaultnamexml=\"set.par\" defaultnametxt=\"r.txt\" timeout_para_access=\"2500\" "
                "displaymode=\"SEG7\" kvb_timer_tab=\"0\" log_conv_tab=\"1\" "
                "encryption_key=\"-761439562\" mobilenetwork=\"1\" prod_test_tab=\"1\"/>\r\n");
}

TEST_F(SettingsFile, RoundTripKeepsEverySetting) {
  SetComPort(7);
  Files().directory = "/data/R&D \xFC";
  Files().defaultnamexml = "a.xml";
  Files().defaultnametxt = "b.txt";
  Settings().slParaTimeoutG = 1234;
  Settings().displaymode = "LCD ";
  EnableTS(0);
  EnableLC(1);
  EnableMobilenetwork(1);
  EnableProdTest(1);
  Settings().ubEncKeyG = 0xFF; // its selector has the top bit set
  ASSERT_EQ(WriteConfig(), 0);

  // The next run.
  MainState mainState;
  RunSettings settings;
  RunFiles files;
  // Each value must come back, including the key and the trailing space in the display mode.
  ASSERT_EQ(ReadConfig(), 0);
  EXPECT_EQ(GetComPort(), 7);
  EXPECT_EQ(Files().directory, "/data/R&D \xFC");
  EXPECT_EQ(Files().defaultnamexml, "a.xml");
  EXPECT_EQ(Files().defaultnametxt, "b.txt");
  EXPECT_EQ(Settings().slParaTimeoutG.load(), 1234);
  EXPECT_EQ(Settings().displaymode, "LCD ");
  EXPECT_EQ(isEnabledTS(), 0);
  EXPECT_EQ(isEnabledLC(), 1);
  EXPECT_EQ(isEnabledMobilenetwork(), 1);
  EXPECT_EQ(isEnabledProdTest(), 1);
  EXPECT_EQ(Settings().ubEncKeyG.load(), 0xFF);
}

TEST_F(SettingsFile, MissingOrBrokenFileLeavesEverySetting) {
  // No file, an empty file, a cut-off element and a document using a DTD entity are each
  // unreadable: ReadConfig returns 1 and the settings keep their defaults.
  for (const char *content : {static_cast<const char *>(nullptr), "", "<config ser_comport=\"5\"",
                              "<!DOCTYPE c [<!ENTITY e \"5\">]><config ser_comport=\"&e;\"/>"}) {
    std::filesystem::remove_all(kConfigFileName);
    if (content != nullptr)
      WriteFileBytes(kConfigFileName, content);
    MainState mainState;
    RunSettings settings;
    RunFiles files;
    // A parameter is put in the list first so the last check shows that even a failed read empties
    // it.
    ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x10, "1")));
    EXPECT_EQ(ReadConfig(), 1);
    EXPECT_EQ(GetComPort(), 1);
    EXPECT_EQ(Files().directory, "");
    EXPECT_EQ(Files().defaultnamexml, "*.xml");
    EXPECT_EQ(Files().defaultnametxt, "*.txt");
    EXPECT_EQ(Settings().slParaTimeoutG.load(), 0);
    EXPECT_EQ(isEnabledTS(), 1);
    EXPECT_EQ(isEnabledLC(), 1);
    EXPECT_EQ(isEnabledProdTest(), 0);
    EXPECT_EQ(isEnabledMobilenetwork(), 0);
    EXPECT_EQ(Settings().ubEncKeyG.load(), 0);
    EXPECT_EQ(GetCurrentParaCount(), 0); // cleared all the same
  }
}

TEST_F(SettingsFile, AFileThatIsNoRegularFileIsNotReadAndNeverBlocks) {
  {
    // A reader that waited for the FIFO's writer would take this port.
    sk::test::FifoFeeder fifo(kConfigFileName, kDeclaration + "<config ser_comport=\"5\"/>\r\n");
    ASSERT_TRUE(fifo.Made());
    EXPECT_EQ(ReadConfig(), 1);
    EXPECT_EQ(GetComPort(), 1);
  }
  // A symbolic link to /dev/zero is refused the same way, and the port keeps its default of 1.
  std::filesystem::create_symlink("/dev/zero", kConfigFileName);
  EXPECT_EQ(ReadConfig(), 1);
  EXPECT_EQ(GetComPort(), 1);
}

TEST_F(SettingsFile, MissingAttributesReadAsZeroOrEmpty) {
  Settings().slParaTimeoutG = 777;
  Settings().ubEncKeyG = 0x42;
  SetComPort(9);
  Files().directory = "old";
  // Only log_conv_tab and encryption_key are given. The values set above show which missing
  // attributes reset a setting and which leave it alone.
  WriteConfigWith("log_conv_tab=\"0\" encryption_key=\"1992833939\"");
  ASSERT_EQ(ReadConfig(), 0);
  EXPECT_EQ(GetComPort(), 0);
  EXPECT_EQ(Files().directory, "");
  EXPECT_EQ(Files().defaultnamexml, "*.xml");
  EXPECT_EQ(Settings().slParaTimeoutG.load(), 777); // left unchanged when missing
  EXPECT_EQ(isEnabledTS(), 0);                      // a missing tab switch switches the tab off
  EXPECT_EQ(isEnabledLC(), 0);
  EXPECT_EQ(Settings().ubEncKeyG.load(), 0x42); // log conversion off: the key is not read
}

TEST_F(SettingsFile, KeyIsReadOnlyWithLogConversionOn) {
  // With log conversion on, the selector is looked up and sets the key. Without a selector, the
  // key becomes 0.
  WriteConfigWith("log_conv_tab=\"1\" encryption_key=\"1992833939\"");
  ASSERT_EQ(ReadConfig(), 0);
  EXPECT_EQ(Settings().ubEncKeyG.load(), 1);
  WriteConfigWith("log_conv_tab=\"1\"");
  ASSERT_EQ(ReadConfig(), 0);
  EXPECT_EQ(Settings().ubEncKeyG.load(), 0); // a missing selector is an unknown one
}

TEST_F(SettingsFile, ReaderToleratesWhatTheFileMayHold) {
  // Root name not examined, attributes in any order, extra attributes, LF line ends, a UTF-8 file.
  WriteFileBytes(kConfigFileName, "<?xml version=\"1.0\"?>\n<settings extra=\"1\" prod_test_tab=\"1\" "
                                  "directory=\"/d/\xC3\xBC\" ser_comport=\" 4 \"/>\n");
  ASSERT_EQ(ReadConfig(), 0);
  // Spaces around a number are accepted.
  EXPECT_EQ(GetComPort(), 4);
  // The two-byte UTF-8 character comes back as its one-byte Latin-1 form.
  EXPECT_EQ(Files().directory, "/d/\xFC");
  EXPECT_EQ(isEnabledProdTest(), 1);
}

TEST_F(SettingsFile, MalformedNumbersReadAsZeroAndLongTextsAreCut) {
  const std::string longName(400, 'n');
  // Trailing letters, a timeout beyond the 32-bit range, a hex form and a bare minus are all
  // malformed and read as 0.
  WriteConfigWith("ser_comport=\"12abc\" timeout_para_access=\"99999999999\" kvb_timer_tab=\"0x1\" "
                  "log_conv_tab=\"1\" encryption_key=\"-\" directory=\"" +
                  longName + "\" displaymode=\"" + longName + "\"");
  Settings().ubEncKeyG = 9;
  ASSERT_EQ(ReadConfig(), 0);
  EXPECT_EQ(GetComPort(), 0);
  EXPECT_EQ(Settings().slParaTimeoutG.load(), 0);
  EXPECT_EQ(isEnabledTS(), 0);
  EXPECT_EQ(Settings().ubEncKeyG.load(), 0);
  // Each 400-character text keeps only its first 259 characters.
  EXPECT_EQ(Files().directory, std::string(259, 'n'));
  EXPECT_EQ(Settings().displaymode, std::string(259, 'n'));
}

TEST_F(SettingsFile, FailedWriteKeepsTheOldFile) {
  const auto target = ConfigWritePath();
  std::filesystem::create_directories(target); // cannot be replaced by a file
  EXPECT_EQ(WriteConfig(), 1);
  EXPECT_TRUE(std::filesystem::is_directory(target));
  // No .sk- temporary may be left beside the target after the failed replace.
  for (const auto &entry : std::filesystem::directory_iterator(target.parent_path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".sk-", 0), std::string::npos) << entry.path();
}

// The window's thread switches the display mode while the timer's thread reads it: a reader sees one
// mode or the other, never a mix.
TEST(DisplayModeSetting, ReadersSeeWholeModesWhileTheyAreSwitched) {
  // Both modes are four characters, so ReplacePrefix swaps only the first four. The tail " and
  // more" then shows whether a reader caught a mixed string.
  Settings().displaymode = "LCD  and more";
  std::thread writer([] {
    for (int i = 0; i < 20000; ++i) {
      Settings().displaymode.ReplacePrefix(i % 2 == 0 ? "SEG7" : "LCD ");
    }
  });
  int torn = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string mode = Settings().displaymode.Get();
    // A torn read is any string other than the two whole modes.
    torn += mode != "SEG7 and more" && mode != "LCD  and more" ? 1 : 0;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
  // The 20000 switches end on i = 19999, which is odd, so LCD was written last. ReplacePrefix
  // returns false when the prefix already matches.
  EXPECT_FALSE(Settings().displaymode.ReplacePrefix("LCD ")) << "the last switch set LCD: nothing to change";
  EXPECT_EQ(Settings().displaymode, "LCD  and more");
}

// A file chosen on the window's thread renews the remembered folder and name while the timer's refresh
// of the parametrisation tab reads the name: the reader sees one whole name or the other.
TEST(FileNameSettings, ReadersSeeWholeNamesWhileAFileIsChosen) {
  const std::string shortName = "a.xml";
  const std::string longName = std::string(200, 'n') + ".xml";
  const std::string shortFolder = "/d";
  const std::string longFolder = "/" + std::string(200, 'f');
  // Starting from the short name means the first value a reader sees is already whole.
  RememberFileName(shortFolder + "/" + shortName, Files().defaultnamexml);
  std::atomic<bool> reading{true};
  std::thread writer([&] {
    // Renews until the reader is done, ending on the short name.
    for (int i = 0; reading || i % 2 == 1; ++i) {
      // Even i writes the long path and odd i the short. The loop can stop only after an odd step,
      // so the short name is what remains.
      RememberFileName(i % 2 == 0 ? longFolder + "/" + longName : shortFolder + "/" + shortName,
                       Files().defaultnamexml);
    }
  });
  int torn = 0;
  for (int i = 0; i < 100000; ++i) {
    // Name and folder are read separately, so each is checked on its own for tearing, not against
    // the other.
    const std::string name = Files().defaultnamexml.Get();
    const std::string folder = Files().directory.Get();
    torn +=
        (name != shortName && name != longName) || (folder != shortFolder && folder != longFolder) ? 1 : 0;
  }
  reading = false;
  writer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(Files().defaultnamexml, shortName);
  EXPECT_EQ(Files().directory, shortFolder);
}

// Where the settings are read from and written back to: the current folder's own file wins, the user's
// folder ($XDG_CONFIG_HOME/servicekit) serves otherwise, and another program's Config.xml is never
// written over.
TEST_F(SettingsFile, LookupAndWriteBackFollowWhereTheFileWasFound) {
  namespace fs = std::filesystem;
  const fs::path user = fs::path(std::getenv("XDG_CONFIG_HOME")) / "servicekit" / kConfigFileName;
  const std::string own5 = kDeclaration + "<config ser_comport=\"5\"/>\r\n";
  const std::string own6 = kDeclaration + "<config ser_comport=\"6\"/>\r\n";
  // A file with another root element is foreign. One with our root but an unknown theme attribute
  // counts as foreign too.
  const std::string foreign = "<?xml version=\"1.0\"?>\n<configuration><add key=\"ser_comport\" value=\"3\"/>"
                              "</configuration>\n";
  const std::string foreignWithOurRoot = kDeclaration + "<config ser_comport=\"7\" theme=\"dark\"/>\r\n";
  // Each case sets which of the two files exist. It then checks ReadConfig's result and the port,
  // WriteConfig's result after the port is set to 42, and which file now holds 42.
  struct Case {
    const char *what;
    std::optional<std::string> here; // ./Config.xml
    std::optional<std::string> mine; // the user's folder
    int32_t read;
    int32_t port;            // after the read
    int32_t written;         // WriteConfig's result
    const char *changedFile; // "here", "mine" or none
  };
  // With only a foreign file here, the read still succeeds with port 0, because the root name is
  // not examined and ser_comport is missing; the write then goes to the user's folder. A foreign
  // file in the user's folder makes WriteConfig return 1 and change nothing.
  const Case cases[] = {
      {"own file here wins", own5, own6, 0, 5, 0, "here"},
      {"user's folder without one here", std::nullopt, own6, 0, 6, 0, "mine"},
      {"neither: written to the user's folder", std::nullopt, std::nullopt, 1, 1, 0, "mine"},
      {"foreign file here, own in the user's folder", foreign, own6, 0, 6, 0, "mine"},
      {"foreign file here only: read as ever, written elsewhere", foreign, std::nullopt, 0, 0, 0, "mine"},
      {"extra attribute: not ours to write over", foreignWithOurRoot, std::nullopt, 0, 7, 0, "mine"},
      {"foreign file in the user's folder stays", std::nullopt, foreign, 0, 0, 1, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(kConfigFileName);
    fs::remove_all(user.parent_path());
    if (c.here) {
      WriteFileBytes(kConfigFileName, *c.here);
    }
    if (c.mine) {
      fs::create_directories(user.parent_path());
      WriteFileBytes(user, *c.mine);
    }
    MainState mainState;
    RunSettings settings;
    EXPECT_EQ(ReadConfig(), c.read);
    EXPECT_EQ(GetComPort(), c.port);
    // None of the case files holds 42, so finding it shows which file was written.
    SetComPort(42);
    EXPECT_EQ(WriteConfig(), c.written);
    const std::string changed = c.changedFile == nullptr ? "" : c.changedFile;
    if (changed == "here") {
      EXPECT_NE(ReadFileBytes(kConfigFileName).find("ser_comport=\"42\""), std::string::npos);
    } else if (c.here) {
      EXPECT_EQ(ReadFileBytes(kConfigFileName), *c.here) << "never written over";
    } else {
      EXPECT_FALSE(fs::exists(kConfigFileName)) << "nothing made here";
    }
    if (changed == "mine") {
      EXPECT_NE(ReadFileBytes(user).find("ser_comport=\"42\""), std::string::npos);
    } else if (c.mine) {
      EXPECT_EQ(ReadFileBytes(user), *c.mine);
    }
  }
  // The user's folder lies outside the files the fixture removes, so it is cleared here.
  fs::remove_all(user.parent_path());
}

} // namespace
