#include <algorithm>
#include <map>

#include "platform/serial/serial_port.h"
#include "tests/bus_port/port_fixture.h"

namespace kvb::test {
namespace {

using sk::serial::LineSettings;
using sk::serial::Parity;
using Events = std::vector<Event>;

const Bytes kSwitchOver{0xCB, 0xED, 0xDE, 0xBC};

class Detection : public PortFixture {
protected:
  void SetUp() override {
    PortFixture::SetUp();
    sk::serial::SetSettingsObserver([this](const std::string &, const LineSettings &s) { lastLine = s; });
    connect(-1, true);
    EXPECT_EQ(events_(), Events{Status(5)});
  }
  void TearDown() override {
    PortFixture::TearDown();
    sk::serial::SetSettingsObserver({});
  }

  // Ends the current listening window.
  void endWindow() { after(301); }
  // The listen at the master's line settings after phase 3 decided on bus master.
  void listenBeforeMaster() { after(ReadWriteThread::kMasterListenMs); }
  // Phase 1 and 2 pass without traffic.
  void toPhase3() {
    endWindow();
    endWindow();
    ASSERT_EQ(port->CurrentBusType(), -3);
    events_();
  }
  // A DES request on a synchronised phase, given up as position wait, so the next bytes are read
  // as normal frames again (the ACK behind it is the byte that lets the loop parse the request).
  void desRequestWithoutPosition(const Bytes &request) {
    pass(request); // synchronises; the request stays
    pass({0x06});
    after(5);
  }

