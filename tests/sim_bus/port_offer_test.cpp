// The simulator's line in KVB_PORTS.ini: added where the port list reads it, other lines kept.
#include <gtest/gtest.h>

#include "platform/ports/ports_ini.h"
#include "sim/bus/port_offer.h"
#include "tests/common/test_support.h"

namespace sim::test {
namespace {

using sk::ports::PortsIniEntry;

TEST(PortOffer, EntryIsAddedOrReplacedAndOtherLinesStay) {
  struct Case {
    const char *name;
    std::string before;
    std::string after;
  };
  // Each case starts from its own file text, where an empty one means no file at all, and expects
  // exact bytes after offering COM99 at /dev/pts/7. "com99" is rewritten in place, so the name
  // matches without regard to case. A line with the same path under another name is replaced, and
  // a COM99 key outside [PORTS] stays.
  const Case cases[] = {
      {"no file", "", "[PORTS]\nCOM99=/dev/pts/7\n"},
      {"other section only", "[TRACE]\nTraceLevel=3\n", "[TRACE]\nTraceLevel=3\n[PORTS]\nCOM99=/dev/pts/7\n"},
      {"same name replaced in place", "[PORTS]\nCOM5=/dev/ttyX\ncom99=/dev/pts/2\nCOM6=/dev/ttyY\n",
       "[PORTS]\nCOM5=/dev/ttyX\nCOM99=/dev/pts/7\nCOM6=/dev/ttyY\n"},
      {"same path under another name", "[PORTS]\nCOM40=/dev/pts/7\n", "[PORTS]\nCOM99=/dev/pts/7\n"},
      {"added at the end of the section", "; ports\n[PORTS]\nCOM5=/dev/ttyX\n[OTHER]\nCOM99=x\n",
       "; ports\n[PORTS]\nCOM5=/dev/ttyX\nCOM99=/dev/pts/7\n[OTHER]\nCOM99=x\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first makes each case start from its own text, not from the previous
    // case's result.
    std::filesystem::remove("KVB_PORTS.ini");
    if (!c.before.empty()) {
      sk::test::WriteFileBytes("KVB_PORTS.ini", c.before);
    }
    // An empty string means success; any other string reports an error.
    EXPECT_EQ(OfferPort("KVB_PORTS.ini", "COM99", "/dev/pts/7"), "");
    const std::string text = sk::test::ReadFileBytes("KVB_PORTS.ini");
    EXPECT_EQ(text, c.after);
    // Besides matching the expected text, the result must parse with no problems and contain the
    // offered entry.
    const auto parsed = sk::ports::ParsePortsIni(text);
    EXPECT_TRUE(parsed.problems.empty());
    EXPECT_NE(std::find(parsed.entries.begin(), parsed.entries.end(), PortsIniEntry{"COM99", "/dev/pts/7"}),
              parsed.entries.end());
  }
}

TEST(PortOffer, WithdrawRemovesOnlyThisSimulatorsEntry) {
  sk::test::WriteFileBytes("KVB_PORTS.ini", "[PORTS]\nCOM5=/dev/ttyX\nCOM99=/dev/pts/7\n");
  // A withdraw whose path differs from the listed one leaves the file unchanged. Only the matching
  // name and path pair is removed.
  EXPECT_EQ(WithdrawPort("KVB_PORTS.ini", "COM99", "/dev/pts/8"), "");
  EXPECT_EQ(sk::test::ReadFileBytes("KVB_PORTS.ini"), "[PORTS]\nCOM5=/dev/ttyX\nCOM99=/dev/pts/7\n");
  EXPECT_EQ(WithdrawPort("KVB_PORTS.ini", "COM99", "/dev/pts/7"), "");
  EXPECT_EQ(sk::test::ReadFileBytes("KVB_PORTS.ini"), "[PORTS]\nCOM5=/dev/ttyX\n");
}

TEST(PortOffer, FileThatCannotBeReplacedIsReportedAndLeftAlone) {
  std::filesystem::remove("KVB_PORTS.ini");
  // A directory where the file should be makes replacing it fail.
  std::filesystem::create_directory("KVB_PORTS.ini");
  EXPECT_NE(OfferPort("KVB_PORTS.ini", "COM99", "/dev/pts/7"), "");
  EXPECT_TRUE(std::filesystem::is_directory("KVB_PORTS.ini"));
  // The directory must be the only entry left in the working directory, so a failed offer leaves
  // no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()),
            1);
  std::filesystem::remove("KVB_PORTS.ini");
}

} // namespace
} // namespace sim::test
