#include "timeswitch/core/ts_transfer.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "protocol/ctr_data.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_requests.h"
#include "protocol/link_clock.h"
#include "protocol/list_transfer.h"
#include "protocol/protocol_hooks.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/send_slot.h"
#include "timeswitch/core/program_file.h"
#include "timeswitch/core/program_store.h"
#include "timeswitch/core/ts_transfer_view.h"

namespace {

constexpr int kTimeoutsInARow = 5;
constexpr int32_t kRepeatPauseMs = 10;
constexpr int32_t kActivationReadPauseMs = 2000;
constexpr int32_t kCompletionPauseMs = 500;

std::vector<uint8_t> ParaFrame(ParaNumber number, std::string_view value) {
  std::vector<uint8_t> frame(2 + value.size());
  frame[0] = static_cast<uint8_t>(number & 0xFF);
  frame[1] = static_cast<uint8_t>((number >> 8) & 0xFF);
  for (size_t i = 0; i < value.size(); ++i) {
    frame[2 + i] = static_cast<uint8_t>(value[i]);
  }
  return frame;
}

// The answer to a request; a write-result reply without its result byte tells nothing and counts as
// no answer, so that no earlier result is taken for it.
int32_t AnswerTo(int32_t awaited) {
  const int32_t answer = WaitForEvent();
  if (answer == EV_WRITE_RESULT && awaited == EV_WRITE_RESULT && !GetLastWriteResult()) {
    return WAIT_TIMEOUT_RESULT;
  }
  return answer;
}

// Sends a request until the awaited event: busy answers repeat it, five time-outs in a row or any
// other answer end it.
int32_t RepeatUntil(uint8_t command, uint8_t length, const uint8_t *data, int32_t awaited) {
  SendFrame(command, length, data);
  int32_t answer = AnswerTo(awaited);
  int timeouts = 0;
  while (answer != awaited) {
    if (answer == EV_BUSY) {
      timeouts = 0;
    } else if (answer == WAIT_TIMEOUT_RESULT) {
      if (++timeouts >= kTimeoutsInARow) {
        DropParkedFrame();
        return 0;
      }
    } else {
      DropParkedFrame();
      return 0;
    }
    ProtocolClock().SleepMs(kRepeatPauseMs);
    SendFrame(command, length, data);
    answer = AnswerTo(awaited);
  }
  return 1;
}

bool Exchange(uint8_t command, const std::vector<uint8_t> &data, int32_t awaited) {
  return DataExchange(command, static_cast<uint8_t>(data.size()), data.empty() ? nullptr : data.data(),
                      awaited) == 0;
}

bool JumpToPara(ParaNumber number) {
  return Exchange(CtrCommand::JumpToPara, ParaFrame(number, {}), EV_ACK);
}

bool ReadNextPara() {
  return Exchange(CtrCommand::ReadNextPara, {}, EV_PARA);
}

bool WriteParaExchange(ParaNumber number, std::string_view value) {
  return Exchange(CtrCommand::WritePara, ParaFrame(number, value), EV_ACK);
}

int32_t WriteEntryTS(ParaNumber number, const std::string &value) {
  const std::vector<uint8_t> frame = ParaFrame(number, value);
  return WriteParaTS(static_cast<uint8_t>(frame.size()), frame.data());
}

// Sets the time-switch mode for a scope and restores the value it found: off around exchanges whose
// replies belong in the parameter list, on for the transfers and clock writes, whose replies and write
// results go to the store.
class ModeScope {
public:
  explicit ModeScope(int32_t mode) : saved_(GetFlagTS()) { SetFlagTS(mode); }
  ~ModeScope() { SetFlagTS(saved_); }
  ModeScope(const ModeScope &) = delete;
  ModeScope &operator=(const ModeScope &) = delete;

private:
  int32_t saved_;
};

// The controller's program selector (0xC10), read with the mode off; the reply is taken out of the
// parameter list again. 1 when the value is empty or holds no number.
std::optional<int32_t> ReadProgramSelector() {
  ModeScope off(0);
  if (!ReadNextPara()) {
    return std::nullopt;
  }
  const LastParaReply reply = GetLastParaReply();
  if (reply.appended) {
    RemoveLastParaFromList();
  }
  const std::string value = ParaValueText(reply.entry);
  int32_t selector = 0;
  size_t i = 0;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
    selector = selector * 10 + (value[i] - '0');
  }
  return i == 0 ? 1 : selector;
}

