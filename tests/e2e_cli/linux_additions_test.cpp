// The Linux additions of the command line against the real program and bus library: device paths for
// --comport, --list-ports, why a port does not open, the trace level of one run, the log conversion,
// and manual pages that cover every option --help names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tests/logconv/log_fixture.h"
#include "tests/support/simulated_controller.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sk::test::ProcessResult;

const std::string kServicekit = std::string(SK_BINARY_DIR) + "/shell/Servicekit";
const std::string kSim = std::string(SK_BINARY_DIR) + "/sim/kvb-sim";
const std::string &kVersion = sk::test::kSimulatedVersion;

const std::string kControllerParameters =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n"
    "<parameterlist version=\"" +
    kVersion +
    "\" editor=\"\" serial=\"\" date=\"\">\r\n"
    "  <parameter ncode=\"0001\" pdef=\"10\"/>\r\n"
    "</parameterlist>\r\n";

// The device path that KVB_PORTS.ini of this folder gives a port.
std::string PathOfPort(const std::string &name) {
  const std::string ini = sk::test::ReadFileBytes("KVB_PORTS.ini");
  const auto at = ini.find(name + "=");
  if (at == std::string::npos) {
    return {};
  }
  std::string path = ini.substr(at + name.size() + 1);
  return path.substr(0, path.find_first_of("\r\n"));
}

ProcessResult RunServicekit(std::vector<std::string> arguments, int expected) {
  arguments.insert(arguments.begin(), kServicekit);
  return sk::test::RunUntilExitCode(arguments, expected);
}

// A pseudo-terminal whose other end a test holds: a device that exists but no program serves.
struct PseudoTerminal {
  PseudoTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      path = ptsname(master);
    }
  }
  ~PseudoTerminal() {
    if (master >= 0) {
      close(master);
    }
    if (slave >= 0) {
      close(slave);
    }
  }
  int master = -1;
  int slave = -1;
  std::string path;
};

void OfferPort(const std::string &name, const std::string &path) {
  sk::test::WriteFileBytes("KVB_PORTS.ini", "[PORTS]\n" + name + "=" + path + "\n");
}

class LinuxCommandLine : public ::testing::Test {
protected:
  void StartSimulator() {
    sk::test::WriteFileBytes("controller.xml", kControllerParameters);
    sim_ = sk::test::StartSimulatedController(kSim, "controller.xml");
    ASSERT_NE(sim_, nullptr);
  }
  std::unique_ptr<sk::test::BackgroundProcess> sim_;
};

TEST_F(LinuxCommandLine, ADevicePathOrALinkToItReachesTheListedPort) {
  StartSimulator();
  const std::string device = PathOfPort("COM99");
  ASSERT_FALSE(device.empty());
  // A /dev/serial/by-id name is such a link.
  const fs::path link = fs::current_path() / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  fs::create_symlink(device, link);
  for (const std::string &port : {device, link.string()}) {
    const ProcessResult run = RunServicekit({"--quiet", "--ctrlinfo", "--comport", port}, 0);
    EXPECT_EQ(run.exitCode, 0) << port << ": " << run.err;
    EXPECT_EQ(run.out, "Software version: " + kVersion) << port;
  }
  // A path that leads to no terminal device is told as a port that does not exist, with the reason.
  sk::test::WriteFileBytes("plain", "");
  struct Case {
    std::string path;
    std::string reason;
  };
  for (const Case &c : {Case{"/dev/ttyUSB97", "No such file or directory"},
                        Case{(fs::current_path() / "plain").string(), "not a character device"},
                        Case{"/dev/null", "not a terminal device"}}) {
    const ProcessResult run = RunServicekit({"--ctrlinfo", "--comport", c.path}, 10);
    EXPECT_EQ(run.exitCode, 10) << c.path;
    EXPECT_EQ(run.err, "The port dosen't exist!\n" + c.path + ": " + c.reason + "\n");
  }
}

// Any terminal device path is a port, listed or not: the simulator's pseudo-terminal without a line in
// KVB_PORTS.ini, and a link to it.
TEST_F(LinuxCommandLine, ATerminalPathThatNoListHasIsAPortOfItsOwn) {
  StartSimulator();
  const std::string device = PathOfPort("COM99");
  ASSERT_FALSE(device.empty());
  const std::string ports = sk::test::ReadFileBytes("KVB_PORTS.ini");
  fs::remove("KVB_PORTS.ini");
  fs::create_symlink(device, "socat-tty");
  for (const std::string &port : {device, (fs::current_path() / "socat-tty").string()}) {
    const ProcessResult run = RunServicekit({"--quiet", "--ctrlinfo", "--comport", port}, 0);
    EXPECT_EQ(run.exitCode, 0) << port << ": " << run.err;
    EXPECT_EQ(run.out, "Software version: " + kVersion) << port;
  }
  sk::test::WriteFileBytes("KVB_PORTS.ini", ports); // the simulator takes its line out
}

