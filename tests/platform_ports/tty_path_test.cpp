// Which named paths can be ports, told without opening them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/ports/tty_path.h"
#include "tests/common/test_support.h"

namespace {

namespace fs = std::filesystem;
using sk::ports::IsTerminalDevice;
using sk::ports::TtyPathRefusal;

TEST(TtyPathRefusal, OnlyTerminalDevicesPass) {
  // Opens a real pseudo-terminal pair; the slave path from ptsname stays a live terminal device
  // only while the master is open.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string pty = ptsname(master);
  sk::test::WriteFileBytes("tty-path-file", "");
  fs::create_symlink(pty, "link-to-pty");
  fs::create_symlink("/dev/null", "link-to-null");
  struct Case {
    std::string path;
    std::optional<std::string> refusal;
  };
  // Symlinks are followed. /dev/null is a character device but no terminal, and a regular file or
  // a directory is no character device. A missing path and an empty one both give the ENOENT text.
  const Case cases[] = {
      {pty, std::nullopt},
      {"link-to-pty", std::nullopt},
      {"/dev/tty", std::nullopt},
      {"/dev/null", "not a terminal device"},
      {"link-to-null", "not a terminal device"},
      {"tty-path-file", "not a character device"},
      {".", "not a character device"},
      {"/dev/kvb-no-such-tty", "No such file or directory"},
      {"", "No such file or directory"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(TtyPathRefusal(c.path), c.refusal) << c.path;
  }
  // Closing the master removes the slave node, which the last check relies on.
  close(master);
  EXPECT_EQ(TtyPathRefusal(pty), "No such file or directory") << "gone with its master";
}

// Device classes as sysfs tells them: a tty-class device passes, another class does not, nor a number
// sysfs does not know; pseudo-terminal slaves need no entry.
TEST(IsTerminalDevice, FollowsTheClassOfTheDeviceNumber) {
  // A fake sysfs under the working folder: dev/char/MAJOR:MINOR/subsystem links to a class folder,
  // and the class name decides the answer.
  const fs::path sys = fs::current_path() / "sys";
  fs::create_directories(sys / "class/tty");
  fs::create_directories(sys / "class/mem");
  fs::create_directories(sys / "dev/char/4:64");
  fs::create_directories(sys / "dev/char/1:3");
  fs::create_symlink("../../../class/tty", sys / "dev/char/4:64/subsystem");
  fs::create_symlink("../../../class/mem", sys / "dev/char/1:3/subsystem");
  EXPECT_TRUE(IsTerminalDevice(4, 64, sys.string()));
  EXPECT_FALSE(IsTerminalDevice(1, 3, sys.string()));
  // 188:0 has no entry and fails; majors 136 and 143 pass with no entry while 144 does not,
  // matching the Linux pseudo-terminal slave range.
  EXPECT_FALSE(IsTerminalDevice(188, 0, sys.string()));
  EXPECT_TRUE(IsTerminalDevice(136, 5, sys.string()));
  EXPECT_TRUE(IsTerminalDevice(143, 0, sys.string()));
  EXPECT_FALSE(IsTerminalDevice(144, 0, sys.string()));
}

} // namespace