bool RestoreProgramSelector(int32_t saved) {
  const char digits[] = {static_cast<char>('0' + (saved / 10) % 10), static_cast<char>('0' + saved % 10)};
  return WriteParaExchange(TS_PRG_SELECTOR, std::string_view(digits, 2));
}

// Writes a channel or the activation outside the store: the write result lands in a placeholder at
// the end of the parameter list, so that no other entry changes. True when written with result 0.
bool WriteThroughPlaceholder(const ParaEntry &entry) {
  ModeScope off(0);
  ParaEntry placeholder{};
  placeholder.id = -1; // never a parameter number, so the list's last entry cannot swallow it
  if (!AppendParaToList(placeholder)) {
    return false;
  }
  const int32_t savedWriteIndex = GetWriteIndex();
  SetWriteIndex(GetCurrentParaCount() - 1);
  const bool exchanged = WriteEntryTS(entry.id, ParaValueText(entry)) == 1 && GetWriteResultTS() == 1;
  const bool written = exchanged && GetParaFromList(GetCurrentParaCount() - 1).status == 0;
  RemoveLastParaFromList();
  SetWriteIndex(savedWriteIndex);
  return written;
}

// Hides the stop toggle and clears the wait cursor: every end of a program transfer.
void EndTransferDisplay() {
  TsTransferView &view = GetTsTransferView();
  view.ShowStopToggle(false);
  view.SetWaitCursor(false);
}

int32_t FailTransfer() {
  EndTransferDisplay();
  return 0;
}

// A clock write and its result, which lands in the store's current field.
bool WriteClockParameter(ParaNumber number, std::string_view value, int32_t *error) {
  if (!WriteParaExchange(number, value) || GetWriteResultTS() != 1) {
    return false;
  }
  const int32_t result = GetCurrentParaError();
  if (result >= 1 && result <= 3) {
    *error = result;
  }
  return result == 0;
}

} // namespace

int32_t WriteParaTS(uint8_t length, const uint8_t *data) {
  return RepeatUntil(CtrCommand::WritePara, length, data, EV_ACK);
}

int32_t GetWriteResultTS() {
  return RepeatUntil(CtrCommand::GetWriteResult, 0, nullptr, EV_WRITE_RESULT);
}

int32_t ReadProgrammFromCtr(int32_t *error, int32_t *stopped) {
  TsTransferView &view = GetTsTransferView();
  ModeScope on(1);
  if (EnterPara() != 1 || !JumpToPara(TS_PRG_SELECTOR)) {
    return 0;
  }
  const std::optional<int32_t> saved = ReadProgramSelector();
  if (!saved) {
    return 0;
  }
  // The selection's write result lands in program 1's number field, which the read fills again.
  SetCurrentIndexes(0, PRG_NUMBER);
  SetCurrentParaError(PRG_STATUS_GOOD);
  if (!WriteParaExchange(TS_PRG_SELECTOR, "01")) {
    return 0;
  }
  GetWriteResultTS();
  if (const int32_t result = GetCurrentParaError(); result >= 1 && result <= 3) {
    *error = result;
    return 0;
  }
  if (!JumpToPara(TS_LOGIC_CHANNEL_A)) {
    return 0;
  }
  view.SetWaitCursor(true);
  view.ShowStopToggle(true);
  for (int i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
    if (!ReadNextPara()) {
      return FailTransfer();
    }
  }
  int32_t reads = 0;
  int32_t stop = 0;
  for (int32_t p = 0; p < PRG_COUNT && stop == 0; ++p) {
    for (int32_t f = 0; f < PRG_FIELD_COUNT; ++f) {
      SetCurrentIndexes(p, f);
      // A reply that lands elsewhere (a channel, the activation) must not leave the field looking read.
      SetCurrentParaError(PRG_STATUS_WRONG_NUMBER);
      if (!ReadNextPara()) {
        return FailTransfer();
      }
      if (const int32_t status = GetCurrentParaError(); status != PRG_STATUS_GOOD) {
        *error = status;
        return FailTransfer();
      }
      view.ProcessEvents();
      ++reads;
      ShowProgressTS(GetProgressPercentTS(reads), p + 1, 1);
    }
    stop = view.StopToggleValue();
  }
  if (!JumpToPara(TS_ACTIVATION)) {
    return FailTransfer();
  }
  ProtocolClock().SleepMs(kActivationReadPauseMs);
  if (!ReadNextPara() || !RestoreProgramSelector(*saved)) {
    return FailTransfer();
  }
  const int32_t toggle = view.StopToggleValue();
  view.SetStopToggleValue(0);
  EndTransferDisplay();
  if (toggle == 1 && stopped != nullptr) {
    *stopped = 1;
  }
  return 1;
}