  LineSettings lastLine;
};

TEST_F(Detection, SilentLineEndsAsBusMasterAfterThreeWindows) {
  after(300);
  EXPECT_TRUE(events_().empty()) << "the window lasts more than 300 ms";
  after(1);
  EXPECT_EQ(events_(), Events{Status(3)});
  EXPECT_EQ(lastLine, (LineSettings{19200, Parity::Even, false}));
  endWindow();
  EXPECT_EQ(events_(), Events{Status(2)});
  EXPECT_EQ(lastLine, (LineSettings{9600, Parity::Even, false}));
  endWindow();
  EXPECT_TRUE(events_().empty()) << "the port listens at the master's line settings first";
  EXPECT_EQ(lastLine, (LineSettings{19200, Parity::None, false}));
  EXPECT_EQ(port->CurrentBusType(), -3);
  listenBeforeMaster();
  EXPECT_EQ(events_(), (Events{Status(6), FreeToSend(0), Connected(2), FreeToSend(1)}));
  EXPECT_EQ(port->CurrentBusType(), KVB_BUS_MASTER);
  EXPECT_EQ(lastLine, (LineSettings{19200, Parity::None, false}));
  const FrameRecord frame = Record({0x01});
  EXPECT_EQ(port->sendFrame(frame), 0);
  EXPECT_EQ(written(), Bytes(frame.raw, frame.raw + frame.rawLength)) << "a master writes at once";
}

TEST_F(Detection, FrameQueuedDuringDetectionGoesOutWhenItBecomesMaster) {
  const FrameRecord frame = Record({0x01}, 0x14, 0x05);
  EXPECT_EQ(port->sendFrame(frame), 0) << "waits while the window is open";
  EXPECT_TRUE(writtenNow().empty());
  toPhase3();
  endWindow();
  after(ReadWriteThread::kMasterListenMs - 1);
  EXPECT_TRUE(writtenNow().empty()) << "not before the listen is over";
  after(1);
  EXPECT_EQ(written(), Bytes(frame.raw, frame.raw + frame.rawLength));
  EXPECT_EQ(events_(), (Events{Status(6), FreeToSend(0), Connected(2), kFrameSent, FreeToSend(1)}));
}

TEST_F(Detection, SlaveBusWithTokens) {
  pass(kToken);
  EXPECT_EQ(events_(), Events{Status(KVB_STATUS_SYNCHRONISED)});
  pass(kToken);
  pass(kToken);
  EXPECT_EQ(events_(), Events{Status(KVB_STATUS_TOKEN_SEEN)}) << "once per window";
  endWindow();
  EXPECT_EQ(events_(), (Events{Connected(1), FreeToSend(0)}));
  EXPECT_EQ(port->CurrentBusType(), KVB_BUS_SLAVE);
}

TEST_F(Detection, SlaveBusWithEscapedTokensSendsEscapedFromThenOn) {
  const Bytes escapedToken{0x1E, 0x00, 0xE5, 0x3E, 0xE5, 0x3E, 0x04};
  pass(escapedToken);
  EXPECT_FALSE(port->EscapedFraming());
  pass(escapedToken);
  EXPECT_TRUE(port->EscapedFraming());
  endWindow();
  EXPECT_EQ(port->CurrentBusType(), KVB_BUS_SLAVE);
}

TEST_F(Detection, ShortFramesAndPdTrafficWithoutTokenIsASlaveBus) {
  pass(ShortFrame(0x20, 0x05));
  pass({0xA0});
  pass({0x12, 0x34, 0x56, 0x78, 0x24});
  EXPECT_EQ(events_(), (Events{Status(KVB_STATUS_SYNCHRONISED), Status(KVB_STATUS_PD_POSITION)}));
  endWindow();
  EXPECT_EQ(events_(), (Events{Connected(1), FreeToSend(0)}));
}

TEST_F(Detection, PdRequestsAloneNeverSynchronisePhaseOne) {
  pass({0xA0});
  pass({0xA1, 0xA4});
  EXPECT_TRUE(events_().empty());
  endWindow();
  EXPECT_EQ(events_(), Events{Status(3)});
}

TEST_F(Detection, DesaAt19200WithPositions) {
  pass({0x03, 0x30, 0x11, 0x22}); // phase 1 finds no short frame
  endWindow();
  EXPECT_EQ(events_(), Events{Status(3)});
  pass({0x03, 0x30});
  pass({0x11, 0x22});
  EXPECT_EQ(events_(), (Events{Status(KVB_STATUS_SYNCHRONISED), Status(KVB_STATUS_DESA_POSITION)}));
  endWindow();
  EXPECT_EQ(events_(), Events{Connected(KVB_BUS_DESA_19200)}) << "no free to send without a token";
  EXPECT_EQ(port->CurrentBusType(), KVB_BUS_DESA_19200);
}

TEST_F(Detection, DesbAt9600WithPositions) {
  toPhase3();
  pass({0xA2, 0xB0});
  pass({0xA3, 0x11, 0x22});
  EXPECT_EQ(events_(), (Events{Status(KVB_STATUS_SYNCHRONISED), Status(KVB_STATUS_DESB_POSITION)}));
  endWindow();
  EXPECT_EQ(events_(), Events{Connected(KVB_BUS_DESB_9600)});
}

TEST_F(Detection, DesRequestsWithoutTokenOrPositionSwitchTheBusOver) {
  toPhase3();
  desRequestWithoutPosition({0x03, 0x30});
  events_();
  const int64_t before = clock.NowMs();
  endWindow();
  EXPECT_EQ(events_(), (Events{Status(KVB_STATUS_SWITCH_DESA_9600),
                               Status(KVB_STATUS_SWITCH_STARTED),
                               kFrameSent,
                               kFrameSent,
                               kFrameSent,
                               {KVB_EVENT_BUS_SWITCHED, 0},
                               Status(5)}));
  Bytes three;
  for (int i = 0; i < 3; ++i) {
    three.insert(three.end(), kSwitchOver.begin(), kSwitchOver.end());
  }
  EXPECT_EQ(pty.ReadExactly(12, 2000ms), three);
  EXPECT_GE(clock.NowMs() - before, 301 + 30) << "10 ms after each telegram";
  EXPECT_EQ(port->CurrentBusType(), -1);
}

struct DesTokenCase {
  bool phase3;
  int32_t decided;
};

class DesWithToken : public Detection, public ::testing::WithParamInterface<DesTokenCase> {};

TEST_P(DesWithToken, RequestsAndTokenWithoutPositionDecideByBaudRate) {
  endWindow();
  if (GetParam().phase3) {
    endWindow();
  }
  events_();
  desRequestWithoutPosition({0x03, 0x30});
  pass(kToken);
  EXPECT_EQ(events_(), (Events{Status(KVB_STATUS_SYNCHRONISED), Status(KVB_STATUS_TOKEN_SEEN)}));
  endWindow();
  EXPECT_EQ(events_(), (Events{Connected(GetParam().decided), FreeToSend(0)}));
}

INSTANTIATE_TEST_SUITE_P(Rates, DesWithToken,
                         ::testing::Values(DesTokenCase{false, KVB_BUS_DESA_19200},
                                           DesTokenCase{true, KVB_BUS_DESB_9600}));

// A frame error in phase 3 is traffic on the line: the automatic connect does not end as master but
// listens from phase 1 again.
TEST_F(Detection, SyncErrorInPhaseThreeIsNoSilentLine) {
  toPhase3();
  desRequestWithoutPosition({0xA2, 0xB0});
  pass({0x10, 0x14, 0x01, 0x16, 0x04}); // checksum error
  EXPECT_EQ(events_(), (Events{Status(KVB_STATUS_SYNCHRONISED), Error(KVB_ERROR_FRAME_CHECKSUM)}));
  endWindow();
  EXPECT_EQ(events_(), Events{Status(5)});
  EXPECT_EQ(port->CurrentBusType(), -1);
}

// A slave bus that comes back just as phase 3 has decided on bus master: the port hears it while it
// listens at the master's line settings and starts a new round instead of sending as master.
TEST_F(Detection, BytesHeardBeforeTheFirstMasterFrameStartANewRound) {
  const FrameRecord frame = Record({0x01}, 0x14, 0x05);
  ASSERT_EQ(port->sendFrame(frame), 0);
  toPhase3();
  endWindow();
  EXPECT_TRUE(events_().empty());
  after(ReadWriteThread::kMasterListenMs - 1);
  pass(kToken);
  EXPECT_EQ(events_(), Events{Status(5)}) << "phase 1 again";
  EXPECT_EQ(port->CurrentBusType(), -1);
  EXPECT_TRUE(writtenNow().empty()) << "nothing was sent as master";
  pass(kToken);
  pass(kToken);
  endWindow();
  EXPECT_EQ(port->CurrentBusType(), KVB_BUS_SLAVE);
  pass(kToken);
  EXPECT_EQ(written(), Bytes(frame.raw, frame.raw + frame.rawLength)) << "sent after a token";
}

// A slave bus whose master falls silent (a controller rebooting, a cable pulled and put back) and
// speaks again while the phases at other line settings listen: what they hear is no silent line, so
// the port never becomes master on it and finds the slave bus again.
TEST_F(PortFixture, ASlaveBusThatFallsSilentAndReturnsIsNeverTakenForASilentLine) {
  connectSlaveByDetection();
  after(501);
  EXPECT_EQ(events_(), Events{Status(5)}) << "the silence restarts detection";
  after(301);
  after(301);
  EXPECT_EQ(events_(), (Events{Status(3), Status(2)}));
  pass(kToken); // the master is back; heard at 9600 with parity it is no DES request
  pass(kToken);
  after(301);
  EXPECT_EQ(events_(), Events{Status(5)}) << "not master: phase 1 again";
  EXPECT_EQ(port->CurrentBusType(), -1);
  pass(kToken);
  pass(kToken);
  after(301);
  EXPECT_EQ(events_(), (Events{Status(KVB_STATUS_SYNCHRONISED), Status(KVB_STATUS_TOKEN_SEEN), Connected(1),
                               FreeToSend(1)}));
  EXPECT_TRUE(writtenNow().empty()) << "nothing was sent as master";
}

// Detection made the port master on a line it heard nothing on; then another master hands the bus
// over. The port stops acting as master before it sends again: the answer it waited for is given up
// (500), detection runs, and the next frame waits for a token.
TEST_F(PortFixture, ADetectedMasterThatHearsATokenDetectsAgainBeforeItSends) {
  connect(-1, true);
  after(301);
  after(301);
  after(301);
  after(ReadWriteThread::kMasterListenMs);
  ASSERT_EQ(port->CurrentBusType(), KVB_BUS_MASTER);
  const FrameRecord first = Record({0x01}, 0x14, 0x01);
  ASSERT_EQ(port->sendFrame(first), 0);
  EXPECT_EQ(written(), Bytes(first.raw, first.raw + first.rawLength));
  events_();
  pass(kToken);
  EXPECT_EQ(events_(), (Events{Error(KVB_ERROR_ANSWER_TIMEOUT), Status(5)}));
  EXPECT_EQ(port->CurrentBusType(), -1);
  const FrameRecord second = Record({0x02}, 0x14, 0x01);
  ASSERT_EQ(port->sendFrame(second), 0);
  EXPECT_TRUE(writtenNow().empty()) << "held while detection listens";
  pass(kToken);
  pass(kToken);
  after(301);
  EXPECT_EQ(port->CurrentBusType(), KVB_BUS_SLAVE);
  EXPECT_TRUE(writtenNow().empty());
  pass(kToken);
  EXPECT_EQ(written(), Bytes(second.raw, second.raw + second.rawLength)) << "sent after a token";
}

// What the controller sends on a line without another master keeps the port master: a late answer,
// an acknowledge.
TEST_F(PortFixture, ADetectedMasterStaysMasterForTheControllersOwnFrames) {
  connect(-1, true);
  after(301);
  after(301);
  after(301);
  after(ReadWriteThread::kMasterListenMs);
  ASSERT_EQ(port->CurrentBusType(), KVB_BUS_MASTER);
  pass(ShortFrame(0x20, 0x01)); // no answer awaited: dropped
  pass({0x06});
  EXPECT_EQ(port->CurrentBusType(), KVB_BUS_MASTER);
}

TEST_F(PortFixture, ElevenFrameErrorsOnAMasterBusRestartDetectionSynchronised) {
  connect(KVB_BUS_MASTER);
  events_();
  for (int i = 0; i < 10; ++i) {
    pass({0x10, 0x14, 0x01, 0x16, 0x04});
  }
  EXPECT_EQ(events_(), Events(10, Error(KVB_ERROR_FRAME_CHECKSUM)));
  EXPECT_EQ(port->CurrentBusType(), KVB_BUS_MASTER);
  pass({0x10, 0x14, 0x01, 0x16, 0x04});
  EXPECT_EQ(events_(), (Events{Error(KVB_ERROR_FRAME_CHECKSUM), Status(5)}));
  EXPECT_EQ(port->CurrentBusType(), -1);
  pass(kToken);
  EXPECT_EQ(events_(), Events{Status(KVB_STATUS_TOKEN_SEEN)}) << "parsed at once, no synchronisation search";
}

TEST_F(PortFixture, FrameErrorsOfEveryFlagAreReportedInOrder) {
  connect(KVB_BUS_MASTER);
  events_();
  // Length bytes differ (the first fits), repeated start differs, checksum and stop wrong.
  pass({0x02, 0x04, 0x05, 0x03, 0x14, 0x01, 0x27, 0x09, 0x46, 0x04});
  EXPECT_EQ(events_(), (Events{Error(KVB_ERROR_FRAME_LENGTH), Error(KVB_ERROR_FRAME_CHECKSUM),
                               Error(KVB_ERROR_FRAME_START)}));
}

TEST_F(PortFixture, FixedDesTypeWithoutBusSearchReportsSynchronisationAsConnectedOne) {
  connect(KVB_BUS_DESA_9600);
  EXPECT_EQ(events_(), Events{Status(2)});
  pass({0x55, 0x03, 0x30}); // garbage before the request is dropped
  EXPECT_EQ(events_(), (Events{Connected(1), Status(KVB_STATUS_SYNCHRONISED)}));
}

TEST_F(PortFixture, GivenTypeWithBusSearchCyclesThePhasesAndNeverBecomesMaster) {
  connect(KVB_BUS_DESA_19200, true);
  ASSERT_EQ(port->CurrentBusType(), -2);
  events_();
  Events seen;
  std::vector<int32_t> types;
  for (int i = 0; i < 4; ++i) {
    after(300);
    const auto e = events_();
    seen.insert(seen.end(), e.begin(), e.end());
    types.push_back(port->CurrentBusType());
  }
  EXPECT_EQ(types, (std::vector<int32_t>{-3, -1, -2, -3}));
  EXPECT_EQ(seen, (Events{Status(2), Status(5), Status(3), Status(2)}));
}

} // namespace
} // namespace kvb::test
