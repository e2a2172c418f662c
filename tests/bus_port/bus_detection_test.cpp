// Detection as frames in and decisions out: each case is what the listening windows hear, one text
// per window, and the verdicts that follow, up to the bus type decided.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bus/src/bus_detection.h"

namespace kvb {
namespace {

using Verdict = DetectionStep::Verdict;

// Builds a record with only its kind, command and address set; the defaults (command 0x20 to
// address 0x01) give a short frame that is neither a token nor position traffic, which is what 'S'
// stands for.
FrameRecord Frame(FrameKind kind, uint8_t cmd = 0x20, uint8_t addr = 0x01) {
  FrameRecord frame;
  frame.kind = kind;
  frame.cmd = cmd;
  frame.addr = addr;
  return frame;
}

// What a window hears, one letter per frame: T token, S another short frame, P/p PD request/position,
// A/a DESA request/position, B/b DESB request/position, E a frame with an error, N bytes that form no
// frame.
std::optional<FrameRecord> FrameFor(char heard) {
  // The index of the letter in this string is added to KVB_FRAME_PD_REQUEST, so the letters must
  // stay in the order of those frame kinds: 'P' at 0 is the PD request itself, 'A' at 2 is
  // KVB_FRAME_PD_REQUEST + 2.
  static const std::string kPositionTraffic = "PpAaBb";
  // A token is a short frame with the token's own command and address, so detection can tell it
  // from the plain short frame of 'S'.
  if (heard == 'T') {
    return Frame(FrameKind::Short, kTokenCmd, kTokenAddr);
  }
  if (heard == 'S') {
    return Frame(FrameKind::Short);
  }
  if (const size_t at = kPositionTraffic.find(heard); at != std::string::npos) {
    return Frame(static_cast<FrameKind>(KVB_FRAME_PD_REQUEST + static_cast<int32_t>(at)));
  }
  // 'E', 'N' and any other letter give no frame; Hear then counts only the bytes, plus a frame
  // error for 'E'.
  return std::nullopt;
}

// Each letter first counts as bytes heard, even 'N', so a window of noise is not silent although
// no frame reaches FrameSeen; the events of every frame are appended in order, while the verdict
// is read only later from WindowEnded.
void Hear(BusDetection &detection, BusType phase, const std::string &heard, std::vector<BusEvent> &events) {
  for (const char c : heard) {
    detection.BytesHeard();
    if (c == 'E') {
      detection.FrameErrorSeen();
    } else if (const auto frame = FrameFor(c)) {
      const DetectionStep step = detection.FrameSeen(phase, *frame);
      events.insert(events.end(), step.events.begin(), step.events.end());
    }
  }
}

// One expected result of a window: the verdict and the bus type it names, which is also the phase
// the next window runs in.
struct Outcome {
  Verdict verdict;
  BusType type;
};

// The windows and verdicts are paired one to one; freeToSend and afterError are compared only with
// the step of the last window and default to Never and false.
struct Case {
  const char *name;
  bool autoDetect;
  bool lineWasSlaveBus;
  std::vector<std::string> windows; // from phase 1 on
  std::vector<Outcome> verdicts;    // one per window
  FreeToSend freeToSend = FreeToSend::Never;
  bool afterError = false;
};

// Each case starts in phase 1; a case with fewer windows than a full round stops at a verdict that
// is not final, such as "frame error in phase 3", which ends on NextPhase to Phase1.
const Case kCases[] = {
    {"silent line",
     true,
     false,
     {"", "", ""},
     {{Verdict::NextPhase, BusType::Phase2},
      {Verdict::NextPhase, BusType::Phase3},
      {Verdict::BusMaster, BusType::Master}}},
    {"slave bus with tokens",
     true,
     false,
     {"STT"},
     {{Verdict::Decided, BusType::Slave}},
     FreeToSend::UnlessQueued},
    {"PD traffic without token",
     true,
     false,
     {"Pp"},
     {{Verdict::Decided, BusType::Slave}},
     FreeToSend::UnlessQueued},
    // Bytes heard in any phase of a round: that round never ends as master; a silent round does.
    {"token and a frame error",
     true,
     false,
     {"TE", "", "", "", "", ""},
     {{Verdict::NextPhase, BusType::Phase2},
      {Verdict::NextPhase, BusType::Phase3},
      {Verdict::NextPhase, BusType::Phase1},
      {Verdict::NextPhase, BusType::Phase2},
      {Verdict::NextPhase, BusType::Phase3},
      {Verdict::BusMaster, BusType::Master}}},
    {"noise in phase 2 on a fresh connect",
     true,
     false,
     {"", "N", ""},
     {{Verdict::NextPhase, BusType::Phase2},
      {Verdict::NextPhase, BusType::Phase3},
      {Verdict::NextPhase, BusType::Phase1}}},
    {"token with a DES request in phase 1", true, false, {"TA"}, {{Verdict::NextPhase, BusType::Phase2}}},
    {"DESA position at 19200",
     true,
     false,
     {"", "Aa"},
     {{Verdict::NextPhase, BusType::Phase2}, {Verdict::Decided, BusType::DesA19200}}},
    {"DESB position and token at 19200",
     true,
     false,
     {"", "BbT"},
     {{Verdict::NextPhase, BusType::Phase2}, {Verdict::Decided, BusType::DesB19200}},
     FreeToSend::Always},
    {"DES request and token at 19200",
     true,
     false,
     {"", "AT"},
     {{Verdict::NextPhase, BusType::Phase2}, {Verdict::Decided, BusType::DesA19200}},
     FreeToSend::Always},
    {"DES requests alone at 19200: switch-over, then phase 1",
     true,
     false,
     {"", "A", "T"},
     {{Verdict::NextPhase, BusType::Phase2},
      {Verdict::SwitchOver, BusType::Phase1},
      {Verdict::Decided, BusType::Slave}},
     FreeToSend::UnlessQueued},
    {"DES request and token at 9600",
     true,
     false,
     {"", "", "BT"},
     {{Verdict::NextPhase, BusType::Phase2},
      {Verdict::NextPhase, BusType::Phase3},
      {Verdict::Decided, BusType::DesB9600}},
     FreeToSend::Always},
    {"frame error in phase 3",
     true,
     false,
     {"", "", "E"},
     {{Verdict::NextPhase, BusType::Phase2},
      {Verdict::NextPhase, BusType::Phase3},
      {Verdict::NextPhase, BusType::Phase1}}},
    {"given type: never master",
     false,
     false,
     {"", "", "", "T"},
     {{Verdict::NextPhase, BusType::Phase2},
      {Verdict::NextPhase, BusType::Phase3},
      {Verdict::NextPhase, BusType::Phase1},
      {Verdict::Decided, BusType::Slave}},
     FreeToSend::UnlessQueued},
    // A slave bus whose master fell silent and comes back while the phases at other line settings
    // listen: what it hears there is no silence, and the next round finds the slave bus again.
    {"slave bus silent and back during phase 3",
     true,
     true,
     {"", "", "NNN", "T"},
     {{Verdict::NextPhase, BusType::Phase2},
      {Verdict::NextPhase, BusType::Phase3},
      {Verdict::NextPhase, BusType::Phase1},
      {Verdict::Decided, BusType::Slave}},
     FreeToSend::UnlessQueued},
    {"slave bus back as frame errors in phase 3",
     true,
     true,
     {"", "", "EE", "TT"},
     {{Verdict::NextPhase, BusType::Phase2},
      {Verdict::NextPhase, BusType::Phase3},
      {Verdict::NextPhase, BusType::Phase1},
      {Verdict::Decided, BusType::Slave}},
     FreeToSend::UnlessQueued},
    {"slave bus back as noise in phase 2",
     true,
     true,
     {"", "N", "", "T"},
     {{Verdict::NextPhase, BusType::Phase2},
      {Verdict::NextPhase, BusType::Phase3},
      {Verdict::NextPhase, BusType::Phase1},
      {Verdict::Decided, BusType::Slave}},
     FreeToSend::UnlessQueued},
    {"slave bus silent for good: a silent round makes master",
     true,
     true,
     {"", "", ""},
     {{Verdict::NextPhase, BusType::Phase2},
      {Verdict::NextPhase, BusType::Phase3},
      {Verdict::BusMaster, BusType::Master}}},
};

// A fresh detection per case, so no round or sighting carries over from one case to the next.
TEST(BusDetectionTable, WindowsDecideAsTheLineHeard) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    BusDetection detection(c.autoDetect);
    if (c.lineWasSlaveBus) {
      // Tells detection that the line worked as a slave bus before the first window, which the
      // table's last four cases need for a slave bus that falls silent and comes back.
      detection.WorkingAs(BusType::Slave);
    }
    // Guards the loop below, which indexes verdicts by the window's index.
    ASSERT_EQ(c.windows.size(), c.verdicts.size());
    BusType phase = BusType::Phase1;
    DetectionStep last;
    for (size_t i = 0; i < c.windows.size(); ++i) {
      SCOPED_TRACE("window " + std::to_string(i + 1));
      detection.StartWindow(phase);
      std::vector<BusEvent> events;
      Hear(detection, phase, c.windows[i], events);
      // The window's bytes and frames count only once it ends; WindowEnded returns the step that
      // holds the verdict.
      last = detection.WindowEnded(phase);
      EXPECT_EQ(last.verdict, c.verdicts[i].verdict);
      EXPECT_EQ(last.type, c.verdicts[i].type);
      // The next window runs in the type just returned: in "silent line" Phase1 leads to Phase2,
      // then Phase3, then Master.
      phase = last.type;
    }
    // Only the last window's step is checked here, since the earlier ones have not decided the bus
    // yet.
    EXPECT_EQ(last.freeToSend, c.freeToSend);
    EXPECT_EQ(last.afterError, c.afterError);
  }
}

