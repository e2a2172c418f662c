/*
 * Tests the controller requests against a simulated controller reached through a fake bus that
 * records each frame sent. Each test builds a fresh simulator and link test bed, clears the
 * recorded frames and installs a recording request view. `SentFrames` turns the record into hex
 * text so that expected frame sequences can be compared directly. The tests cover the exact frames
 * sent, what is stored in the link data, which view calls are made, and how busy, unsupported,
 * missing and oversized replies are handled.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/ctr_requests.h"
#include "protocol/send_slot.h"
#include "sim/controller/sim_controller.h"
#include "state/main_state.h"
#include "tests/fakes/fake_bus.h"
#include "tests/fakes/link_harness.h"
#include "tests/fakes/recording_views.h"
#include "tests/fakes/scripted_responder.h"

namespace {

// A sent frame as "cmd:data bytes" in hex, e.g. "15:33333333" or "03".
std::vector<std::string> SentFrames() {
  std::vector<std::string> frames;
  for (const auto &f : fake::Sent()) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", f.cmd);
    std::string frame = text;
    if (!f.data.empty()) {
      frame += ":";
      for (uint8_t b : f.data) {
        std::snprintf(text, sizeof text, "%02X", b);
        frame += text;
      }
    }
    // Every frame must go to address 1, and its kind must be 1 for a bare command or 2 for a frame
    // that carries data, so each test that lists frames also checks these two fields.
    EXPECT_EQ(f.addr, 1);
    EXPECT_EQ(f.kind, f.data.empty() ? 1 : 2);
    frames.push_back(frame);
  }
  return frames;
}

class Requests : public ::testing::Test {
protected:
  // Members are built before this body runs, so any frames sent while the simulator and test bed
  // are set up are also dropped.
  Requests() { fake::ClearSent(); }
  sim::SimController controller;
  fake::LinkTestBed bed{&controller};
  fake::RecordingRequestView view;
  fake::Installed<RequestView, SetRequestView> installed{&view};
};

struct RequestCase {
  const char *name;
  // The request must return 1 on success, which is the value each table case expects.
  int32_t (*request)();
  std::vector<std::string> frames;
};

class RequestFrames : public Requests, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestFrames, SendsExactlyTheCatalogueFramesAndSucceeds) {
  EXPECT_EQ(GetParam().request(), 1);
  EXPECT_EQ(SentFrames(), GetParam().frames);
}

// The lambda names each instance after its request, so a failure shows as, for example,
// Table/RequestFrames.GetParaLevel. `GetParaLevel` sends the enter-parametrisation frame 03 before
// its own 16.
INSTANTIATE_TEST_SUITE_P(Table, RequestFrames,
                         ::testing::Values(RequestCase{"EnterPara", &EnterPara, {"03"}},
                                           RequestCase{"LeavePara", &LeavePara, {"04"}},
                                           RequestCase{"GetSwVersion", &GetSwVersion, {"02"}},
                                           RequestCase{"GetParaLevel", &GetParaLevel, {"03", "16"}},
                                           RequestCase{"GetInputs", &GetInputs, {"22"}},
                                           RequestCase{"GetOutputs", &GetOutputs, {"23"}},
                                           RequestCase{"GetFullState", &GetFullState, {"73"}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Requests, VersionAndLevelAreStoredAndShownInWindowModeOnly) {
  controller.SetVersion("KD9M V9.99");
  controller.SetPasswordLevel(2);
  ASSERT_EQ(GetSwVersion(), 1);
  ASSERT_EQ(GetParaLevel(), 1);
  EXPECT_STREQ(Link().Data().info_version_ctr, "KD9M V9.99");
  EXPECT_STREQ(Link().Data().paralevel, "2");
  // While `Main().gui` is 0, the values are only stored and the view gets no calls.
  EXPECT_TRUE(view.Calls().empty());
  Main().gui = 1;
  ASSERT_EQ(GetSwVersion(), 1);
  ASSERT_EQ(GetParaLevel(), 1);
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{"ShowCtrVersion(KD9M V9.99)", "ShowParaLevel(2)"}));
}

TEST_F(Requests, PasswordEntersParametrisationAndSendsItsCharacters) {
  EXPECT_EQ(SetPassword("3333"), 1);
  // The password characters go out as their ASCII codes, so "3333" becomes the four data bytes 33
  // 33 33 33 after command 15.
  EXPECT_EQ(SentFrames(), (std::vector<std::string>{"03", "15:33333333"}));
  EXPECT_EQ(controller.PasswordLevel(), 3);
}

TEST_F(Requests, FactoryDefaultNeedsPasswordLevelThree) {
  // The level check runs before anything is sent. Both the empty level and the level "2" written
  // straight into the store are refused, and each refusal shows the message once, which gives two
  // identical view calls.
  EXPECT_EQ(SetFactoryDefault(), 0) << "no level read yet";
  std::strcpy(Link().Data().paralevel, "2");
  EXPECT_EQ(SetFactoryDefault(), 0);
  EXPECT_TRUE(fake::Sent().empty());
  EXPECT_EQ(view.Calls(), std::vector<std::string>(
                              2, "ShowMessage(You have to be at least in passwordlevel 3 to do this!\n)"));
  controller.SetPasswordLevel(3);
  ASSERT_EQ(GetParaLevel(), 1);
  fake::ClearSent();
  EXPECT_EQ(SetFactoryDefault(), 1);
  EXPECT_EQ(SentFrames(), (std::vector<std::string>{"03", "17"}));
  EXPECT_TRUE(controller.FactoryDefaultDone());
}

TEST_F(Requests, DisplayFlagsLifeCycle) {
  EXPECT_EQ(GetLCD(), 0) << "flags start cleared";
  EXPECT_TRUE(fake::Sent().empty());
  // The first argument -1 sets every flag. Later, 8 and -2 leave the LCD flag cleared, and only
  // `PRTL_LCD` sets it again.
  SetBusPrtlState(-1, 1);
  EXPECT_EQ(GetLCD(), 1);
  EXPECT_EQ(GetSSD(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Link().Data().aubLcdTextG + 1), 11), "Door closed")
      << "behind the cursor";
  // A not-supported answer to 0x70 clears only the LCD flag. The SSD flag stays set, and later
  // `GetLCD` calls return 0 without sending anything.
  controller.SetNotSupported(0x70, true);
  EXPECT_EQ(GetLCD(), 0);
  EXPECT_EQ(GetBusPrtlState(PRTL_LCD), 0);
  EXPECT_EQ(GetBusPrtlState(PRTL_SSD), 1);
  fake::ClearSent();
  EXPECT_EQ(GetLCD(), 0);
  EXPECT_TRUE(fake::Sent().empty()) << "a not-supported request is not sent again";
  SetBusPrtlState(8, 1);
  SetBusPrtlState(-2, 1);
  EXPECT_EQ(GetBusPrtlState(PRTL_LCD), 0);
  controller.SetNotSupported(0x70, false);
  SetBusPrtlState(PRTL_LCD, 1);
  EXPECT_EQ(GetLCD(), 1);
}

TEST_F(Requests, DisplayRequestsRepeatBusyAtOnceUpTo31Sends) {
  SetBusPrtlState(-1, 1);
  // With 30 busy answers followed by a reply, the request succeeds on its 31st send. With 31 busy
  // answers, all 31 sends are used up and the request fails.
  controller.InjectBusy(30, 0x70);
  EXPECT_EQ(GetLCD(), 1);
  auto sent = fake::Sent();
  ASSERT_EQ(sent.size(), 31u);
  EXPECT_EQ(sent.back().timeMs, sent.front().timeMs) << "no pause between busy repeats";
  fake::ClearSent();
  controller.InjectBusy(31, 0x73);
  EXPECT_EQ(GetFullState(), 0);
  EXPECT_EQ(fake::Sent().size(), 31u);
}

TEST_F(Requests, ErrorMemoryOfKd9mComesAsEightPages) {
  // A version containing KD9M selects paged error memory, so each of the eight pages is requested
  // with 25 and its page number.
  controller.SetVersion("KD9M V3");
  ASSERT_EQ(GetSwVersion(), 1);
  for (int page = 0; page < 8; ++page) {
    controller.SetErrorPage(page, "page " + std::to_string(page) + std::string(60, '*'));
  }
  fake::ClearSent();
  EXPECT_EQ(GetErrorMemory(), 1);
  EXPECT_EQ(SentFrames(), (std::vector<std::string>{"25:00", "25:01", "25:02", "25:03", "25:04", "25:05",
                                                    "25:06", "25:07"}));
  for (int page = 0; page < 8; ++page) {
    const char *text = reinterpret_cast<const char *>(Link().Data().GetErrMemoExt(page));
    // Each page is "page N" plus 60 asterisks, 66 characters in all, and the stored text is 39
    // characters long.
    EXPECT_EQ(std::strlen(text), 39u);
    EXPECT_EQ(std::string(text, 6), "page " + std::to_string(page));
  }
}

TEST_F(Requests, ErrorMemoryPageFailureKeepsTheEarlierPages) {
  // KD9M in the middle of the version string is enough to select paging.
  controller.SetVersion("xKD9Mx");
  ASSERT_EQ(GetSwVersion(), 1);
  for (int page = 0; page < 8; ++page) {
    controller.SetErrorPage(page, "P" + std::to_string(page));
  }
  controller.InjectNoAnswer(1, 0x25, 3); // pages 0 to 2 answer, page 3 never does
  EXPECT_EQ(GetErrorMemory(), 0);
  for (int page = 0; page < 3; ++page) {
    EXPECT_EQ(std::string(reinterpret_cast<char *>(Link().Data().GetErrMemoExt(page))),
              "P" + std::to_string(page));
  }
  EXPECT_STREQ(reinterpret_cast<char *>(Link().Data().GetErrMemoExt(3)), "");
}

TEST_F(Requests, ErrorMemoryWithoutKd9mIsOneRawReply) {
  controller.SetVersion("KD8 V1");
  ASSERT_EQ(GetSwVersion(), 1);
  fake::ClearSent();
  EXPECT_EQ(GetErrorMemory(), 1);
  EXPECT_EQ(SentFrames(), (std::vector<std::string>{"24"}));
  // Without KD9M, one 24 request fills the raw buffer; byte 5 holds 5 in the simulator's reply.
  EXPECT_EQ(Link().Data().aubErrMemoG[5], 5);
}

TEST_F(Requests, NotInParametrisationFailsAfterTheWaits) {
  sim::SimController offline;
  fake::SetResponder(&offline);
  fake::ClearSent();
  // The return value 1 signals failure here, the reverse of the request helpers. The request is
  // sent once, and other answers are waited out rather than resent.
  EXPECT_EQ(DataExchange(0x16, 0, nullptr, EV_PARA_LEVEL), 1);
  EXPECT_EQ(fake::Sent().size(), 1u) << "other answers are waited out, not resent";
  fake::SetResponder(&controller);
}

TEST_F(Requests, APasswordLongerThanAFrameCarriesFailsAtOnceAndIsNeverCut) {
  const int64_t before = bed.clock.NowMs();
  // At 248 characters the password frame is refused before the 15 frame goes out, and no time
  // passes on the clock. With 300 characters the length is not reduced modulo 256 to 44, so it is
  // refused too.
  EXPECT_EQ(SetPassword(std::string(248, '1')), 0);
  EXPECT_EQ(SentFrames(), (std::vector<std::string>{"03"})) << "nothing of it goes out";
  EXPECT_EQ(bed.clock.NowMs() - before, 0) << "no reply time-out waited";
  EXPECT_EQ(SetPassword(std::string(300, '1')), 0) << "a length beyond a byte does not wrap";
  fake::ClearSent();
  (void)SetPassword(std::string(247, '1')); // only what goes out matters here
  ASSERT_EQ(fake::Sent().size(), 2u);
  // 247 characters fit, and all 247 go out unchanged in the second frame.
  EXPECT_EQ(fake::Sent()[1].data, std::vector<uint8_t>(247, '1'));
}

TEST(ParaLevel, AReplyWithoutTheLevelIsNoLevelRead) {
  // The controller acknowledges and then replies to 16 with no data, so the reply carries no
  // level.
  fake::ScriptedResponder controller({fake::AckFrame(), fake::ReplyFrame(0x16, {})});
  fake::LinkTestBed bed(&controller);
  std::strcpy(Link().Data().paralevel, "3");
  EXPECT_EQ(GetParaLevel(), 0);
  // A reply without a level clears the stored "3" instead of keeping it, so the level check that
  // follows refuses the factory default.
  EXPECT_STREQ(Link().Data().paralevel, "");
  EXPECT_EQ(SetFactoryDefault(), 0) << "no factory default on a level that was not read";
}

} // namespace
