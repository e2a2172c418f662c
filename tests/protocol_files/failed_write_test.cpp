// A write that fails half-way (the file-size limit stands in for a full disk) leaves every file as it
// was, leaves no temporary file behind, and is reported with the code each writer names.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>

#include "protocol/file_names.h"
#include "protocol/file_scrambling.h"
#include "protocol/para_files.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "protocol/settings_file.h"
#include "protocol/text_report.h"
#include "state/main_state.h"
#include "tests/common/test_support.h"

namespace {

using sk::test::ReadFileBytes;
using sk::test::WriteFileBytes;

// Files may grow to this many bytes while the object lives.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

int FilesIn(const std::filesystem::path &folder) {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(FailedWrite, OldFilesStayAndTheCodesAreTheWritersOwn) {
  Main().gui = 0;
  ClearParaList();
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(AppendParaToList(MakeParaEntry(i, "1234567")));
  SetHeaderText(Files().info_version_pc, "V");
  Files().directory = std::string(200, 'd'); // a Config.xml larger than the limit

  struct Case {
    std::string name;
    std::function<int32_t()> write;
    int32_t expected;
    std::string old = "old";
  };
  // Only our own settings file is written over.
  const std::string config = ConfigWritePath().string();
  std::filesystem::create_directories(ConfigWritePath().parent_path());
  const Case cases[] = {
      {"fw/set.xml", [] { return WriteXML("fw/set.xml"); }, -EFBIG},
      {"fw/set.par", [] { return WriteXML("fw/set.par"); }, -EFBIG},
      {"fw/report.txt", [] { return WriteTXTLog("fw/report.txt"); }, -EFBIG},
      {config, [] { return WriteConfig(); }, 1, "<config ser_comport=\"1\"/>"},
      {"fw/log.plain", [] { return DecodeFile(0x80, "fw/log.plain", "fw/source.bin"); }, -EFBIG},
  };
  std::filesystem::create_directory("fw");
  WriteFileBytes("fw/source.bin", std::string(4096, 'x'));
  for (const auto &c : cases) {
    WriteFileBytes(c.name, c.old);
    std::filesystem::path folder = std::filesystem::path(c.name).parent_path();
    if (folder.empty())
      folder = ".";
    const int before = FilesIn(folder);
    int32_t result = 0;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    {
      FileSizeLimit limit(256);
      result = c.write();
    }
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(ReadFileBytes(c.name), c.old) << c.name;
    EXPECT_EQ(FilesIn(folder), before) << c.name;
  }
  std::filesystem::remove(config);
}

} // namespace