TEST_F(LinuxCommandLine, ListPortsShowsNameDeviceAndAdapterColumns) {
  PseudoTerminal line;
  ASSERT_FALSE(line.path.empty());
  OfferPort("COM98", line.path);
  const ProcessResult run = sk::test::RunProcess({kServicekit, "--list-ports"}, 30s);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.out.rfind("PORT ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("DEVICE"), std::string::npos);
  EXPECT_NE(run.out.find("LATENCY"), std::string::npos);
  // The file's port comes first, with nothing known of an adapter.
  const std::string second = run.out.substr(run.out.find('\n') + 1);
  EXPECT_TRUE(std::regex_search(second, std::regex("^COM98 +" + line.path + " +- +- +- +- +-\n"))) << run.out;
  EXPECT_EQ(run.err, "");
}

// A device the user may not open: the test drops root (which opens anything) and runs the program as
// nobody on a pseudo-terminal of mode 0600.
TEST_F(LinuxCommandLine, PermissionDeniedNamesTheDeviceTheGroupAndTheRule) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to hand the run to another user";
  }
  const passwd *nobody = getpwnam("nobody");
  if (nobody == nullptr || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs the user nobody and setpriv (util-linux)";
  }
  const std::string uid = std::to_string(nobody->pw_uid);
  const std::string gid = std::to_string(nobody->pw_gid);
  const auto asNobody = [&](const std::string &script) {
    return sk::test::RunProcess({"/usr/bin/setpriv", "--reuid=" + uid, "--regid=" + gid, "--clear-groups",
                                 "--", "/bin/sh", "-c", script},
                                60s);
  };
  if (asNobody("test -x '" + kServicekit + "'").exitCode != 0) {
    GTEST_SKIP() << "nobody cannot reach the built program in " << SK_BINARY_DIR;
  }
  PseudoTerminal line;
  ASSERT_FALSE(line.path.empty());
  ASSERT_EQ(chmod(line.path.c_str(), 0600), 0);
  ASSERT_EQ(chown(line.path.c_str(), 0, 0), 0);
  // A folder that nobody may enter and read, with the port list.
  char pattern[] = "/tmp/sk-nobody-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  sk::test::WriteFileBytes(folder / "KVB_PORTS.ini", "[PORTS]\nCOM98=" + line.path + "\n");
  const ProcessResult run =
      asNobody("cd '" + folder.string() + "' && exec '" + kServicekit + "' --ctrlinfo --comport COM98");
  fs::remove_all(folder);
  EXPECT_EQ(run.exitCode, 10) << run.err;
  // No group may open a device of root:root 0600: joining dialout would not help, its mode must change.
  const std::string &dev = line.path;
  std::string expected = "Could not open port! Permission denied on " + dev +
                         " (root:root, mode 0600). Its mode lets no group open it: give it one, e.g. sudo "
                         "chgrp dialout " +
                         dev + " && sudo chmod 0660 " + dev +
                         " (until the device comes again), and add the user to that group (sudo usermod -aG "
                         "dialout $USER, then log in again).";
  bool ruleInstalled = false;
  for (const char *folder :
       {"/etc/udev/rules.d/", "/run/udev/rules.d/", "/usr/lib/udev/rules.d/", "/lib/udev/rules.d/"}) {
    ruleInstalled = ruleInstalled || fs::exists(std::string(folder) + "60-servicekit.rules");
  }
  if (!ruleInstalled) {
    expected += " Or install the udev rule 60-servicekit.rules.";
  }
  EXPECT_EQ(run.err, expected + "\n");
}

// The command line starts like a command-line tool: Qt and the spreadsheet writer load only with the
// window and the log conversion, and a job with a named port opens it without walking every tty in sysfs
// (the files it touches are seen by strace).
TEST_F(LinuxCommandLine, StartsWithoutTheWindowsLibrariesAndOpensANamedPortWithoutAScan) {
  if (access("/usr/bin/strace", X_OK) != 0 ||
      sk::test::RunProcess({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}, 30s).exitCode != 0) {
    GTEST_SKIP() << "needs strace, allowed to trace";
  }
  const auto filesTouched = [](std::vector<std::string> arguments, int expected) {
    arguments.insert(arguments.begin(),
                     {"/usr/bin/strace", "-f", "-e", "trace=%file", "-o", "files.txt", kServicekit});
    const ProcessResult run = sk::test::RunUntilExitCode(arguments, expected);
    EXPECT_EQ(run.exitCode, expected) << run.err;
    return sk::test::ReadFileBytes("files.txt");
  };
  std::string files = filesTouched({"--version"}, 0);
  for (const char *library : {"libQt6", "libxlsxwriter", "libX11", "libicu"}) {
    EXPECT_EQ(files.find(library), std::string::npos) << library;
  }

  StartSimulator();
  files = filesTouched({"--quiet", "--ctrlinfo", "--comport", "COM99"}, 0);
  EXPECT_EQ(files.find("\"/sys/class/tty\""), std::string::npos) << "the tty class was walked";
  EXPECT_EQ(files.find("libQt6"), std::string::npos);
  std::size_t sysfs = 0;
  for (std::size_t at = 0; (at = files.find("\"/sys/", at)) != std::string::npos; ++at) {
    ++sysfs;
  }
  EXPECT_LT(sysfs, 10u) << files;
}

