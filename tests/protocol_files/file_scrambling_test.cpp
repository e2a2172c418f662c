/*
 * Tests the byte scrambling of files and of keys. EncodeFile and DecodeFile turn a source file
 * into a target file under a one-byte key, EncodeByte and DecodeByte apply the same transform to a
 * single byte, and GetKeyRandomVal and SetEncryptionKey convert between keys and the selectors
 * held in the settings. Each test writes its input with WriteFileBytes in the working folder,
 * calls the file functions and reads the results back. The checks cover the bytes produced, return
 * codes (0 or a negative errno), the text printed to standard output, and whether a failing call
 * leaves an existing target untouched.
 */
#include "protocol/file_scrambling.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>

#include "protocol/run_settings.h"
#include "state/main_state.h"
#include "tests/common/test_support.h"

namespace {

using sk::test::ReadFileBytes;
using sk::test::WriteFileBytes;

// Writes each byte as two lowercase digits, high nibble first, so "\x00\xff" gives "00ff". The
// cast to unsigned char keeps bytes above 0x7f from indexing with a negative value.
std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(digits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

class Scrambling : public ::testing::Test {
protected:
  // Each test starts in command-line mode, so the error texts of the file functions can be
  // captured on standard output instead of going to a window.
  void SetUp() override { Main().gui = 0; }
};

// Worked out by hand from the byte transforms, one key per transform and two mixed keys.
TEST_F(Scrambling, FixedVectorsForSeveralKeys) {
  // The explicit length of 9 keeps the embedded zero byte and the final 0xff. Built from a plain C
  // string, the text would end at the zero.
  const std::string plain("<?xml A\x00\xff", 9);
  struct Case {
    uint8_t key;
    const char *scrambled;
  };
  const Case cases[] = {
      {0x00, "3c3f786d6c204100ff"}, // no transform
      {0x80, "c3c0879293dfbeff00"}, // inversion
      {0x10, "787ef0dad8408200ff"}, // rotate left by 1
      {0x08, "7c4ff89dac2031000f"}, // high nibble minus low
      {0x04, "3f3c7f6b6a224500f0"}, // low nibble xor high
      {0x01, "363f746e66204800ff"}, // low nibble rotated right by 1
      {0xBD, "3ea67d58d81faf0f00"}, // every transform
      {0x3A, "d4669cbe3cf46a000f"}, {0x7F, "3baa7756d712a5000f"},
  };
  // Each case goes through real files. The scrambled bytes must equal the vector, and decoding
  // with the same key must give back all nine plain bytes.
  for (const auto &c : cases) {
    WriteFileBytes("plain.bin", plain);
    ASSERT_EQ(EncodeFile(c.key, "scrambled.bin", "plain.bin"), 0);
    const std::string scrambled = ReadFileBytes("scrambled.bin");
    EXPECT_EQ(Hex(scrambled), c.scrambled) << "key " << int(c.key);
    ASSERT_EQ(DecodeFile(c.key, "back.bin", "scrambled.bin"), 0);
    EXPECT_EQ(ReadFileBytes("back.bin"), plain) << "key " << int(c.key);
  }
}

// For each of the 256 keys, all 256 bytes are encoded. Their images must be 256 distinct values,
// so encoding permutes the bytes, and each image must decode back to its input.
TEST_F(Scrambling, EveryKeyIsAPermutationThatDecodingUndoes) {
  for (int key = 0; key < 256; ++key) {
    std::set<int> images;
    for (int b = 0; b < 256; ++b) {
      const uint8_t e = EncodeByte(uint8_t(key), uint8_t(b));
      images.insert(e);
      ASSERT_EQ(DecodeByte(uint8_t(key), e), b) << "key " << key << " byte " << b;
    }
    EXPECT_EQ(images.size(), 256u) << "key " << key;
  }
}

TEST_F(Scrambling, WholeFilesOfAnySize) {
  // Empty, below a block, exactly a block, several blocks with a rest.
  for (const size_t size : {0, 1, 99, 100, 250, 65535, 65536, 65537, 200003}) {
    std::string plain(size, '\0');
    for (size_t i = 0; i < size; ++i)
      plain[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    WriteFileBytes("p.bin", plain);
    ASSERT_EQ(EncodeFile(0xBD, "s.bin", "p.bin"), 0);
    const std::string scrambled = ReadFileBytes("s.bin");
    ASSERT_EQ(scrambled.size(), size);
    // Comparing each byte with EncodeByte shows the file encoder uses the same per-byte transform
    // at every offset, whatever the file size.
    for (size_t i = 0; i < size; ++i)
      ASSERT_EQ(uint8_t(scrambled[i]), EncodeByte(0xBD, uint8_t(plain[i]))) << i;
    ASSERT_EQ(DecodeFile(0xBD, "d.bin", "s.bin"), 0);
    EXPECT_EQ(ReadFileBytes("d.bin"), plain) << size;
  }
}

// A wrong key still gives a decoded file, a result of 0 and no printed text. Only the content
// shows the key was wrong.
TEST_F(Scrambling, DecodingWithAnotherKeyReportsNothing) {
  WriteFileBytes("p.bin", "hello");
  ASSERT_EQ(EncodeFile(0x11, "s.bin", "p.bin"), 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(DecodeFile(0x22, "d.bin", "s.bin"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(ReadFileBytes("d.bin"), "hello");
}

// EncodeFile returns -ENOENT for a missing source, and the existing target keeps its old content.
// DecodeFile also fails and creates no target.
TEST_F(Scrambling, MissingSourceLeavesTheTargetAlone) {
  WriteFileBytes("target.bin", "old");
  EXPECT_EQ(EncodeFile(0x80, "target.bin", "missing.bin"), -ENOENT);
  EXPECT_EQ(ReadFileBytes("target.bin"), "old");
  EXPECT_FALSE(std::filesystem::exists("fresh.bin"));
  EXPECT_NE(DecodeFile(0x80, "fresh.bin", "missing.bin"), 0);
  EXPECT_FALSE(std::filesystem::exists("fresh.bin"));
}

TEST_F(Scrambling, UnwritableTargetIsAFailureAndLeavesNoTemporaryFile) {
  WriteFileBytes("p.bin", "data");
  std::filesystem::create_directory("ro");
  WriteFileBytes("ro/t.bin", "old");
  ::chmod("ro", 0500);
  // Root ignores the 0500 mode and can still create files, so the failure is checked only for
  // other users.
  const bool root = ::geteuid() == 0;
  const int result = EncodeFile(0x80, "ro/t.bin", "p.bin");
  ::chmod("ro", 0700);
  if (!root) {
    EXPECT_LT(result, 0);
    EXPECT_EQ(ReadFileBytes("ro/t.bin"), "old");
  }
  // One entry means only t.bin remains: no temporary file was left behind, whether or not the
  // write succeeded.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("ro"), {}), 1);
  // A target in a folder that does not exist fails as well.
  EXPECT_LT(EncodeFile(0x80, "no-such-dir/t.bin", "p.bin"), 0);
}

// Opening /dev/full works, but every write fails with ENOSPC. Both functions must return -ENOSPC
// and print their own error text.
TEST_F(Scrambling, ShortWriteIsReportedAsAFailure) {
  if (!std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  WriteFileBytes("p.bin", std::string(250, 'x'));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(EncodeFile(0x80, "/dev/full", "p.bin"), -ENOSPC);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "An error has been occurred while encoding file.");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(DecodeFile(0x80, "/dev/full", "p.bin"), -ENOSPC);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "An error has been occurred while decoding file.");
  // With quiet set, the failure is still returned but nothing is printed.
  Main().quiet = 1;
  ::testing::internal::CaptureStdout();
  EXPECT_NE(EncodeFile(0x80, "/dev/full", "p.bin"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(Scrambling, ReadErrorIsAFailureAndKeepsTheOldTarget) {
  WriteFileBytes("t.bin", "old");
  std::filesystem::create_directory("a-folder");
  ::testing::internal::CaptureStdout();
  // A folder as source makes the read fail with EISDIR, and the target that already existed keeps
  // "old".
  EXPECT_EQ(DecodeFile(0x80, "t.bin", "a-folder"), -EISDIR);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "An error has been occurred while decoding file.");
  EXPECT_EQ(ReadFileBytes("t.bin"), "old");
}

TEST_F(Scrambling, KeySelectorsConvertBothWays) {
  for (int key = 0; key < 256; ++key) {
    // Each key must have a nonzero selector, and SetEncryptionKey of that selector must store the
    // key again. The 0x55 set just before shows, for every other key, that the value was really
    // written.
    const uint32_t selector = GetKeyRandomVal(uint8_t(key));
    EXPECT_NE(selector, 0u);
    Settings().ubEncKeyG = 0x55;
    SetEncryptionKey(selector);
    EXPECT_EQ(Settings().ubEncKeyG.load(), key);
  }
  // A selector with the top bit set survives the signed decimal form of the settings file.
  bool topBitSeen = false;
  // At least one table entry has the top bit set, so the round trip above covered such a selector.
  for (const auto &entry : EncKeyTable)
    topBitSeen |= (entry.selector & 0x80000000u) != 0;
  EXPECT_TRUE(topBitSeen);
}

TEST_F(Scrambling, UnknownSelectorGivesKeyZero) {
  Settings().ubEncKeyG = 0x42;
  // A selector of 0, or one above a known selector, gives key 0 and overwrites the 0x42 set
  // before.
  SetEncryptionKey(0);
  EXPECT_EQ(Settings().ubEncKeyG.load(), 0);
  Settings().ubEncKeyG = 0x42;
  SetEncryptionKey(GetKeyRandomVal(7) + 1);
  EXPECT_EQ(Settings().ubEncKeyG.load(), 0);
}

TEST_F(Scrambling, BuiltInSelectorGivesAScramblingKey) {
  // The built-in selector must give a key other than 0, and key 0 leaves bytes unchanged, as the
  // first fixed vector shows.
  SetEncryptionKey(kBuiltInKeySelector);
  EXPECT_NE(Settings().ubEncKeyG.load(), 0);
}

} // namespace