int32_t WriteProgrammToCtr(int32_t *error) {
  TsTransferView &view = GetTsTransferView();
  ModeScope on(1);
  if (EnterPara() != 1) {
    return 0;
  }
  int32_t sent = 0;
  int32_t failed = 0;
  for (int i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
    ++sent;
    if (!WriteThroughPlaceholder(GetParaLogicChannel(i))) {
      return FailTransfer();
    }
  }
  if (!JumpToPara(TS_PRG_SELECTOR)) {
    return 0;
  }
  const std::optional<int32_t> saved = ReadProgramSelector();
  if (!saved || !WriteParaExchange(TS_PRG_SELECTOR, "01")) {
    return 0;
  }
  GetNextParaFromPrgList(nullptr, nullptr, nullptr, 0);
  int32_t written = 0;
  int32_t stop = 0;
  ParaEntry entry{};
  int32_t prgNumber = 0;
  while (stop == 0 && GetNextParaFromPrgList(&entry, &prgNumber, nullptr, PRG_STATUS_PENDING) == 1) {
    view.SetWaitCursor(true);
    view.ShowStopToggle(true);
    if (WriteEntryTS(entry.id, ParaValueText(entry)) != 1) {
      return FailTransfer();
    }
    ++sent;
    ++written;
    view.ProcessEvents();
    ShowProgressTS(GetProgressPercentTS(written), prgNumber, 0);
    if (GetWriteResultTS() != 1) {
      return FailTransfer();
    }
    const int32_t result = GetCurrentParaError();
    if (result == 2 || result == 3) {
      *error = result;
      EndTransferDisplay();
      SetCurrentParaError(PRG_STATUS_PENDING);
      return 0;
    }
    if (result != PRG_STATUS_GOOD && result != PRG_STATUS_PENDING) {
      ++failed;
    }
    stop = view.StopToggleValue();
  }
  if (!WriteThroughPlaceholder(GetParaTimeSwitchActivation()) || !RestoreProgramSelector(*saved)) {
    return FailTransfer();
  }
  view.ProcessEvents();
  ShowProgressTS(100, 0, 0);
  const int32_t toggle = view.StopToggleValue();
  view.SetStopToggleValue(0);
  view.ShowStopToggle(false);
  view.ShowWriteStopped(toggle == 1);
  view.SetWaitCursor(false);
  if (failed > 0) {
    ShowPrgWriteErrors(sent, failed);
  }
  return 1;
}

int32_t SetTime(const std::string &time, int32_t *error) {
  if (time.size() < 8) {
    return 0;
  }
  ModeScope on(1);
  if (EnterPara() != 1) {
    return 0;
  }
  const std::string_view text(time);
  return WriteClockParameter(TS_CLOCK_HOUR, text.substr(0, 2), error) &&
                 WriteClockParameter(TS_CLOCK_MINUTE, text.substr(3, 2), error) &&
                 WriteClockParameter(TS_CLOCK_SECOND, text.substr(6, 2), error)
             ? 1
             : 0;
}

int32_t SetDate(const std::string &date, int32_t *error) {
  if (date.size() < 10) {
    return 0;
  }
  ModeScope on(1);
  if (EnterPara() != 1) {
    return 0;
  }
  const std::string monthDay = date.substr(0, 2) + date.substr(3, 2);
  return WriteClockParameter(TS_CLOCK_DATE, monthDay, error) &&
                 WriteClockParameter(TS_CLOCK_YEAR, std::string_view(date).substr(6, 4), error)
             ? 1
             : 0;
}