// What the dynamic loader loaded for one run (LD_DEBUG=libs), the dlopen calls of the run included: the
// files it initialised, one a line. Every attempt of the retries leaves its own file; the last run counts.
std::vector<std::string> LoadedBy(std::vector<std::string> arguments, int expected) {
  for (const auto &entry : fs::directory_iterator(".")) {
    if (entry.path().filename().string().starts_with("loader.")) {
      fs::remove(entry.path());
    }
  }
  arguments.insert(arguments.begin(),
                   {"/usr/bin/env", "LD_DEBUG=libs",
                    "LD_DEBUG_OUTPUT=" + (fs::current_path() / "loader").string(), kServicekit});
  const ProcessResult run = sk::test::RunUntilExitCode(arguments, expected);
  EXPECT_EQ(run.exitCode, expected) << run.err;
  fs::path last;
  for (const auto &entry : fs::directory_iterator(".")) {
    if (entry.path().filename().string().starts_with("loader.") &&
        (last.empty() || fs::last_write_time(entry) > fs::last_write_time(last))) {
      last = entry.path();
    }
  }
  std::vector<std::string> loaded;
  const std::string text = last.empty() ? std::string() : sk::test::ReadFileBytes(last.string());
  const std::string init = "calling init: ";
  for (std::size_t at = 0; (at = text.find(init, at)) != std::string::npos;) {
    at += init.size();
    loaded.push_back(text.substr(at, text.find('\n', at) - at));
  }
  EXPECT_FALSE(loaded.empty()) << "no loader output in " << last;
  return loaded;
}

bool HasLoaded(const std::vector<std::string> &loaded, const std::string &name) {
  return std::any_of(loaded.begin(), loaded.end(),
                     [&](const std::string &file) { return file.find(name) != std::string::npos; });
}

// The command line loads neither Qt nor libsystemd to start: --version maps a handful of libraries, and
// a job loads libsystemd only when its port thread was refused SCHED_FIFO and had to ask RealtimeKit
// (the library's trace says which way it went).
TEST_F(LinuxCommandLine, LoadsLibsystemdAndQtOnlyWhenTheyAreNeeded) {
  if (access("/usr/bin/env", X_OK) != 0) {
    GTEST_SKIP() << "needs /usr/bin/env";
  }
  // The loader's files and the trace stay out of the other tests' folder.
  struct OwnFolder {
    fs::path before = fs::current_path();
    OwnFolder() {
      fs::create_directory("loads-on-demand");
      fs::current_path("loads-on-demand");
    }
    ~OwnFolder() {
      fs::current_path(before);
      fs::remove_all("loads-on-demand");
    }
  } folder;
  std::vector<std::string> loaded = LoadedBy({"--version"}, 0);
  for (const char *library : {"libsystemd", "libQt6", "libicu", "libxlsxwriter"}) {
    EXPECT_FALSE(HasLoaded(loaded, library)) << library;
  }
  EXPECT_LT(loaded.size(), 8u) << ::testing::PrintToString(loaded);

  StartSimulator();
  loaded = LoadedBy({"--quiet", "--trace", "2", "--ctrlinfo", "--comport", "COM99"}, 0);
  EXPECT_FALSE(HasLoaded(loaded, "libQt6"));
  std::string trace;
  for (const auto &entry : fs::directory_iterator(".")) {
    if (entry.path().filename().string().starts_with("KVB_VOV2_")) {
      trace += sk::test::ReadFileBytes(entry.path().string());
    }
  }
  ASSERT_NE(trace.find("SCHED_FIFO"), std::string::npos) << "the port thread's priority is not traced:\n"
                                                         << trace;
  const bool askedRealtimeKit = trace.find("RealtimeKit") != std::string::npos;
  EXPECT_EQ(HasLoaded(loaded, "libsystemd"), askedRealtimeKit) << trace;
  sim_.reset(); // before its folder goes
}

