// The test configuration: what a good file gives, what broken files report, and that a refused file
// changes nothing of the configuration in use.
#include <gtest/gtest.h>

#include <string>

#include "shell/core/production_test_config.h"
#include "tests/common/fifo_feeder.h"
#include "tests/common/test_support.h"

namespace {

constexpr const char *kGoodSet = "[Header]\n"
                                 "Version = 1.4\n"
                                 "Comment = \"Line 3 end of line\"\n"
                                 "\n"
                                 "[Test Settings]\n"
                                 "Timeout = 12\n"
                                 "Abort on error = True\n"
                                 "Logfile location = results\n"
                                 "\n"
                                 "[Tasks]\n"
                                 "Relay K1 = 1a\n"
                                 "Motor current = 0x20\n"
                                 "Lamp = FF\n"
                                 "\n"
                                 "; sections need not follow the order of the tasks\n"
                                 "[Lamp]\n"
                                 "Automatic Test = 2\n"
                                 "[Relay K1]\n"
                                 "Automatic Test = 1\n"
                                 "IO under test = 7\n"
                                 "IO for test = 9\n"
                                 "[motor current]\n"
                                 "Automatic Test = 0\n"
                                 "Min Value = 1.5\n"
                                 "Max Value = 20\n";

// Writes the text to set.ini in the working directory and reads that file back, so every case
// reuses the same file name and the expected file names and error messages all say "set.ini". When
// no previous configuration is given, an empty default one is used.
ProdTestConfigResult Read(const std::string &text, const ProdTestConfig &previous = {}) {
  sk::test::WriteFileBytes("set.ini", text);
  return ReadProdTestConfig("set.ini", previous);
}

// A configuration that an earlier load left in use.
ProdTestConfig EarlierSet() {
  // Each field gets a value that neither kGoodSet nor a default configuration has, such as timeout
  // 30 and password "A7". A test can then tell a value kept from the previous configuration from
  // one read anew. testCount 1 matches the single record.
  ProdTestConfig config;
  config.fileName = "earlier.ini";
  config.version = "0.9";
  config.logfileLocation = "old";
  config.timeout = 30;
  config.abortOnError = true;
  config.password = "A7";
  config.testCount = 1;
  config.tests.push_back(ProdTestRecord{"Old test", 0x42, PROD_TEST_VALUE, 0, 0, 0, 0});
  return config;
}

// Tests come out in the order of the Tasks lines, not the order of their sections. "[motor
// current]" still matches the task "Motor current" despite the different case. The Lamp section
// has no bounds or IO keys, so those stay 0. With an empty previous configuration, the missing
// Password gives kDefaultProdTestPassword.
TEST(ProdTestConfig, GoodFileGivesHeaderSettingsAndTestsInFileOrder) {
  const auto result = Read(kGoodSet);
  // Google Test streams the message only when the assertion fails, so result.error is dereferenced
  // only when an error is present.
  ASSERT_FALSE(result.error) << result.error->message;
  const ProdTestConfig &config = *result.config;
  EXPECT_EQ(config.fileName, "set.ini");
  EXPECT_EQ(config.version, "1.4");
  EXPECT_EQ(config.comment, "Line 3 end of line");
  EXPECT_EQ(config.timeout, 12u);
  EXPECT_TRUE(config.abortOnError);
  EXPECT_EQ(config.logfileLocation, "results");
  EXPECT_EQ(config.password, kDefaultProdTestPassword);
  ASSERT_EQ(config.testCount, 3);
  ASSERT_EQ(config.tests.size(), 3u);
  EXPECT_EQ(config.tests[0].name, "Relay K1");
  EXPECT_EQ(config.tests[0].code, 0x1Au);
  EXPECT_EQ(config.tests[0].type, PROD_TEST_SWITCH);
  EXPECT_EQ(config.tests[0].ioUnderTest, 7u);
  EXPECT_EQ(config.tests[0].ioForTest, 9u);
  EXPECT_EQ(config.tests[1].name, "Motor current");
  EXPECT_EQ(config.tests[1].code, 0x20u);
  EXPECT_DOUBLE_EQ(config.tests[1].min, 1.5);
  EXPECT_DOUBLE_EQ(config.tests[1].max, 20);
  EXPECT_EQ(config.tests[2].name, "Lamp");
  EXPECT_EQ(config.tests[2].type, PROD_TEST_OPERATOR);
  EXPECT_EQ(config.tests[2].code, 0xFFu);
  EXPECT_DOUBLE_EQ(config.tests[2].min, 0);
  EXPECT_EQ(config.tests[2].ioUnderTest, 0u);
}

TEST(ProdTestConfig, WindowsLineEndsReadTheSame) {
  std::string text = kGoodSet;
  // Inserting "\r" moves the found "\n" to at+1, so the next search starts at at+2; restarting at
  // at+1 would find the same newline again forever. Example: "a\nb\n" gives at=1, then "a\r\nb\n",
  // and the next search from 3 finds at=4.
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
    text.insert(at, "\r");
  }
  const auto result = Read(text);
  ASSERT_FALSE(result.error) << result.error->message;
  EXPECT_EQ(result.config->version, "1.4");
  EXPECT_EQ(result.config->logfileLocation, "results");
  EXPECT_EQ(result.config->tests.size(), 3u);
}

