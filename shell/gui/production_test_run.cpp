/*
 * Runs one production test as a state machine held in ProdTest(), which StepProdTestRun advances
 * once per timer tick. Outgoing frames wait in the state's outbox and are flushed in order
 * whenever the send slot holds no parked frame. Answers are read on a later tick from
 * Link().Data().ProductionTestResult. A normal run passes through INIT, PREPARE, WAIT_SERIAL,
 * START, then SEND_TEST, QUERY and EVALUATE for each test (with TIMEOUT where it applies), then
 * NEXT, and finally FINISH, which returns the machine to IDLE. Both clocks can be replaced through
 * SetProdTestClock.
 */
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
#include "shell/gui/production_test_state.h"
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

// Uses the injected local-time clock when one is set; otherwise converts the system time with
// localtime_r.
std::tm LocalNow() {
  if (ProdTest().clock.localNow) {
    return ProdTest().clock.localNow();
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Without an injected clock this reads steady_clock, so a change to the wall clock cannot shorten
// or stretch the take-over pause.
int64_t MonotonicMs() {
  if (ProdTest().clock.monotonicMs) {
    return ProdTest().clock.monotonicMs();
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sends queued frames oldest first and stops as soon as the send slot reports a parked frame. The
// rest stay queued until the next Send or the next tick, so a parked frame is never overwritten
// and the order is kept.
void FlushOutbox() {
  while (!ProdTest().outbox.empty() && GetSendSlotState() != SendSlotState::FrameParked) {
    const ProductionTestState::Frame frame = std::move(ProdTest().outbox.front());
    ProdTest().outbox.pop_front();
    SendFrame(frame.command, static_cast<uint8_t>(frame.data.size()), frame.data.data());
  }
}

// Every frame is queued before the flush, so a new frame can never overtake older ones that are
// still waiting.
void Send(uint8_t command, std::vector<uint8_t> data = {}) {
  ProdTest().outbox.push_back(ProductionTestState::Frame{command, std::move(data)});
  FlushOutbox();
}

// Queues two frames in this order: a parameter write, then the configured password bytes.
void SendTestPreparation() {
  Send(CtrCommand::WritePara, {0x01, 0x00, '0'});
  Send(CtrCommand::SetPassword,
       std::vector<uint8_t>(ProdTest().config.password.begin(), ProdTest().config.password.end()));
}

void SendTestModeOn() {
  Send(CtrCommand::WritePara, {0x83, 0x09, '1'});
}

const ProdTestRecord &CurrentTest() {
  return ProdTest().config.tests[ProdTest().testIndex];
}

// Builds four bytes: the stop action, the low byte of the code, then two zeros. For example, code
// 0x1234 gives {0x10, 0x34, 0, 0}.
std::vector<uint8_t> StopFrame(uint32_t code) {
  return {kStopAction, static_cast<uint8_t>(code), 0, 0};
}

// Reads a numeric control of the main window and cuts the value to 32 bits.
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

// While running, Start and Load are dimmed and Stop is active; when idle it is the other way
// round.
void SetButtons(bool running) {
  const int panel = Win().zorvik_production_test_handleG;
  ui::SetCtrlAttribute(panel, kStartButton, ui::ATTR_DIMMED, running ? 1 : 0);
  ui::SetCtrlAttribute(panel, kLoadButton, ui::ATTR_DIMMED, running ? 1 : 0);
  ui::SetCtrlAttribute(panel, kStopButton, ui::ATTR_DIMMED, running ? 0 : 1);
}

// Sets the abort flag, which RunFailed treats as a failure, and sends the machine to FINISH on the
// next tick. An empty line adds nothing to the log.
void Abort(const std::string &line) {
  if (!line.empty()) {
    AddTestLogLine(line);
  }
  ProdTest().Aborted() = true;
  ProdTest().ulTestStateG = PT_FINISH;
}

void InitTextBox(const std::tm &when) {
  std::string device;
  ui::GetCtrlVal(Win().handle, kControllerVersion, device);
  for (const auto &line : ResultHeaderLines(ProdTest().config, when, device, ProdTest().serialNumber)) {
    AddTestLogLine(line);
  }
}

// The run only starts when the door cycle counter reads 0 and no more than kMaxProdTests tests are
// configured. Otherwise it aborts before anything is sent.
void Prepare() {
  if (MainWindowNumber(kDoorCycles) != 0) {
    Abort("\n\nError: Door Cycle Counter is not 0");
  } else if (ProdTest().config.testCount > kMaxProdTests) {
    Abort("\n\nError: Too many tests defined. Max number is 150");
  } else {
    SendTestPreparation();
    ProdTest().serialWait = 0;
    ProdTest().ulTestStateG = PT_WAIT_SERIAL;
  }
}

// A serial number of 0 means none has arrived yet. serialWait counts from 0 up to
// kSerialWaitTicks, so the popup and abort come on the 101st tick that still reads 0.
void WaitForSerialNumber() {
  ProdTest().serialNumber = MainWindowNumber(kSerialNumber);
  if (ProdTest().serialNumber == 0) {
    if (ProdTest().serialWait < kSerialWaitTicks) {
      ++ProdTest().serialWait;
    } else {
      ui::MessagePopup("Error", "\nTimeout. \nNo valid serial number received!\n");
      Abort("");
    }
    return;
  }
  const std::tm now = LocalNow();
  const ProdTestFileStatus status = CreateTestResultFile(ProdTest().config.logfileLocation,
                                                         ProdTest().serialNumber, now, ProdTest().resultFile);
  // Access denied only adds a popup; whether the run aborts depends on status.error alone.
  if (status.accessDenied) {
    ui::MessagePopup("Can't create Folder", "Access denied");
  }
  if (status.error != 0) {
    Abort("\nCan't create logfiles!");
    return;
  }
  InitTextBox(now);
  // From here on only this tab talks to the controller.
  ProdTest().pollTimerOff = PollTimerEnabled();
  SetPollTimer(false);
  // PT_START waits until the monotonic clock reaches this mark before switching test mode on.
  ProdTest().pauseUntilMs = MonotonicMs() + kTakeOverPauseMs;
  ProdTest().ulTestStateG = PT_START;
}

// With an empty test list the run aborts. An index past the end finishes the run. Otherwise the
// current test gets its own log line, whose index is kept so the verdict can later be written into
// it, and the start time is taken from the seconds of the day.
void SendTest() {
  if (ProdTest().config.tests.empty()) {
    Abort("\n\nError: No test defined");
    return;
  }
  if (ProdTest().testIndex >= ProdTest().config.tests.size()) {
    ProdTest().ulTestStateG = PT_FINISH;
    return;
  }
  // Clears the stored answer so that the previous test's result is not judged as this test's.
  std::memset(Link().Data().ProductionTestResult, 0, sizeof CtrData::ProductionTestResult);
  const ProdTestRecord &test = CurrentTest();
  ProdTest().testLine = AddTestLogLine(TestLineOf(test));
  Send(CtrCommand::StartProdTest,
       {kStartAction, static_cast<uint8_t>(test.code), static_cast<uint8_t>(test.ioUnderTest),
        static_cast<uint8_t>(test.ioForTest)});
  ProdTest().ulTestStateG = PT_QUERY;
  ProdTest().testStart = GetSecondsOfDay();
}

// Each part of the judgement is optional: a verdict rewrites the test's padded line, an extra line
// is appended, and a failure sets this test's flag.
void Apply(const ProdTestJudgement &judgement) {
  if (judgement.verdict) {
    ReplaceTestLogLine(ProdTest().testLine, PadTestLine(TestLineOf(CurrentTest())) + *judgement.verdict);
  }
  if (judgement.line) {
    AddTestLogLine(*judgement.line);
  }
  if (judgement.failed) {
    ProdTest().aulTestFailedG[ProdTest().testIndex] = true;
  }
}

// The timeout is checked first, and a value below 1 disables it. For example, a timeout of 5 with
// a start at 3600 moves to PT_TIMEOUT at 3605. Operator tests are decided by the popup answer and
// then stopped. Other tests go back to PT_QUERY, which asks again, until the judgement says done.
void Evaluate() {
  const ProdTestRecord &test = CurrentTest();
  if (ProdTest().config.timeout >= 1 &&
      GetSecondsOfDay() - ProdTest().testStart >= ProdTest().config.timeout) {
    ProdTest().ulTestStateG = PT_TIMEOUT;
    return;
  }
  if (test.type == PROD_TEST_OPERATOR) {
    const int answer = ui::ConfirmPopup("Operator confiramtion requeired", "Is the " + test.name + " on?");
    Apply(JudgeOperatorAnswer(answer));
    Send(CtrCommand::StartProdTest, StopFrame(test.code));
    ProdTest().ulTestStateG = PT_NEXT;
    return;
  }
  const uint8_t *result = Link().Data().ProductionTestResult;
  const ProdTestJudgement judgement = JudgeTestAnswer(test, result[0], result[2]);
  Apply(judgement);
  ProdTest().ulTestStateG = judgement.done ? PT_NEXT : PT_QUERY;
}

// Only non-operator tests get a stop frame here. Every timed-out test has the timeout text
// appended to its log line and is marked failed.
void TimeOut() {
  const ProdTestRecord &test = CurrentTest();
  if (test.type != PROD_TEST_OPERATOR) {
    Send(CtrCommand::StartProdTest, StopFrame(test.code));
  }
  ReplaceTestLogLine(ProdTest().testLine, TestLogLine(ProdTest().testLine) + kTestTimeoutText);
  ProdTest().aulTestFailedG[ProdTest().testIndex] = true;
  ProdTest().ulTestStateG = PT_NEXT;
}

// With abortOnError set, a failed test moves the index to the end, so the state becomes PT_FINISH
// and no further tests run.
void Next() {
  if (ProdTest().config.abortOnError && ProdTest().aulTestFailedG[ProdTest().testIndex]) {
    ProdTest().testIndex = ProdTest().config.tests.size();
  } else {
    ++ProdTest().testIndex;
  }
  ProdTest().ulTestStateG = ProdTest().testIndex < ProdTest().config.tests.size() ? PT_SEND_TEST : PT_FINISH;
}

// Only into the file that this run made; a failure is shown, and the file keeps what it had.
void AppendTextBoxToResultFile() {
  if (!ProdTest().resultFile.empty() && AppendLinesToResultFile(ProdTest().resultFile, TestLogLines()) != 0) {
    ui::MessagePopup("Error", "\nCan't write logfile!\n\n" + ProdTest().resultFile);
  }
}

// The run fails if it was aborted, had too many tests, had no tests, or any test's flag is set.
bool RunFailed() {
  // A run that tested nothing has shown nothing good.
  if (ProdTest().Aborted() || ProdTest().config.testCount > kMaxProdTests ||
      ProdTest().config.tests.empty()) {
    return true;
  }
  for (size_t i = 0; i < ProdTest().config.tests.size(); ++i) {
    if (ProdTest().aulTestFailedG[i]) {
      return true;
    }
  }
  return false;
}

// Sends the stop frame directly, not through the outbox, using the index clamped to the last test.
// With 3 tests and an index of 3 after a normal end, test 2's code is used; an empty list sends
// code 0. It then stops the timer control, shows the verdict in colour, writes the log to the
// result file and returns to PT_IDLE.
void Finish() {
  // Queries still waiting are stale now; the stop frame goes out in any case.
  ProdTest().outbox.clear();
  uint32_t code = 0;
  if (!ProdTest().config.tests.empty()) {
    code = ProdTest().config.tests[std::min(ProdTest().testIndex, ProdTest().config.tests.size() - 1)].code;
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
  // This also clears the abort flag, because Aborted() is the array's last element.
  ProdTest().aulTestFailedG.fill(false);
  AppendTextBoxToResultFile();
  ProdTest().ulTestStateG = PT_IDLE;
  // The presence poll runs again, but only when this run stopped it.
  if (ProdTest().pollTimerOff) {
    SetPollTimer(true);
    ProdTest().pollTimerOff = false;
  }
}

} // namespace

void SetProdTestClock(ProdTestClock clock) {
  ProdTest().clock = std::move(clock);
}

// Returns seconds since local midnight; for example, 13:02:05 gives 46800 + 120 + 5 = 46925.
uint32_t GetSecondsOfDay() {
  const std::tm now = LocalNow();
  return static_cast<uint32_t>(now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec);
}

void SetProdTestConfig(ProdTestConfig config) {
  ProdTest().config = std::move(config);
  ProdTest().hasConfig = true;
}

const ProdTestConfig &GetProdTestConfig() {
  return ProdTest().config;
}

bool HasProdTestConfig() {
  return ProdTest().hasConfig;
}

// The result file name is cleared, so a run that aborts before creating its file writes no log
// anywhere. The state is set to PT_INIT, which the enabled timer control picks up on its next
// tick.
void BeginProdTestRun() {
  ResetTestLog(ui::VAL_WHITE);
  AddTestLogLine("Zorvik Production Test Logfile");
  AddTestLogLine(std::string(83, '-'));
  AddTestLogLine("Reading Configuration...");
  SetButtons(true);
  ProdTest().resultFile.clear();
  ProdTest().outbox.clear();
  ProdTest().testIndex = 0;
  ProdTest().ulTestStateG = PT_INIT;
  ui::SetCtrlAttribute(Win().zorvik_production_test_handleG, kTimerControl, ui::ATTR_ENABLED, 1);
}

// Does nothing when idle. Otherwise it marks the current test failed if the index is still in
// range, and sets the abort flag.
void StopProdTestRun() {
  if (ProdTest().ulTestStateG == PT_IDLE) {
    return;
  }
  AddTestLogLine("\nTest stopped by operator");
  if (ProdTest().testIndex < ProdTest().config.tests.size()) {
    ProdTest().aulTestFailedG[ProdTest().testIndex] = true;
  }
  // A stopped run never passes, also when it had not reached its tests.
  ProdTest().Aborted() = true;
  ProdTest().ulTestStateG = PT_FINISH;
}

// Each tick first flushes any frames left in the outbox, then runs exactly one state's step.
void StepProdTestRun() {
  // A popup of a step lets the timer control tick again; that tick must not start another step.
  if (ProdTest().inStep) {
    return;
  }
  ProdTest().inStep = true;
  FlushOutbox();
  switch (ProdTest().ulTestStateG) {
  case PT_INIT:
    ProdTest().testIndex = 0;
    ProdTest().ulTestStateG = PT_PREPARE;
    break;
  case PT_PREPARE:
    Prepare();
    break;
  case PT_WAIT_SERIAL:
    WaitForSerialNumber();
    break;
  case PT_START:
    if (MonotonicMs() >= ProdTest().pauseUntilMs) {
      SendTestModeOn();
      ProdTest().ulTestStateG = PT_SEND_TEST;
    }
    break;
  case PT_SEND_TEST:
    SendTest();
    break;
  // Operator tests send no result request; their answer comes from the popup in Evaluate.
  case PT_QUERY:
    if (CurrentTest().type != PROD_TEST_OPERATOR) {
      Send(CtrCommand::GetProdTestResult);
    }
    ProdTest().ulTestStateG = PT_EVALUATE;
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
  ProdTest().inStep = false;
}

ProdTestState GetProdTestState() {
  return static_cast<ProdTestState>(ProdTest().ulTestStateG);
}

std::string GetTestResultFile() {
  return ProdTest().resultFile;
}

RUN_OBJECT_STORAGE(ProductionTestState)

std::shared_ptr<ProductionTestState> OpenProductionTestState() {
  return std::make_shared<ProductionTestState>();
}
