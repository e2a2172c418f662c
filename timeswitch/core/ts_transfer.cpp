#include "timeswitch/core/ts_transfer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/ctr_requests.h"
#include "protocol/link_clock.h"
#include "protocol/list_transfer.h"
#include "protocol/protocol_hooks.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/request_retry.h"
#include "protocol/send_slot.h"
#include "timeswitch/core/program_file.h"
#include "timeswitch/core/program_store.h"
#include "timeswitch/core/ts_transfer_view.h"

namespace {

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

// The selector's value for a program number: two digits.
std::string SelectorText(int32_t prgNumber) {
  return {static_cast<char>('0' + (prgNumber / 10) % 10), static_cast<char>('0' + prgNumber % 10)};
}

bool Exchange(uint8_t command, const std::vector<uint8_t> &data, int32_t awaited) {
  return DataExchange(command, static_cast<uint8_t>(data.size()), data.empty() ? nullptr : data.data(),
                      awaited) == 0;
}

bool JumpToPara(ParaNumber number) {
  return Exchange(CtrCommand::JumpToPara, ParaFrame(number, {}), EV_ACK);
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
  explicit ModeScope(int32_t mode) : mSaved(GetFlagTS()) { SetFlagTS(mode); }
  ~ModeScope() { SetFlagTS(mSaved); }
  ModeScope(const ModeScope &) = delete;
  ModeScope &operator=(const ModeScope &) = delete;

private:
  int32_t mSaved;
};

// Reads the time switch's parameters one at a time, each until its own reply came. A read whose reply
// is lost, cut or of another number may still have moved the controller's read position on: the read
// puts it back on the wanted parameter before it asks again, so that no value is skipped or taken from
// its neighbour. A reply of another number is taken back out of the store, so that no entry keeps it.
// The read's misses count against the list read's budget, which only its own reply renews; each request
// that puts the position back has a budget of its own, as a request of the list write has, so that the
// answers a lossy line takes from them do not add up to the read's end.
class TsReader {
public:
  // The selector (0xC10) at the read position, read with the mode off: the reply passes through the
  // parameter list and leaves it again. 1 when the value holds no number.
  std::optional<int32_t> ReadSelector() {
    ModeScope off(0);
    const auto jumpBack = [] { return Jump(TS_PRG_SELECTOR); };
    if (Read(TS_PRG_SELECTOR, jumpBack, false) != Step::Done) {
      return std::nullopt;
    }
    const std::string value = ParaValueText(GetLastParaReply().entry);
    int32_t selector = 0;
    size_t i = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
      selector = selector * 10 + (value[i] - '0');
    }
    return i == 0 ? 1 : selector;
  }

  Step ReadChannel(int32_t index) {
    const ParaNumber number = TS_LOGIC_CHANNEL_A + index;
    const auto jumpBack = [number] { return Jump(number); };
    return Read(number, jumpBack, false);
  }

  // On a failure after replies of another number, *error is the field's status: 3 another group, 4
  // another number.
  Step ReadField(int32_t prgIndex, int32_t field, int32_t *error) {
    SetCurrentIndexes(prgIndex, field);
    const ParaNumber number = PrgFieldNumber(field);
    // A read moves the position one field on, and past the last field to the next program: only a
    // read of the last field, or a reply that shows the position elsewhere, may have left the program.
    const auto resume = [this, prgIndex, field, number] {
      if (field == PRG_END_DATE || mLastMissWasReply) {
        if (const Step step = SelectProgram(prgIndex + 1); step != Step::Done) {
          return step;
        }
      }
      return Jump(number);
    };
    const Step step = Read(number, resume, true);
    if (step != Step::Done && mLastMissWasReply) {
      *error = GetCurrentParaError();
    }
    return step;
  }

  // The controller wants a pause between the jump to the activation and its read.
  Step ReadActivation() {
    const auto resume = [] {
      const Step step = Jump(TS_ACTIVATION);
      if (step == Step::Done) {
        ProtocolClock().SleepMs(kActivationReadPauseMs);
      }
      return step;
    };
    if (const Step step = resume(); step != Step::Done) {
      return step;
    }
    return Read(TS_ACTIVATION, resume, false);
  }

private:
  // What a stray reply can change in the store besides the current field's status.
  struct Image {
    ParaEntry channels[LOGIC_CHANNEL_COUNT];
    ParaEntry activation;
    int32_t currentStatus;
  };
  static Image TakeImage() {
    Image image{};
    for (int32_t i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
      image.channels[i] = GetParaLogicChannel(i);
    }
    image.activation = GetParaTimeSwitchActivation();
    image.currentStatus = GetCurrentParaError();
    return image;
  }
  // A field read keeps the mark the stray reply left on its field.
  static void PutImage(const Image &image, bool field) {
    for (const ParaEntry &channel : image.channels) {
      SetParaLogicChannel(channel);
    }
    SetParaTimeSwitchActivation(image.activation);
    if (!field) {
      SetCurrentParaError(image.currentStatus);
    }
  }

