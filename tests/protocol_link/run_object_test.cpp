// Run objects nest: the newest live one is current, the one before comes back whole when it ends, and
// an idle one stands in while none lives.
#include <gtest/gtest.h>

#include <memory>

#include "platform/run/run_object.h"
#include "protocol/run_files.h"
#include "protocol/run_settings.h"
#include "protocol/settings_file.h"
#include "tests/common/test_support.h"

namespace {

// A minimal run object used to watch which instance Current returns. The IdleTag constructor
// passes the tag on to the base.
struct Probe : RunObject<Probe> {
  Probe() = default;
  explicit Probe(IdleTag tag) : RunObject(tag) {}
  int value = 0;
};

} // namespace

RUN_OBJECT_DECLARE(Probe);
RUN_OBJECT_STORAGE(Probe)

namespace {

// The idle object's value of 5 must not leak into a new run. It is reset at the end because the
// idle object outlives this test.
TEST(RunObject, TheIdleOneStandsInWhileNoneLivesAndStaysTheSame) {
  Probe &idle = Probe::Current();
  idle.value = 5;
  {
    Probe run;
    EXPECT_EQ(&Probe::Current(), &run);
    EXPECT_EQ(Probe::Current().value, 0) << "a fresh run saw the idle one's state";
  }
  EXPECT_EQ(&Probe::Current(), &idle);
  EXPECT_EQ(Probe::Current().value, 5);
  idle.value = 0;
}

// The inner object is destroyed while the outer one still lives, and the outer one must come back
// with its own value.
TEST(RunObject, TheOneBeforeComesBackWhenTheNewestEnds) {
  Probe outer;
  outer.value = 1;
  {
    auto inner = std::make_unique<Probe>();
    inner->value = 2;
    EXPECT_EQ(Probe::Current().value, 2);
    inner.reset();
  }
  EXPECT_EQ(&Probe::Current(), &outer);
  EXPECT_EQ(Probe::Current().value, 1);
}

// Before the scope, Settings and Files reach the objects already current. Inside it, the new
// RunSettings and RunFiles start at zero and empty, and ReadConfig fills them with 300 and
// "/inner". After the scope, 700 and "/before" are back.
TEST(RunObject, AFreshRunReadsItsOwnSettingsAndTheRunBeforeKeepsItsOwn) {
  Settings().slParaTimeoutG = 700;
  Files().directory = "/before";
  sk::test::WriteFileBytes(kConfigFileName, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                                            "<config directory=\"/inner\" timeout_para_access=\"300\"/>\n");
  {
    RunSettings settings;
    RunFiles files;
    EXPECT_EQ(Settings().slParaTimeoutG.load(), 0);
    EXPECT_EQ(Files().directory, "");
    ASSERT_EQ(ReadConfig(), 0);
    EXPECT_EQ(settings.slParaTimeoutG.load(), 300);
    EXPECT_EQ(files.directory, "/inner");
  }
  EXPECT_EQ(Settings().slParaTimeoutG.load(), 700);
  EXPECT_EQ(Files().directory, "/before");
}

} // namespace