int32_t GetDateTime() {
  ctr_date[0] = 0;
  ctr_time[0] = 0;
  // A reply too short to hold the date leaves the texts empty: that is no date and time.
  return Exchange(CtrCommand::GetDateTime, {}, EV_DATE_TIME) && ctr_date[0] != 0 ? 1 : 0;
}

int32_t WriteControllerDateTime(const std::string &date, const std::string &time) {
  int32_t error = 0;
  SetFlagTS(1);
  if (SetDate(date, &error) == 1 && SetTime(time, &error) == 1) {
    return 0;
  }
  return error != 0 ? error : 1;
}

void InitProgressBarTS(int32_t reading) {
  TsTransferView &view = GetTsTransferView();
  view.SetProgressValue(0);
  view.SetProgressBackgroundGrey();
  view.SetProgressText(reading ? "Start reading!" : "Start writing!");
  view.ShowProgress(true);
  view.ProcessDrawEvents();
}

void HideProgressBarTS() {
  GetTsTransferView().ShowProgress(false);
}

int32_t GetProgressPercentTS(int32_t count) {
  return count * 100 / PRG_POSITION_COUNT;
}

void ShowProgressTS(int32_t percent, int32_t prgNumber, int32_t reading) {
  TsTransferView &view = GetTsTransferView();
  if (percent < 100) {
    char text[64];
    std::snprintf(text, sizeof text, "%s Prg.%d %s controller", reading ? "Reading" : "Writing",
                  static_cast<int>(prgNumber), reading ? "from" : "to");
    view.SetProgressValue(percent);
    view.SetProgressText(text);
    return;
  }
  view.SetProgressText(reading ? "Reading complete!" : "Writing complete!");
  view.SetProgressBackgroundToFill();
  view.ProcessDrawEvents();
  ProtocolClock().SleepMs(kCompletionPauseMs);
}

std::string PrgWriteErrorText(int32_t positionsSent, int32_t positionsFailed) {
  std::string text = "\nErrors encountered while writing:\n\n";
  GetNextParaFromPrgList(nullptr, nullptr, nullptr, 0);
  ParaEntry entry{};
  for (int32_t listed = 0;
       listed < positionsFailed && GetNextParaFromPrgList(&entry, nullptr, nullptr, 0) == 1; ++listed) {
    text += ParaWriteErrorLine(entry.id, entry.status);
  }
  char counts[128];
  std::snprintf(counts, sizeof counts,
                "\n%d positions have been written.\n%d positions have been effectively written.\n",
                static_cast<int>(positionsSent), static_cast<int>(positionsSent - positionsFailed));
  return text + counts;
}

void ShowPrgWriteErrors(int32_t positionsSent, int32_t positionsFailed) {
  GetTsTransferView().ShowMessage(PrgWriteErrorText(positionsSent, positionsFailed));
}

namespace {

class StoreHooks : public TimeSwitchHooks {
public:
  int32_t GetFlagTS() override { return ::GetFlagTS(); }
  void SetCurrentParaInPrgList(const ParaEntry &entry) override { ::SetCurrentParaInPrgList(entry); }
  void SetCurrentParaError(int32_t result) override { ::SetCurrentParaError(result); }
};

class SilentView : public TsTransferView {
public:
  void ProcessEvents() override {}
  void ProcessDrawEvents() override {}
  int32_t StopToggleValue() override { return 0; }
  void SetStopToggleValue(int32_t) override {}
  void ShowStopToggle(bool) override {}
  void SetWaitCursor(bool) override {}
  void SetProgressValue(int32_t) override {}
  void SetProgressText(const std::string &) override {}
  void SetProgressBackgroundGrey() override {}
  void SetProgressBackgroundToFill() override {}
  void ShowProgress(bool) override {}
  void ShowWriteStopped(bool) override {}
  void ShowMessage(const std::string &text) override {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
};

StoreHooks gStoreHooks;
SilentView gSilentView;
std::atomic<TsTransferView *> gView{&gSilentView};

} // namespace

void RegisterTimeSwitchHooks() {
  SetTimeSwitchHooks(&gStoreHooks);
}

void SetTsTransferView(TsTransferView *view) {
  gView.store(view != nullptr ? view : &gSilentView);
}

TsTransferView &GetTsTransferView() {
  return *gView.load();
}