  template <typename Resume> Step Read(ParaNumber wanted, const Resume &resume, bool field) {
    for (;;) {
      const Image image = TakeImage();
      if (field) {
        // A reply that lands elsewhere (a channel, the activation) must not leave the field looking read.
        SetCurrentParaError(PRG_STATUS_WRONG_NUMBER);
      }
      SendFrame(CtrCommand::ReadNextPara, 0, nullptr);
      Outcome outcome = Classify(WaitForReply(), EV_PARA);
      mLastMissWasReply = false;
      if (outcome == Outcome::Expected) {
        const LastParaReply reply = GetLastParaReply();
        if (reply.appended) {
          (void)RemoveLastParaFromList(); // the reply's own entry, never refused
        }
        if (reply.numbered && reply.entry.id == wanted && reply.entry.status == PRG_STATUS_GOOD &&
            (!field || GetCurrentParaError() == PRG_STATUS_GOOD)) {
          mBudget.Answered();
          return Step::Done;
        }
        if (reply.numbered && reply.entry.id == wanted && reply.entry.status == PARA_STATUS_TOO_LONG) {
          // Asked again, it would come as long; kept empty, it would pass for the controller's value.
          PutImage(image, field);
          mLastMissWasReply = true;
          GetTsTransferView().ShowMessage(ValueTooLongText(wanted));
          return Step::Failed;
        }
        PutImage(image, field);
        mLastMissWasReply = true;
        outcome = Outcome::Miss;
      }
      if (const auto end = RetryOrEnd(outcome, mBudget)) {
        return *end;
      }
      // The pause also lets a run of stray answers last until the budget ends it.
      ProtocolClock().SleepMs(kRepeatPauseMs);
      if (outcome == Outcome::Miss) {
        if (const Step step = resume(); step != Step::Done) {
          return step;
        }
      }
    }
  }

  static Step Jump(ParaNumber number) {
    const std::vector<uint8_t> frame = ParaFrame(number, {});
    return SendUntil(CtrCommand::JumpToPara, static_cast<uint8_t>(frame.size()), frame.data(), EV_ACK);
  }

  // The selection must be taken (write result 0).
  static Step SelectProgram(int32_t prgNumber) {
    const std::vector<uint8_t> frame = ParaFrame(TS_PRG_SELECTOR, SelectorText(prgNumber));
    Step step = SendUntil(CtrCommand::WritePara, static_cast<uint8_t>(frame.size()), frame.data(), EV_ACK);
    if (step == Step::Done) {
      step = SendUntil(CtrCommand::GetWriteResult, 0, nullptr, EV_WRITE_RESULT);
    }
    if (step == Step::Done && GetLastWriteResult() != uint8_t{0}) {
      step = Step::Failed;
    }
    return step;
  }

  RetryBudget mBudget;
  bool mLastMissWasReply = false;
};

bool RestoreProgramSelector(int32_t saved) {
  return WriteParaExchange(TS_PRG_SELECTOR, SelectorText(saved));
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
  CtrData &ctr = Link().Data();
  const int32_t savedWriteIndex = ctr.GetWriteIndex();
  ctr.SetWriteIndex(GetCurrentParaCount() - 1);
  const bool exchanged = WriteEntryTS(entry.id, ParaValueText(entry)) == 1 && GetWriteResultTS() == 1;
  const bool written = exchanged && GetParaFromList(GetCurrentParaCount() - 1).status == 0;
  (void)RemoveLastParaFromList(); // the placeholder appended above
  ctr.SetWriteIndex(savedWriteIndex);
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
  DropParkedFrame();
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

// The controller's clock counts the years since 2000 in one byte and takes every fourth year for a
// leap year; a reply outside those ranges is no date and time.
bool ClockTextsInRange(const char *date, const char *time) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int dateEnd = 0, timeEnd = 0;
  if (std::sscanf(date, "%4d-%2d-%2d%n", &year, &month, &day, &dateEnd) != 3 || date[dateEnd] != 0 ||
      std::sscanf(time, "%2d:%2d:%2d%n", &hour, &minute, &second, &timeEnd) != 3 || time[timeEnd] != 0) {
    return false;
  }
  constexpr int kDaysOfMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool inRange = year >= 2000 && year <= 2255 && month >= 1 && month <= 12 && day >= 1 &&
                       day <= kDaysOfMonth[std::clamp(month, 1, 12) - 1] && hour >= 0 && hour <= 23 &&
                       minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
  return inRange && (month != 2 || day != 29 || year % 4 == 0);
}

} // namespace

