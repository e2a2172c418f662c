/*
 * Tests ReplacingFile and the WriteWholeFile and ReadWholeFile helpers built on it. Open creates a
 * temporary file beside the target, Write fills it, and only Commit puts it in the target's place,
 * so the target never shows a partial write. Failures come back as negative errno values. Two
 * tests fork a child: one kills a write part-way, the other keeps a possibly blocking open out of
 * the test process. The sweep tests check that a later write in the same folder removes what a
 * killed write left, but keeps user files of similar names, folders, links, FIFOs and temporaries
 * still locked.
 */
#include "protocol/replacing_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/locked_temporary.h"
#include "protocol/text_file_writer.h"
#include "tests/common/test_support.h"

namespace {

using sk::test::ReadFileBytes;
using sk::test::WriteFileBytes;

// Masks to the permission bits, including setuid, setgid and sticky, so results compare with plain
// octal modes. A failed stat leaves st zeroed, and the result is then 0.
mode_t ModeOf(const char *path) {
  struct stat st {};
  ::stat(path, &st);
  return st.st_mode & 07777;
}

// Counts every entry, hidden ones included, so a temporary file left beside the target shows up in
// the count.
int FilesIn(const std::filesystem::path &folder) {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(ReplacingFile, TargetChangesOnlyOnCommit) {
  std::filesystem::create_directory("rf1");
  WriteFileBytes("rf1/t.txt", "old");
  {
    ReplacingFile file;
    ASSERT_EQ(file.Open("rf1/t.txt"), 0);
    ASSERT_EQ(file.Write("new"), 0);
    EXPECT_EQ(ReadFileBytes("rf1/t.txt"), "old");
    EXPECT_EQ(FilesIn("rf1"), 2); // the temporary file beside it
  }                               // dropped without commit
  // Destroying the object without Commit removed the temporary and left the target untouched.
  EXPECT_EQ(ReadFileBytes("rf1/t.txt"), "old");
  EXPECT_EQ(FilesIn("rf1"), 1);

  ReplacingFile file;
  ASSERT_EQ(file.Open("rf1/t.txt"), 0);
  ASSERT_EQ(file.Write("new"), 0);
  ASSERT_EQ(file.Commit(), 0);
  EXPECT_EQ(ReadFileBytes("rf1/t.txt"), "new");
  EXPECT_EQ(FilesIn("rf1"), 1);
}

TEST(ReplacingFile, KeepsTheModeOfAnExistingFileAndGivesNewFilesTheUsualOne) {
  WriteFileBytes("mode.txt", "old");
  ::chmod("mode.txt", 0640);
  // The replacement takes over the existing file's mode 0640 instead of keeping the temporary's
  // own.
  ASSERT_EQ(WriteWholeFile("mode.txt", "new"), 0);
  EXPECT_EQ(ModeOf("mode.txt"), 0640u);

  // With umask 022 a new file should get 0666 & ~022 = 0644. The old mask is restored right after
  // so later tests are unaffected.
  const mode_t mask = ::umask(022);
  std::filesystem::remove("fresh.txt");
  ASSERT_EQ(WriteWholeFile("fresh.txt", "x"), 0);
  ::umask(mask);
  EXPECT_EQ(ModeOf("fresh.txt"), 0644u); // not the 0600 of a temporary file
}

TEST(ReplacingFile, WritesThroughASymbolicLink) {
  WriteFileBytes("real.txt", "old");
  std::filesystem::remove("link.txt");
  std::filesystem::create_symlink("real.txt", "link.txt");
  // The link is followed and the real file is replaced, while link.txt itself stays a symbolic
  // link.
  ASSERT_EQ(WriteWholeFile("link.txt", "new"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink("link.txt"));
  EXPECT_EQ(ReadFileBytes("real.txt"), "new");
}

TEST(ReplacingFile, FailuresAreErrorValues) {
  ReplacingFile file;
  EXPECT_EQ(file.Open(""), -ENOENT);
  // After a failed Open there is no temporary, so Write and Commit report -EBADF.
  EXPECT_EQ(file.Write("x"), -EBADF);
  EXPECT_EQ(file.Commit(), -EBADF);
  EXPECT_EQ(file.Open("missing-folder/x"), -ENOENT);
  // A folder is never replaced, and nothing is left behind.
  std::filesystem::create_directories("rf2/sub");
  EXPECT_EQ(file.Open("rf2/sub"), -EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory("rf2/sub"));
  EXPECT_EQ(FilesIn("rf2"), 1);
  // A rename that fails at the end leaves no temporary file either.
  std::filesystem::create_directory("rf3");
  ASSERT_EQ(file.Open("rf3/t"), 0);
  ASSERT_EQ(file.Write("x"), 0);
  // Turning the target into a folder after Open makes the final rename fail.
  std::filesystem::create_directories("rf3/t/inside");
  EXPECT_LT(file.Commit(), 0);
  EXPECT_EQ(FilesIn("rf3"), 1);
}

std::set<std::string> NamesIn(const std::filesystem::path &folder) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(ReplacingFile, AWriteKilledMidWayLeavesALeftoverThatTheNextWriteRemoves) {
  std::filesystem::create_directory("killed");
  // The child opens and writes, then kills itself with SIGKILL so no destructor runs. It exits
  // with 1 only if Open or Write failed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ReplacingFile file;
    if (file.Open("killed/list.xml") == 0 && file.Write("<parameterlist") == 0)
      ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not reach its kill";
  const auto left = NamesIn("killed");
  ASSERT_EQ(left.size(), 1u);
  // The only entry left is the temporary, whose name starts with .sk-.
  EXPECT_EQ(left.begin()->rfind(".sk-", 0), 0u) << *left.begin();

  // A write of a different file in the same folder sweeps that leftover away.
  ASSERT_EQ(WriteWholeFile("killed/other.xml", "x"), 0);
  EXPECT_EQ(NamesIn("killed"), std::set<std::string>{"other.xml"});
}

TEST(ReplacingFile, OnlyUnmistakableLeftoversAreRemoved) {
  namespace fs = std::filesystem;
  fs::create_directory("sweep");
  // Every name here must survive the sweep. Only the closed temporary from CreateLockedTemporary,
  // whose name goes into leftover, is missing from the set.
  const std::set<std::string> kept = {
      ".sk-AbC12",   ".sk-AbC1234", ".sk-AbC_12", "sk-AbC1234", ".SK-AbC123", ".sk-Dir123", ".sk-Lnk123",
      "link-target", ".sk-Two123",  "two-link",   ".sk-Fif123", ".sk-Lck123", ".sk-AbC123", ".sk-Notes1",
  };
  // What a killed write left; a user's file of the earlier temporaries' form is no leftover.
  std::string leftover;
  ::close(sk::files::CreateLockedTemporary("sweep", ".sk-", leftover));
  for (const char *name : {".sk-AbC12", ".sk-AbC1234", ".sk-AbC_12", "sk-AbC1234", ".SK-AbC123",
                           "link-target", ".sk-Two123", ".sk-Lck123", ".sk-AbC123", ".sk-Notes1"})
    WriteFileBytes(fs::path("sweep") / name, "not ours");
  // These names also have the .sk- form, but they are a folder, a symbolic link, a file with a
  // second hard link and a FIFO, so none may be swept.
  fs::create_directory("sweep/.sk-Dir123");
  fs::create_symlink("link-target", "sweep/.sk-Lnk123");
  fs::create_hard_link("sweep/.sk-Two123", "sweep/two-link");
  ASSERT_EQ(::mkfifo("sweep/.sk-Fif123", 0600), 0);
  // A write that is still going on holds its lock.
  const int busy = ::open("sweep/.sk-Lck123", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  ASSERT_EQ(WriteWholeFile("sweep/target.txt", "new"), 0);
  std::set<std::string> expected = kept;
  expected.insert("target.txt");
  // Of everything made above, only the released temporary is gone.
  EXPECT_EQ(NamesIn("sweep"), expected);
  ::close(busy);
}

TEST(ReplacingFile, AnotherWriteInTheSameFolderLeavesAnOpenWriteAlone) {
  std::filesystem::create_directory("two");
  ReplacingFile first;
  ASSERT_EQ(first.Open("two/a.txt"), 0);
  ASSERT_EQ(first.Write("first"), 0);
  // The second write's sweep must leave first's temporary alone because first still holds it.
  ASSERT_EQ(WriteWholeFile("two/b.txt", "second"), 0);
  ASSERT_EQ(first.Commit(), 0);
  EXPECT_EQ(ReadFileBytes("two/a.txt"), "first");
  EXPECT_EQ(NamesIn("two"), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST(ReplacingFile, AFifoTargetWithoutReaderFailsInsteadOfBlocking) {
  ASSERT_EQ(::mkfifo("target.fifo", 0600), 0);
  // In a child, so that a blocking open ends with the child instead of the suite.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(60);
    // The alarm set just above ends the child by SIGALRM if Open blocks, and WIFEXITED then fails.
    // Open must instead return -ENXIO, which a non-blocking open of a FIFO without a reader gives.
    ReplacingFile file;
    ::_exit(file.Open("target.fifo") == -ENXIO ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the open blocked";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ReplacingFile, ReadWholeFile) {
  // The embedded NUL checks that the bytes are read whole rather than cut at the first zero.
  WriteFileBytes("whole.bin", std::string("a\0b", 3));
  std::string bytes;
  ASSERT_EQ(ReadWholeFile("whole.bin", bytes), 0);
  EXPECT_EQ(bytes, std::string("a\0b", 3));
  // On failure, the output string is cleared as well as -ENOENT being returned.
  EXPECT_EQ(ReadWholeFile("nothing.bin", bytes), -ENOENT);
  EXPECT_TRUE(bytes.empty());
}

} // namespace
