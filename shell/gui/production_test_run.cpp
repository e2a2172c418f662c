#include "shell/gui/production_test_run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "protocol/ctr_link.h"
#include "protocol/ctr_requests.h"
#include "protocol/send_slot.h"
#include "shell/core/production_test_files.h"
#include "shell/core/production_test_texts.h"
#include "shell/gui/main_window_layout.h"
#include "shell/gui/production_test_log.h"
#include "state/window_state.h"

namespace {

using namespace main_layout;

// Controls of the tab.
constexpr int kLoadButton = 3;
constexpr int kStopButton = 4;
constexpr int kStartButton = 5;
constexpr int kTimerControl = 7;

constexpr uint8_t kStartAction = 0x01;
constexpr uint8_t kStopAction = 0x10;

struct Frame {
  uint8_t command = 0;
  std::vector<uint8_t> data;
};

ProdTestClock gClock;
ProdTestConfig gConfig;
bool gHasConfig = false;

uint32_t ulTestStateG = PT_IDLE;
size_t gTestIndex = 0;
int gSerialWait = 0;
uint32_t gTestStart = 0;
uint32_t gSerialNumber = 0;
// One failure flag per test, and the abort flag behind them.
std::array<bool, kMaxProdTests + 1> aulTestFailedG{};
bool &gAborted = aulTestFailedG[kMaxProdTests];
std::string gResultFile;
int gTestLine = -1;        // the text-box line of the current test
int64_t gPauseUntilMs = 0; // the end of the pause after the take-over
bool gPollTimerOff = false;
bool gInStep = false;
// Frames wait here while one of ours is still parked: the one parking place of the send slot must
// never be overwritten by our next frame.
std::deque<Frame> gOutbox;

std::tm LocalNow() {
  if (gClock.localNow) {
    return gClock.localNow();
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

int64_t MonotonicMs() {
  if (gClock.monotonicMs) {
    return gClock.monotonicMs();
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void FlushOutbox() {
  while (!gOutbox.empty() && GetSendSlotState() != SendSlotState::FrameParked) {
    const Frame frame = std::move(gOutbox.front());
    gOutbox.pop_front();
    SendFrame(frame.command, static_cast<uint8_t>(frame.data.size()), frame.data.data());
  }
}

void Send(uint8_t command, std::vector<uint8_t> data = {}) {
  gOutbox.push_back(Frame{command, std::move(data)});
  FlushOutbox();
}

void SendTestPreparation() {
  Send(CtrCommand::WritePara, {0x01, 0x00, '0'});
  Send(CtrCommand::SetPassword, std::vector<uint8_t>(gConfig.password.begin(), gConfig.password.end()));
}

void SendTestModeOn() {
  Send(CtrCommand::WritePara, {0x83, 0x09, '1'});
}

const ProdTestRecord &CurrentTest() {
  return gConfig.tests[gTestIndex];
}

std::vector<uint8_t> StopFrame(uint32_t code) {
  return {kStopAction, static_cast<uint8_t>(code), 0, 0};
}

uint32_t MainWindowNumber(int control) {
  int64_t value = 0;
  ui::GetCtrlVal(Win().handle, control, value);
  return static_cast<uint32_t>(value);
}

void SetPollTimer(bool enabled) {
  ui::SetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, enabled ? 1.0 : 0.0);
}

bool PollTimerEnabled() {
  double enabled = 0;
  ui::GetAsyncTimerAttribute(Win().AsyncTimerS, ui::ASYNC_ATTR_ENABLED, &enabled);
  return enabled != 0;
}

void SetButtons(bool running) {
  const int panel = Win().zorvik_production_test_handleG;
  ui::SetCtrlAttribute(panel, kStartButton, ui::ATTR_DIMMED, running ? 1 : 0);
  ui::SetCtrlAttribute(panel, kLoadButton, ui::ATTR_DIMMED, running ? 1 : 0);
  ui::SetCtrlAttribute(panel, kStopButton, ui::ATTR_DIMMED, running ? 0 : 1);
}

void Abort(const std::string &line) {
  if (!line.empty()) {
    AddTestLogLine(line);
  }
  gAborted = true;
  ulTestStateG = PT_FINISH;
}

void InitTextBox(const std::tm &when) {
  std::string device;
  ui::GetCtrlVal(Win().handle, kControllerVersion, device);
  for (const auto &line : ResultHeaderLines(gConfig, when, device, gSerialNumber)) {
    AddTestLogLine(line);
  }
}

void Prepare() {
  if (MainWindowNumber(kDoorCycles) != 0) {
    Abort("\n\nError: Door Cycle Counter is not 0");
  } else if (gConfig.testCount > kMaxProdTests) {
    Abort("\n\nError: Too many tests defined. Max number is 150");
  } else {
    SendTestPreparation();
    gSerialWait = 0;
    ulTestStateG = PT_WAIT_SERIAL;
  }
}

void WaitForSerialNumber() {
  gSerialNumber = MainWindowNumber(kSerialNumber);
  if (gSerialNumber == 0) {
    if (gSerialWait < kSerialWaitTicks) {
      ++gSerialWait;
    } else {
      ui::MessagePopup("Error", "\nTimeout. \nNo valid serial number received!\n");
      Abort("");
    }
    return;
  }
  const std::tm now = LocalNow();
  const ProdTestFileStatus status =
      CreateTestResultFile(gConfig.logfileLocation, gSerialNumber, now, gResultFile);
  if (status.accessDenied) {
    ui::MessagePopup("Can't create Folder", "Access denied");
  }
  if (status.error != 0) {
    Abort("\nCan't create logfiles!");
    return;
  }
  InitTextBox(now);
  // From here on only this tab talks to the controller.
  gPollTimerOff = PollTimerEnabled();
  SetPollTimer(false);
  gPauseUntilMs = MonotonicMs() + kTakeOverPauseMs;
  ulTestStateG = PT_START;
}

void SendTest() {
  if (gConfig.tests.empty()) {
    Abort("\n\nError: No test defined");
    return;
  }
  if (gTestIndex >= gConfig.tests.size()) {
    ulTestStateG = PT_FINISH;
    return;
  }
  std::memset(Link().Data().ProductionTestResult, 0, sizeof CtrData::ProductionTestResult);
  const ProdTestRecord &test = CurrentTest();
  gTestLine = AddTestLogLine(TestLineOf(test));
  Send(CtrCommand::StartProdTest,
       {kStartAction, static_cast<uint8_t>(test.code), static_cast<uint8_t>(test.ioUnderTest),
        static_cast<uint8_t>(test.ioForTest)});
  ulTestStateG = PT_QUERY;
  gTestStart = GetSecondsOfDay();
}

void Apply(const ProdTestJudgement &judgement) {
  if (judgement.verdict) {
    ReplaceTestLogLine(gTestLine, PadTestLine(TestLineOf(CurrentTest())) + *judgement.verdict);
  }
  if (judgement.line) {
    AddTestLogLine(*judgement.line);
  }
  if (judgement.failed) {
    aulTestFailedG[gTestIndex] = true;
  }
}

void Evaluate() {
  const ProdTestRecord &test = CurrentTest();
  if (gConfig.timeout >= 1 && GetSecondsOfDay() - gTestStart >= gConfig.timeout) {
    ulTestStateG = PT_TIMEOUT;
    return;
  }
  if (test.type == PROD_TEST_OPERATOR) {
    const int answer = ui::ConfirmPopup("Operator confiramtion requeired", "Is the " + test.name + " on?");
    Apply(JudgeOperatorAnswer(answer));
    Send(CtrCommand::StartProdTest, StopFrame(test.code));
    ulTestStateG = PT_NEXT;
    return;
  }
  const uint8_t *result = Link().Data().ProductionTestResult;
  const ProdTestJudgement judgement = JudgeTestAnswer(test, result[0], result[2]);
  Apply(judgement);
  ulTestStateG = judgement.done ? PT_NEXT : PT_QUERY;
}

void TimeOut() {
  const ProdTestRecord &test = CurrentTest();
  if (test.type != PROD_TEST_OPERATOR) {
    Send(CtrCommand::StartProdTest, StopFrame(test.code));
  }
  ReplaceTestLogLine(gTestLine, TestLogLine(gTestLine) + kTestTimeoutText);
  aulTestFailedG[gTestIndex] = true;
  ulTestStateG = PT_NEXT;
}

void Next() {
  if (gConfig.abortOnError && aulTestFailedG[gTestIndex]) {
    gTestIndex = gConfig.tests.size();
  } else {
    ++gTestIndex;
  }
  ulTestStateG = gTestIndex < gConfig.tests.size() ? PT_SEND_TEST : PT_FINISH;
}

// Only into the file that this run made; a failure is shown, and the file keeps what it had.
void AppendTextBoxToResultFile() {
  if (!gResultFile.empty() && AppendLinesToResultFile(gResultFile, TestLogLines()) != 0) {
    ui::MessagePopup("Error", "\nCan't write logfile!\n\n" + gResultFile);
  }
}

bool RunFailed() {
  // A run that tested nothing has shown nothing good.
  if (gAborted || gConfig.testCount > kMaxProdTests || gConfig.tests.empty()) {
    return true;
  }
  for (size_t i = 0; i < gConfig.tests.size(); ++i) {
    if (aulTestFailedG[i]) {
      return true;
    }
  }
  return false;
}

void Finish() {
  // Queries still waiting are stale now; the stop frame goes out in any case.
  gOutbox.clear();
  uint32_t code = 0;
  if (!gConfig.tests.empty()) {
    code = gConfig.tests[std::min(gTestIndex, gConfig.tests.size() - 1)].code;
  }
  const std::vector<uint8_t> stop = StopFrame(code);
  SendFrame(CtrCommand::StartProdTest, static_cast<uint8_t>(stop.size()), stop.data());

  ui::SetCtrlAttribute(Win().zorvik_production_test_handleG, kTimerControl, ui::ATTR_ENABLED, 0);
  SetButtons(false);
  if (RunFailed()) {
    AddTestLogLine("\n\nTest failed");
    SetTestLogColour(ui::VAL_RED);
  } else {
    AddTestLogLine("\n\nTest passed");
    SetTestLogColour(ui::VAL_GREEN);
  }
  aulTestFailedG.fill(false);
  AppendTextBoxToResultFile();
  ulTestStateG = PT_IDLE;
  // The presence poll runs again, but only when this run stopped it.
  if (gPollTimerOff) {
    SetPollTimer(true);
    gPollTimerOff = false;
  }
}

} // namespace

void SetProdTestClock(ProdTestClock clock) {
  gClock = std::move(clock);
}

uint32_t GetSecondsOfDay() {
  const std::tm now = LocalNow();
  return static_cast<uint32_t>(now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec);
}

void SetProdTestConfig(ProdTestConfig config) {
  gConfig = std::move(config);
  gHasConfig = true;
}

const ProdTestConfig &GetProdTestConfig() {
  return gConfig;
}

bool HasProdTestConfig() {
  return gHasConfig;
}

void BeginProdTestRun() {
  ResetTestLog(ui::VAL_WHITE);
  AddTestLogLine("Zorvik Production Test Logfile");
  AddTestLogLine(std::string(83, '-'));
  AddTestLogLine("Reading Configuration...");
  SetButtons(true);
  gResultFile.clear();
  gOutbox.clear();
  gTestIndex = 0;
  ulTestStateG = PT_INIT;
  ui::SetCtrlAttribute(Win().zorvik_production_test_handleG, kTimerControl, ui::ATTR_ENABLED, 1);
}

void StopProdTestRun() {
  if (ulTestStateG == PT_IDLE) {
    return;
  }
  AddTestLogLine("\nTest stopped by operator");
  if (gTestIndex < gConfig.tests.size()) {
    aulTestFailedG[gTestIndex] = true;
  }
  // A stopped run never passes, also when it had not reached its tests.
  gAborted = true;
  ulTestStateG = PT_FINISH;
}

void StepProdTestRun() {
  // A popup of a step lets the timer control tick again; that tick must not start another step.
  if (gInStep) {
    return;
  }
  gInStep = true;
  FlushOutbox();
  switch (ulTestStateG) {
  case PT_INIT:
    gTestIndex = 0;
    ulTestStateG = PT_PREPARE;
    break;
  case PT_PREPARE:
    Prepare();
    break;
  case PT_WAIT_SERIAL:
    WaitForSerialNumber();
    break;
  case PT_START:
    if (MonotonicMs() >= gPauseUntilMs) {
      SendTestModeOn();
      ulTestStateG = PT_SEND_TEST;
    }
    break;
  case PT_SEND_TEST:
    SendTest();
    break;
  case PT_QUERY:
    if (CurrentTest().type != PROD_TEST_OPERATOR) {
      Send(CtrCommand::GetProdTestResult);
    }
    ulTestStateG = PT_EVALUATE;
    break;
  case PT_EVALUATE:
    Evaluate();
    break;
  case PT_TIMEOUT:
    TimeOut();
    break;
  case PT_NEXT:
    Next();
    break;
  case PT_FINISH:
    Finish();
    break;
  default:
    break;
  }
  gInStep = false;
}

ProdTestState GetProdTestState() {
  return static_cast<ProdTestState>(ulTestStateG);
}

std::string GetTestResultFile() {
  return gResultFile;
}

void ResetProductionTest() {
  gClock = {};
  gConfig = {};
  gHasConfig = false;
  ulTestStateG = PT_IDLE;
  gTestIndex = 0;
  gSerialWait = 0;
  gTestStart = 0;
  gSerialNumber = 0;
  aulTestFailedG.fill(false);
  gResultFile.clear();
  gTestLine = -1;
  gPauseUntilMs = 0;
  gPollTimerOff = false;
  gInStep = false;
  gOutbox.clear();
}