// For each letter, two frames in one window yield the event list once; a third FrameSeen tells
// whether a position is awaited, and a new window reports the sighting anew.
TEST(BusDetectionTable, EachSightingIsReportedOncePerWindowAndSetsThePositionWait) {
  struct Sighting {
    char heard;
    BusType phase;
    std::vector<BusEvent> events; // for two such frames in one window
    bool expectPosition;
    int32_t positionState;
  };
  const Sighting sightings[] = {
      {'T', BusType::Phase1, {{KVB_EVENT_STATUS, KVB_STATUS_TOKEN_SEEN}}, false, kPositionNone},
      {'S', BusType::Phase1, {}, false, kPositionNone},
      {'P', BusType::Phase1, {}, true, kPositionPd},
      {'p', BusType::Phase1, {{KVB_EVENT_STATUS, KVB_STATUS_PD_POSITION}}, true, kPositionNone},
      {'P', BusType::Phase2, {}, false, kPositionNone},
      {'p', BusType::Phase3, {}, false, kPositionNone},
      {'A', BusType::Phase2, {}, true, kPositionDesa},
      {'a', BusType::Phase3, {{KVB_EVENT_STATUS, KVB_STATUS_DESA_POSITION}}, true, kPositionNone},
      {'B', BusType::Phase1, {}, true, kPositionDesb},
      {'b', BusType::Phase2, {{KVB_EVENT_STATUS, KVB_STATUS_DESB_POSITION}}, true, kPositionNone},
  };
  for (const Sighting &s : sightings) {
    // The trace names the letter and the phase, so a failing row can be found in the table.
    SCOPED_TRACE(std::string(1, s.heard) + " in phase " + std::to_string(-ToInt(s.phase)));
    BusDetection detection;
    detection.StartWindow(s.phase);
    std::vector<BusEvent> events;
    // Two identical frames in one window, yet the expected list holds at most one event: 'T' in
    // phase 1 reports KVB_STATUS_TOKEN_SEEN a single time.
    Hear(detection, s.phase, std::string(2, s.heard), events);
    EXPECT_EQ(events, s.events);
    // Called directly, without BytesHeard, only to read the position fields: 'P' heard in phase 1
    // awaits a PD position, while 'P' in phase 2 awaits none.
    const DetectionStep step = detection.FrameSeen(s.phase, *FrameFor(s.heard));
    EXPECT_EQ(step.expectPosition, s.expectPosition);
    EXPECT_EQ(step.positionState, s.positionState);
    // Starting the window again must reset what was already reported, so one more frame reports
    // the same events.
    detection.StartWindow(s.phase);
    events.clear();
    Hear(detection, s.phase, std::string(1, s.heard), events);
    EXPECT_EQ(events, s.events) << "a new window reports again";
  }
}