int32_t WriteParaTS(uint8_t length, const uint8_t *data) {
  if (SendUntil(CtrCommand::WritePara, length, data, EV_ACK) != Step::Done) {
    DropParkedFrame();
    return 0;
  }
  return 1;
}

int32_t GetWriteResultTS() {
  if (SendUntil(CtrCommand::GetWriteResult, 0, nullptr, EV_WRITE_RESULT) != Step::Done) {
    DropParkedFrame();
    return 0;
  }
  return 1;
}

int32_t ReadProgrammFromCtr(int32_t *error, int32_t *stopped) {
  TsTransferView &view = GetTsTransferView();
  ModeScope on(1);
  if (EnterPara() != 1 || !JumpToPara(TS_PRG_SELECTOR)) {
    return 0;
  }
  TsReader reader;
  const std::optional<int32_t> saved = reader.ReadSelector();
  if (!saved) {
    DropParkedFrame();
    return 0;
  }
  // The selection's write result lands in program 1's number field, which the read fills again.
  SetCurrentIndexes(0, PRG_NUMBER);
  SetCurrentParaError(PRG_STATUS_GOOD);
  if (!WriteParaExchange(TS_PRG_SELECTOR, "01")) {
    return 0;
  }
  // The read goes on from whatever program the controller holds selected: unless program 1 is known
  // to be selected, another program's fields would be read as program 1's.
  if (GetWriteResultTS() != 1) {
    return 0;
  }
  if (const int32_t result = GetCurrentParaError(); result != WR_OK) {
    *error = result;
    return 0;
  }
  if (!JumpToPara(TS_LOGIC_CHANNEL_A)) {
    return 0;
  }
  view.SetWaitCursor(true);
  view.ShowStopToggle(true);
  for (int i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
    if (reader.ReadChannel(i) != Step::Done) {
      return FailTransfer();
    }
  }
  int32_t reads = 0;
  int32_t stop = 0;
  for (int32_t p = 0; p < PRG_COUNT && stop == 0; ++p) {
    for (int32_t f = 0; f < PRG_FIELD_COUNT; ++f) {
      if (reader.ReadField(p, f, error) != Step::Done) {
        return FailTransfer();
      }
      view.ProcessEvents();
      ++reads;
      ShowProgressTS(GetProgressPercentTS(reads), p + 1, 1);
    }
    stop = view.StopToggleValue();
  }
  if (reader.ReadActivation() != Step::Done || !RestoreProgramSelector(*saved)) {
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
  const std::optional<int32_t> saved = TsReader().ReadSelector();
  if (!saved) {
    DropParkedFrame();
    return 0;
  }
  if (!WriteParaExchange(TS_PRG_SELECTOR, "01")) {
    return 0;
  }
  GetNextParaFromPrgList(nullptr, nullptr, nullptr, 0);
  int32_t written = 0;
  int32_t stop = 0;
  ParaEntry entry{};
  int32_t prgNumber = 0;
  int32_t fieldNumber = 0;
  while (stop == 0 && GetNextParaFromPrgList(&entry, &prgNumber, &fieldNumber, PRG_STATUS_PENDING) == 1) {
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
    // A field write lands in whichever program the controller holds selected: after a refused
    // selection every further field would overwrite another program, so the write ends as failed.
    const bool selection = fieldNumber == PRG_NUMBER + 1;
    if (selection && result != WR_OK) {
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
  CtrData &ctr = Link().Data();
  ctr.ctr_date[0] = 0;
  ctr.ctr_time[0] = 0;
  // A reply too short to hold the date leaves the texts empty: that is no date and time.
  if (!Exchange(CtrCommand::GetDateTime, {}, EV_DATE_TIME) || ctr.ctr_date[0] == 0) {
    return 0;
  }
  if (!ClockTextsInRange(ctr.ctr_date, ctr.ctr_time)) {
    ctr.ctr_date[0] = 0;
    ctr.ctr_time[0] = 0;
    return 0;
  }
  return 1;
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

} // namespace

void RegisterTimeSwitchHooks() {
  SetTimeSwitchHooks(&gStoreHooks);
}

void SetTsTransferView(TsTransferView *view) {
  Ts().transferView.store(view);
}

TsTransferView &GetTsTransferView() {
  TsTransferView *view = Ts().transferView.load();
  return view != nullptr ? *view : gSilentView;
}