// Timeout, Abort on error and Password are absent, so the values from EarlierSet stay. Version is
// present, though, so the earlier test list is replaced, even by an empty Tasks section, and
// testCount becomes 0.
TEST(ProdTestConfig, MissingSettingsKeepEarlierValuesAndMissingTextsAreEmpty) {
  const auto result =
      Read("[Header]\nVersion=2\n[Test Settings]\nLogfile location=/tmp/r\n[Tasks]\n", EarlierSet());
  ASSERT_FALSE(result.error) << result.error->message;
  EXPECT_EQ(result.config->timeout, 30u);
  EXPECT_TRUE(result.config->abortOnError);
  EXPECT_EQ(result.config->password, "A7");
  EXPECT_EQ(result.config->comment, "");
  EXPECT_EQ(result.config->testCount, 0);
  EXPECT_TRUE(result.config->tests.empty());
}

// Without a Header version, the version becomes empty and fileName is the new file, even though
// the earlier one had "0.9". The Tasks entry "New" is not read, and the single earlier test stays.
TEST(ProdTestConfig, WithoutVersionTheEarlierTestsStay) {
  const auto result = Read("[Test Settings]\nLogfile location=r\n[Tasks]\nNew = 1\n", EarlierSet());
  ASSERT_FALSE(result.error) << result.error->message;
  EXPECT_EQ(result.config->version, "");
  EXPECT_EQ(result.config->fileName, "set.ini");
  ASSERT_EQ(result.config->tests.size(), 1u);
  EXPECT_EQ(result.config->tests[0].name, "Old test");
}

// Every case must still give a configuration and no error. When a reason is expected, the warning
// is the fixed first sentence, a blank line and that reason. When reason is nullptr, no warning
// may be present. Earlier tests that stay in use count as tests, so no warning is given.
TEST(ProdTestConfig, ASetWithoutAnyTestIsTakenWithTheReasonItCannotPass) {
  struct Case {
    const char *what;
    std::string text;
    ProdTestConfig previous;
    const char *reason; // nullptr: no warning
  };
  const std::string settings = "[Test Settings]\nLogfile location=r\n";
  const Case cases[] = {
      {"empty Tasks", "[Header]\nVersion=1\n" + settings + "[Tasks]\n", {}, "\"Tasks\" names no test."},
      {"no Tasks", "[Header]\nVersion=1\n" + settings, {}, "\"Tasks\" names no test."},
      {"no Version, nothing earlier",
       settings + "[Tasks]\nNew = 1\n[New]\nAutomatic Test=0\n",
       {},
       "Without \"Version\" in \"Header\" the tests are not read."},
      {"no Version, earlier tests stay", settings, EarlierSet(), nullptr},
      {"one test", "[Header]\nVersion=1\n" + settings + "[Tasks]\nT=1\n[T]\nAutomatic Test=2\n", {}, nullptr},
  };
  for (const Case &c : cases) {
    const auto result = Read(c.text, c.previous);
    ASSERT_FALSE(result.error) << c.what << ": " << result.error->message;
    ASSERT_TRUE(result.config) << c.what;
    if (c.reason == nullptr) {
      // The dereference runs only on failure, which is exactly when a warning is present.
      EXPECT_FALSE(result.warning) << c.what << ": " << *result.warning;
    } else {
      ASSERT_TRUE(result.warning) << c.what;
      EXPECT_EQ(*result.warning,
                std::string("No test defined: a run of this configuration cannot pass.\n\n") + c.reason)
          << c.what;
    }
  }
}