TEST_F(LinuxCommandLine, TraceLevelForOneRun) {
  StartSimulator();
  const auto traces = [] {
    int count = 0;
    for (const auto &entry : fs::directory_iterator(".")) {
      count += entry.path().filename().string().rfind("KVB_VOV2_", 0) == 0 ? 1 : 0;
    }
    return count;
  };
  ProcessResult run = RunServicekit({"--quiet", "--ctrlinfo", "--comport", "COM99"}, 0);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(traces(), 0) << "no KVB_LOG.ini: no trace";
  run = RunServicekit({"--quiet", "--trace", "2", "--ctrlinfo", "--comport", "COM99"}, 0);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(traces(), 1);
  EXPECT_EQ(RunServicekit({"--trace", "9", "--ctrlinfo"}, 1).out, "Wrong Value after \"--trace\"!\n");
}

// The options that a program's --help names, in the roff spelling of its manual page.
std::set<std::string> HelpOptions(const std::string &program) {
  const ProcessResult help = sk::test::RunProcess({program, "--help"}, 30s);
  std::set<std::string> options;
  const std::regex option("(^|[\\s\\[{|(])(--[a-z][a-z0-9-]*)");
  for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it) {
    std::string name = (*it)[2];
    std::string roff;
    for (const char c : name) {
      roff += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    options.insert(roff);
  }
  return options;
}

TEST(ManualPages, CoverEveryOptionThatHelpNames) {
  struct Case {
    std::string program;
    std::string page;
    std::size_t atLeast;
  };
  const Case cases[] = {{kServicekit, "servicekit.1", 25}, {kSim, "kvb-sim.1", 20}};
  for (const Case &c : cases) {
    const std::string page = sk::test::ReadFileBytes(std::string(SK_SOURCE_DIR) + "/dist/" + c.page);
    const std::set<std::string> options = HelpOptions(c.program);
    EXPECT_GE(options.size(), c.atLeast) << c.program << " --help";
    for (const std::string &option : options) {
      std::string pattern;
      for (const char ch : option) {
        pattern += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
      }
      // The whole option, not the start of a longer one.
      EXPECT_TRUE(std::regex_search(page, std::regex(pattern + "(?![a-z0-9]|\\\\-)")))
          << c.page << " lacks " << option;
    }
  }
}

// A controller folder of one day's log, scrambled with the key of the settings below.
class ConvertLogs : public ::testing::Test {
protected:
  void SetUp() override {
    // Log conversion on, key selector of the key byte 0xBD.
    sk::test::WriteFileBytes("Config.xml", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                                           "<config log_conv_tab=\"1\" encryption_key=\"-761439562\"/>\n");
    sk::test::LogFolderFixture fixture("00012345", 0xBD);
    const fs::path folder = fixture.LogFolder("LOG", 1);
    sk::test::LogSpec log = sk::test::GeneratedLog(2024, 5, 17, sk::test::Ms(8, 0, 0), 300);
    log.header = {{"Unit", "KVB-S"}, {"File", "log"}};
    fixture.AddScrambled(folder, "a.log", sk::test::PlainLog(log), sk::test::LocalTime(2024, 5, 17, 9, 0, 0));
    fixture.AddIdx(folder, {"a.log"});
  }
};

TEST_F(ConvertLogs, WritesTheWorkbooksAndEndsWithZero) {
  const ProcessResult run =
      sk::test::RunProcess({kServicekit, "--convert-logs", "00012345", "--out", "report"}, 120s);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("100 %"), std::string::npos) << "progress on stderr: " << run.err;
  EXPECT_EQ(run.out.rfind("report/00012345_*_report.*", 0), 0u) << run.out;
  std::vector<std::string> workbooks;
  for (const auto &entry : fs::directory_iterator("report")) {
    workbooks.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(workbooks.size(), 1u);
  EXPECT_EQ(workbooks[0].rfind("00012345_", 0), 0u) << workbooks[0];
  EXPECT_NE(workbooks[0].find(".xlsx"), std::string::npos) << workbooks[0];
}

TEST_F(ConvertLogs, WrongInputEndsWithOneAndSaysWhy) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  fs::create_directory("empty");
  const Case cases[] = {
      {{"--convert-logs", "missing"}, "No such folder: missing\n"},
      {{"--convert-logs", "empty"}, "Folder doesn't contain any logfiles: empty\n"},
      {{"--convert-logs", "00012345", "--from", "17.05.2024"}, "Wrong Value after \"--from\"!"},
      {{"--convert-logs", "00012345", "--to", "2024-05-17 25:00"}, "Wrong Value after \"--to\"!"},
      {{"--convert-logs", "00012345", "--kinds", "DX"}, "Wrong Value after \"--kinds\"!"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> argv{kServicekit};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult run = sk::test::RunProcess(argv, 60s);
    EXPECT_EQ(run.exitCode, 1) << c.error;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
  }
  EXPECT_FALSE(fs::exists("00012345_xlsx")) << "nothing made";
}

} // namespace
