#include "platform/files/locked_temporary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace {

namespace fs = std::filesystem;
using sk::files::CreateLockedTemporary;
using sk::files::IsTemporaryName;
using sk::files::LockedTemporary;
using sk::files::RemoveOwnLeftovers;

constexpr const char *kPrefix = ".sk-";
constexpr const char *kMark = "user.servicekit.temporary";

std::set<std::string> NamesIn(const fs::path &folder) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// What a write killed mid-way leaves: a temporary made and never let go of by its writer.
std::string Leftover(const fs::path &folder) {
  std::string path;
  const int fd = CreateLockedTemporary(folder.string(), kPrefix, path);
  EXPECT_GE(fd, 0);
  ::close(fd);
  return fs::path(path).filename().string();
}

// A file system without extended attributes for users cannot hold the mark.
bool KeepsMarks(const fs::path &folder) {
  const fs::path probe = folder / "mark-probe";
  sk::test::WriteFileBytes(probe, "");
  const bool kept = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  fs::remove(probe);
  return kept;
}

TEST(TemporaryNames, OnlyTheFullFormIsATemporarysName) {
  const struct {
    const char *name;
    bool temporary;
  } cases[] = {
      {".sk-AbCdEfGhIjKlMn12.tmp", true},
      {".sk-0000000000000000.tmp", true},
      {".sk-Notes1", false},              // the earlier six-character form: a name a user may pick
      {".sk-AbCdEfGhIjKlMn1.tmp", false}, // fifteen
      {".sk-AbCdEfGhIjKlMn123.tmp", false},
      {".sk-AbCdEfGhIjKlMn12.TMP", false},
      {".sk-AbCdEfGhIjKlMn12", false},
      {".sk-AbCdEfGh_jKlMn12.tmp", false},
      {".sk-AbCdEfGh.jKlMn12.tmp", false},
      {"sk-AbCdEfGhIjKlMn12.tmp", false},
      {".SK-AbCdEfGhIjKlMn12.tmp", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(IsTemporaryName(c.name, kPrefix), c.temporary) << c.name;
  EXPECT_FALSE(IsTemporaryName(".sk-AbCdEfGhIjKlMn12.tmp", ""));
}

TEST(TemporaryNames, EachTemporaryHasANameOfTheFormAndItsOwnMark) {
  fs::create_directory("made");
  LockedTemporary first;
  LockedTemporary second;
  ASSERT_EQ(first.Create("made", kPrefix), 0);
  ASSERT_EQ(second.Create("made", kPrefix), 0);
  EXPECT_NE(first.Path(), second.Path());
  for (const LockedTemporary *made : {&first, &second}) {
    EXPECT_TRUE(IsTemporaryName(fs::path(made->Path()).filename().string(), kPrefix)) << made->Path();
    struct stat info {};
    ASSERT_EQ(::stat(made->Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    if (KeepsMarks("made")) {
      char mark[64] = {};
      ASSERT_GT(::getxattr(made->Path().c_str(), kMark, mark, sizeof mark - 1), 0) << made->Path();
      EXPECT_EQ(std::string(mark), "inode " + std::to_string(info.st_ino));
    }
  }
}

// A writer killed between giving the file its name and marking it would leave a file that no sweep
// may take. Watched from the folder, the name must show with everything already done: no change to
// the file's attributes follows.
TEST(TemporaryNames, ATemporaryGetsItsNameOnlyOnceMarked) {
  fs::create_directory("watched");
  if (!KeepsMarks("watched"))
    GTEST_SKIP() << "this file system keeps no extended attributes";
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, "watched", IN_CREATE | IN_ATTRIB | IN_MODIFY | IN_MOVED_TO), 0);
  LockedTemporary made;
  ASSERT_EQ(made.Create("watched", kPrefix), 0);
  const std::string name = fs::path(made.Path()).filename().string();
  // Locked under its name: a sweep from another descriptor finds it held.
  const int other = ::open(made.Path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
  ::close(other);

  std::vector<std::uint32_t> seen;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      if (event->len > 0 && name == event->name)
        seen.push_back(event->mask & (IN_CREATE | IN_ATTRIB | IN_MODIFY | IN_MOVED_TO));
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(seen, std::vector<std::uint32_t>{IN_CREATE}) << "the name showed before the file was done";
  made.Remove();
}

// A sweep takes only what it can prove a killed write of ours left; everything else in the folder stays.
TEST(LeftoverSweep, TakesOnlyWhatItCanProveItMade) {
  fs::create_directory("sweep");
  if (!KeepsMarks("sweep"))
    GTEST_SKIP() << "this file system keeps no extended attributes";
  const std::string ours = Leftover("sweep");
  const std::string copied = Leftover("sweep");

  std::set<std::string> kept;
  const auto userFile = [&](const std::string &name) {
    sk::test::WriteFileBytes(fs::path("sweep") / name, "the user's");
    kept.insert(name);
  };
  // Names a user may pick, of the earlier six-character form among them.
  for (const char *name : {".sk-Notes1", ".sk-AbC123", ".sk-AbC1234", "notes.txt"})
    userFile(name);
  // The full form, but no mark: made by hand or by another program.
  userFile(".sk-UnmarkedUnmarked.tmp");
  // A mark that names another file: copied with its attributes (cp -a) from one of our leftovers.
  userFile(".sk-CopiedCopiedCopi.tmp");
  char mark[64] = {};
  const ssize_t size = ::getxattr(("sweep/" + copied).c_str(), kMark, mark, sizeof mark);
  ASSERT_GT(size, 0);
  ASSERT_EQ(::setxattr("sweep/.sk-CopiedCopiedCopi.tmp", kMark, mark, static_cast<size_t>(size), 0), 0);
  // A mark of the right length and form, but made up.
  userFile(".sk-MadeUpMarkMadeUp.tmp");
  ASSERT_EQ(::setxattr("sweep/.sk-MadeUpMarkMadeUp.tmp", kMark, "inode 1", 7, 0), 0);
  // Our own leftover, but reached through another name as well, or through a link.
  const std::string linked = Leftover("sweep");
  fs::create_hard_link(fs::path("sweep") / linked, "sweep/second-name");
  kept.insert({linked, "second-name"});
  fs::create_symlink(ours, "sweep/.sk-SymbolicLinkToIt.tmp");
  kept.insert(".sk-SymbolicLinkToIt.tmp");
  // A folder and a FIFO of the form.
  fs::create_directory("sweep/.sk-FolderFolderFold.tmp");
  ASSERT_EQ(::mkfifo("sweep/.sk-FifoFifoFifoFifo.tmp", 0600), 0);
  kept.insert({".sk-FolderFolderFold.tmp", ".sk-FifoFifoFifoFifo.tmp"});
  // A write that is still going on holds its lock.
  LockedTemporary live;
  ASSERT_EQ(live.Create("sweep", kPrefix), 0);
  kept.insert(fs::path(live.Path()).filename().string());

  RemoveOwnLeftovers("sweep", kPrefix);
  EXPECT_EQ(NamesIn("sweep"), kept); // ours and the one copied from went
  EXPECT_EQ(sk::test::ReadFileBytes("sweep/.sk-CopiedCopiedCopi.tmp"), "the user's");
  EXPECT_EQ(sk::test::ReadFileBytes("sweep/.sk-Notes1"), "the user's");
  live.Remove();
}

TEST(LeftoverSweep, AWriterKilledMidWayLeavesWhatTheNextSweepTakes) {
  fs::create_directory("killed");
  if (!KeepsMarks("killed"))
    GTEST_SKIP() << "this file system keeps no extended attributes";
  sk::test::WriteFileBytes("killed/.sk-Notes1", "the user's");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LockedTemporary file;
    if (file.Create("killed", kPrefix) == 0 && ::write(file.Fd(), "half", 4) == 4)
      ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not reach its kill";
  ASSERT_EQ(NamesIn("killed").size(), 2u);

  RemoveOwnLeftovers("killed", kPrefix);
  EXPECT_EQ(NamesIn("killed"), std::set<std::string>{".sk-Notes1"});
}

// Once a temporary has taken a target's place it is the user's file: it loses its mark, so that no copy
// of it under a temporary's name is ever taken for ours. Moved to another temporary's name, it keeps it.
TEST(LeftoverSweep, ATemporaryRenamedToItsTargetLosesItsMark) {
  fs::create_directory("renamed");
  if (!KeepsMarks("renamed"))
    GTEST_SKIP() << "this file system keeps no extended attributes";
  char mark[64];
  LockedTemporary staged;
  ASSERT_EQ(staged.Create("renamed", kPrefix), 0);
  const std::string stagedName = "renamed/.sk-StagedStagedStag.tmp";
  ASSERT_EQ(staged.RenameTo(stagedName), 0);
  EXPECT_GT(::getxattr(stagedName.c_str(), kMark, mark, sizeof mark), 0);
  ASSERT_EQ(staged.RenameTo("renamed/list.xml"), 0);
  EXPECT_LT(::getxattr("renamed/list.xml", kMark, mark, sizeof mark), 0);
  staged.Release();
  EXPECT_EQ(NamesIn("renamed"), std::set<std::string>{"list.xml"});
}

} // namespace