// Builds n tasks T0..T(n-1) with code i%10, always one valid hex digit, each with its own section
// where Automatic Test is 0. All Tasks lines come before all sections. Example n=2:
// "T0=0\nT1=1\n[T0]\nAutomatic Test=0\n[T1]\nAutomatic Test=0\n".
std::string TasksOf(int n) {
  std::string text = "[Header]\nVersion=1\n[Test Settings]\nLogfile location=r\n[Tasks]\n";
  std::string sections;
  for (int i = 0; i < n; ++i) {
    text += "T" + std::to_string(i) + "=" + std::to_string(i % 10) + "\n";
    sections += "[T" + std::to_string(i) + "]\nAutomatic Test=0\n";
  }
  return text + sections;
}

// 150 tasks are all read. With 151 the file is still taken and testCount reports 151, but no test
// is read at all; the list is not cut down to 150.
TEST(ProdTestConfig, TestCountLimit) {
  struct Case {
    int tests;
    size_t read;
  };
  for (const Case c : {Case{150, 150}, Case{151, 0}}) {
    const auto result = Read(TasksOf(c.tests));
    ASSERT_FALSE(result.error) << c.tests;
    EXPECT_EQ(result.config->testCount, c.tests);
    EXPECT_EQ(result.config->tests.size(), c.read) << c.tests;
  }
}

TEST(ProdTestConfig, BrokenFilesAreRefusedWithAClearError) {
  using Kind = ProdTestConfigError::Kind;
  const std::string head = "[Header]\nVersion=1\n[Test Settings]\nLogfile location=r\n";
  struct Case {
    const char *what;
    std::string text;
    Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {"test without its section", head + "[Tasks]\nDoor=1\n", Kind::InvalidTest,
       "No valid configuration file selected!\n\nMissing testdefinition: Door"},
      {"section without Automatic Test", head + "[Tasks]\nDoor=1\n[Door]\nMin Value=1\n", Kind::InvalidTest,
       "No valid configuration file selected!\n\nMissing testdefinition: Door"},
      {"Automatic Test 3", head + "[Tasks]\nA=1\nDoor=2\n[A]\nAutomatic Test=0\n[Door]\nAutomatic Test=3\n",
       Kind::InvalidTest, "No valid configuration file selected!\n\nMissing testdefinition: Door"},
      {"code not hexadecimal", head + "[Tasks]\nDoor=1g\n[Door]\nAutomatic Test=0\n", Kind::InvalidTest,
       "No valid configuration file selected!\n\nMissing testdefinition: Door"},
      {"bound not a number", head + "[Tasks]\nDoor=1\n[Door]\nAutomatic Test=0\nMax Value=ten\n",
       Kind::InvalidTest, "No valid configuration file selected!\n\nMissing testdefinition: Door"},
      {"IO not a number", head + "[Tasks]\nDoor=1\n[Door]\nAutomatic Test=0\nIO for test=-2\n",
       Kind::InvalidTest, "No valid configuration file selected!\n\nMissing testdefinition: Door"},
      {"Timeout not a number", head + "[Test Settings]\nTimeout=ten\n", Kind::InvalidSetting,
       "No valid configuration file selected!\n\nInvalid value of \"Timeout\" in [Test Settings]: ten"},
      {"Timeout negative", head + "[Test Settings]\nTimeout=-1\n", Kind::InvalidSetting,
       "No valid configuration file selected!\n\nInvalid value of \"Timeout\" in [Test Settings]: -1"},
      {"Abort on error not a boolean", head + "[Test Settings]\nAbort on error=maybe\n", Kind::InvalidSetting,
       "No valid configuration file selected!\n\nInvalid value of \"Abort on error\" in [Test Settings]: "
       "maybe"},
      {"password not two characters", head + "[Test Settings]\nPassword=ABC\n", Kind::InvalidSetting,
       "No valid configuration file selected!\n\nInvalid value of \"Password\" in [Test Settings]: ABC"},
      {"no logfile location", "[Header]\nVersion=1\n[Tasks]\n", Kind::NoLogfileLocation,
       "No valid log file path in configuration file selected"},
      {"empty logfile location", "[Header]\nVersion=1\n[Test Settings]\nLogfile location=\n",
       Kind::NoLogfileLocation, "No valid log file path in configuration file selected"},
      {"line without =", head + "[Tasks]\nDoor\n", Kind::Unreadable,
       "No valid configuration file selected!\n\nLine 6 of set.ini is not valid."},
      {"line too long", head + "Comment=" + std::string(250, 'x') + "\n", Kind::Unreadable,
       "No valid configuration file selected!\n\nLine 5 of set.ini is longer than 199 characters."},
      {"binary file", std::string("[Header]\nVersion=1\0\x01\x02", 20), Kind::Unreadable,
       "No valid configuration file selected!\n\nset.ini is no text file."},
  };
  for (const Case &c : cases) {
    const auto result = Read(c.text, EarlierSet());
    ASSERT_TRUE(result.error) << c.what;
    EXPECT_FALSE(result.config) << c.what << ": a refused file gives no configuration";
    EXPECT_EQ(result.error->kind, c.kind) << c.what;
    EXPECT_EQ(result.error->message, c.message) << c.what;
  }
}