// Each row pairs a heard frame with whether its address was acceptable; a frame whose address is
// not acceptable, such as a long request to 0x07, counts as another master just as a token or
// position traffic does.
TEST(BusDetectionMaster, AnotherMastersTrafficEndsTheMasterRole) {
  struct Heard {
    const char *what;
    FrameRecord frame;
    bool addressOk;
    bool anotherMaster;
  };
  const Heard cases[] = {
      {"hand-over token", Frame(FrameKind::Short, kTokenCmd, kTokenAddr), true, true},
      {"the controller's answer", Frame(FrameKind::Long, 0x14, 0x01), true, false},
      {"a late answer of the controller", Frame(FrameKind::Short, 0x20, 0x01), true, false},
      {"an acknowledge", Frame(FrameKind::Ack), true, false},
      {"a request to another station", Frame(FrameKind::Long, 0x14, 0x07), false, true},
      {"a PD request", Frame(FrameKind::PdRequest), true, true},
      {"a DESA request", Frame(FrameKind::DesaRequest), true, true},
      {"a DESB position", Frame(FrameKind::DesbPos), true, true},
  };
  // A default detection kept const, so AnotherMasterHeard is only a query, and the rows cannot
  // affect one another.
  const BusDetection detection;
  for (const Heard &h : cases) {
    EXPECT_EQ(detection.AnotherMasterHeard(h.frame, h.addressOk), h.anotherMaster) << h.what;
  }
}

} // namespace
} // namespace kvb