// The file is a named pipe that FifoFeeder fills with a valid set. The reader must refuse it as
// "not a regular file" and must not block waiting on the pipe.
TEST(ProdTestConfig, AFileThatIsNoRegularFileIsRefusedWithoutBlocking) {
  sk::test::FifoFeeder fifo("fifo.ini", kGoodSet);
  ASSERT_TRUE(fifo.Made());
  const auto result = ReadProdTestConfig("fifo.ini", EarlierSet());
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->kind, ProdTestConfigError::Kind::Unreadable);
  EXPECT_EQ(result.error->message, "No valid configuration file selected!\n\nfifo.ini: not a regular file");
}

// Only the file name is checked, because the rest of the message is not fixed by this test.
TEST(ProdTestConfig, MissingFileIsUnreadable) {
  const auto result = ReadProdTestConfig("absent.ini", EarlierSet());
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->kind, ProdTestConfigError::Kind::Unreadable);
  EXPECT_NE(result.error->message.find("absent.ini"), std::string::npos);
}

// A code may be hexadecimal with or without a 0X prefix, in either case, or in quotes, and it may
// use all 32 bits. "off" reads as false. A bound in exponent form such as -2.5e1 reads as -25.
TEST(ProdTestConfig, ValueFormsThatAreAccepted) {
  struct Case {
    const char *code;
    uint32_t expected;
  };
  for (const Case c : {Case{"0", 0}, Case{"ab", 0xAB}, Case{"0XAB", 0xAB}, Case{"\"F5\"", 0xF5},
                       Case{"FFFFFFFF", 0xFFFFFFFF}}) {
    const auto result = Read(std::string("[Header]\nVersion=1\n[Test Settings]\nLogfile location=r\n"
                                         "Abort on error = off\n[Tasks]\nT=") +
                             c.code + "\n[T]\nAutomatic Test=1\nMin Value=-2.5e1\n");
    ASSERT_FALSE(result.error) << c.code;
    EXPECT_EQ(result.config->tests.at(0).code, c.expected) << c.code;
    EXPECT_DOUBLE_EQ(result.config->tests.at(0).min, -25);
    EXPECT_FALSE(result.config->abortOnError);
  }
  // 100000000 in hexadecimal is 2^32, one past the 32-bit range, so the test is refused.
  const auto tooBig = Read("[Header]\nVersion=1\n[Test Settings]\nLogfile location=r\n[Tasks]\nT=100000000\n"
                           "[T]\nAutomatic Test=1\n");
  ASSERT_TRUE(tooBig.error);
  EXPECT_EQ(tooBig.error->kind, ProdTestConfigError::Kind::InvalidTest);
}

} // namespace
