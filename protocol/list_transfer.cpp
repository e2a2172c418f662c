#include "protocol/list_transfer.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/ctr_requests.h"
#include "protocol/link_clock.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/protocol_hooks.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/request_retry.h"
#include "protocol/run_files.h"
#include "protocol/send_slot.h"
#include "state/main_state.h"

namespace {

constexpr int32_t kEventsEvery = 10;
constexpr int32_t kCompletePauseMs = 500;

int32_t gReadCount = 0;
int32_t gWriteCount = 0;
float gLastEstimate = 0.0f;

void PrintDot() {
  if (isQuiet() == 0) {
    std::fputs(".", stdout);
    std::fflush(stdout);
  }
}

int32_t EndTransfer() {
  GetTransferView().ResetStopControl();
  DropParkedFrame();
  return 0;
}

// A stop by the user ends a transfer's loop with what it has done so far; the frame still waiting for
// the PC's turn on the bus is not sent.
bool StoppedByUser(Step step, int32_t &stop) {
  if (step != Step::Stopped) {
    return false;
  }
  DropParkedFrame();
  stop = 1;
  return true;
}

// Reads the controller's list one parameter at a time. Whatever befalls a request (a lost reply, an
// answer of another kind, a repeated or already read number) sends the controller's read position
// back to the last parameter the list holds before the next read, so that no parameter is skipped
// and none is held twice; the repeat that such a jump brings is expected once. Each jump back in a row
// without a new parameter goes out once more, up to three times: a line that loses every third request
// would otherwise lose the first read after each jump and its repeat for ever (jump, repeat, lost
// read). A jump sent again leaves the position where the one before put it, so its loss costs nothing;
// a read is never sent again without a jump, as the controller may have taken the lost one.
class ListReader {
public:
  // The next parameter is in the list (or the end marker).
  Step Next() {
    for (;;) {
      if (mRewind) {
        if (const Step step = Rewind(); step != Step::Done) {
          return step;
        }
      }
      const int32_t held = GetCurrentParaCount();
      SendFrame(CtrCommand::ReadNextPara, 0, nullptr);
      Outcome outcome = Classify(WaitForReply(), EV_PARA);
      const bool oneReply = GetCurrentParaCount() == held + (GetLastParaReply().appended ? 1 : 0);
      if (outcome == Outcome::Expected && oneReply) {
        if (const auto step = TakeReply()) {
          return *step;
        }
        continue;
      }
      if (DropStrayReplies(held)) {
        outcome = Outcome::Miss; // more than one reply in the wait: which one is this read's is not known
      }
      if (outcome == Outcome::Miss) {
        mRewind = true;
      }
      if (const auto end = RetryOrEnd(outcome, mBudget)) {
        return *end;
      }
    }
  }

private:
  // The dispatcher appends every parameter reply: one that came while no read of this reader waited
  // for it, or in the same wait as another, answers a request that the controller's position has moved
  // on from. True when there was one.
  static bool DropStrayReplies(int32_t held) {
    bool dropped = false;
    while (GetCurrentParaCount() > held && RemoveLastParaFromList()) {
      dropped = true;
    }
    return dropped;
  }

  bool Missed() {
    mRewind = true;
    return mBudget.Miss();
  }

  // A reply of the read's kind that answers an earlier request: the read's own may still be on its way,
  // and the jump back must not go out over it.
  std::optional<Step> AnsweredByAnother() {
    NoteAnswerNotOwn();
    return Missed() ? std::nullopt : std::optional(Step::Failed);
  }

  // Done when a new parameter was appended; nothing when the read goes on.
  std::optional<Step> TakeReply() {
    const LastParaReply reply = GetLastParaReply();
    const int32_t count = GetCurrentParaCount();
    if (!reply.numbered) {
      return Missed() ? std::nullopt : std::optional(Step::Failed);
    }
    // Its entry is the list's last: removing it is never refused.
    if (reply.appended) {
      if (!mSeen.insert(reply.entry.id).second) {
        (void)RemoveLastParaFromList(); // a number read before: the reply of another request
        return AnsweredByAnother();
      }
      if (reply.entry.status == PARA_STATUS_TOO_LONG) {
        // Kept empty, the value would be written back as a blank one: the read ends here instead.
        (void)RemoveLastParaFromList();
        GetRequestView().ShowMessage(ValueTooLongText(reply.entry.id));
        return Step::Failed;
      }
      mRepeatExpected = false;
      mRewindsWithoutProgress = 0;
      mBudget.Answered();
      return Step::Done;
    }
    if (count > 0 && GetParaFromList(count - 1).id == reply.entry.id) {
      if (mRepeatExpected) {
        mRepeatExpected = false;
        return std::nullopt;
      }
      return AnsweredByAnother();
    }
    return Step::Failed; // the list is full: this read can never reach the end marker
  }

  // Back to the last parameter the list holds, or to the list start while it holds none.
  Step Rewind() {
    const int32_t jumps = 1 + mRewindsWithoutProgress++ % kMostJumps;
    const int32_t count = GetCurrentParaCount();
    for (int32_t jump = 0; jump < jumps; ++jump) {
      if (const Step step = Jump(count, jump > 0); step != Step::Done) {
        return step;
      }
    }
    mRewind = false;
    mRepeatExpected = count > 0;
    return Step::Done;
  }

  // An answer of another kind is the late answer of a request before, which a loaded machine's library
  // wrote only as the jump was handed in: the jump's own acknowledge follows it and is waited for, as
  // long as its own answer takes. Sent again at once instead, the jump would take that acknowledge for
  // its own and every later answer would come one request late; waited for until the reply time-out, a
  // lost acknowledge would cost the read one.
  Step Jump(int32_t count, bool lossAllowed) {
    const ReplyListenScope listening;
    for (bool send = true;;) {
      if (send) {
        SendJump(count);
      }
      const WaitResult answer = send ? WaitForReply() : WaitForReplyWithin(OwnAnswerWaitMs());
      const Outcome outcome = Classify(answer, EV_ACK);
      (void)DropStrayReplies(count);
      const bool stray = outcome == Outcome::Miss && answer.end == WaitEnd::Answer;
      if (outcome == Outcome::Expected || (lossAllowed && outcome == Outcome::Miss && !stray)) {
        return Step::Done;
      }
      if (const auto end = RetryOrEnd(outcome, mBudget)) {
        return *end;
      }
      send = !stray;
    }
  }

  static void SendJump(int32_t count) {
    if (count == 0) {
      SendFrame(CtrCommand::JumpToListStart, 0, nullptr);
      return;
    }
    const ParaNumber last = GetParaFromList(count - 1).id;
    const uint8_t number[2] = {static_cast<uint8_t>(last & 0xFF), static_cast<uint8_t>((last >> 8) & 0xFF)};
    SendFrame(CtrCommand::JumpToPara, 2, number);
  }

  static constexpr int32_t kMostJumps = 3;
  RetryBudget mBudget;
  std::unordered_set<ParaNumber> mSeen;
  bool mRewind = false;
  bool mRepeatExpected = false;
  int32_t mRewindsWithoutProgress = 0;
};

// In window mode the stop control also ends a transfer's waits, so a stop acts while a retry waits.
std::optional<WaitStopScope> StopScope() {
  if (isGui() == 0) {
    return std::nullopt;
  }
  return std::optional<WaitStopScope>(std::in_place,
                                      [] { return GetTransferView().StopControlValue() == 1; });
}

} // namespace

int32_t ReadKelmController(int32_t *stopped) {
  int32_t stop = 0;
  TransferView &view = GetTransferView();
  const auto stopScope = StopScope();
  const auto stoppedBeforeTheList = [&] {
    if (stopScope && stopScope->Stopped()) {
      view.ResetStopControl();
      DropParkedFrame();
      if (stopped != nullptr) {
        *stopped = 1;
      }
      return true;
    }
    return false;
  };
  if (EnterPara() == 0 || DataExchange(CtrCommand::JumpToListStart, 0, nullptr, EV_ACK) != 0) {
    return stoppedBeforeTheList() ? 1 : 0;
  }
  ClearParaList();
  SetHeaderText(Files().info_version_pc, Link().Data().info_version_ctr);
  ListReader reader;
  ParaEntry last{};
  bool endMarkerInList = false;
  do {
    const Step step = reader.Next();
    if (step == Step::Failed) {
      return EndTransfer();
    }
    if (StoppedByUser(step, stop)) {
      break;
    }
    last = GetParaFromList(GetCurrentParaCount() - 1);
    endMarkerInList = last.id == PARA_LIST_END;
    if (isGui() != 0) {
      if (++gReadCount % kEventsEvery == 0) {
        view.ProcessEvents();
      }
      if (last.id == PARA_LIST_END) {
        ShowTransferProgress(100, 0, 1);
      } else {
        ShowTransferProgress(EstimateReadProgress(last.id), last.id, 1);
      }
      stop = view.StopControlValue();
    } else {
      PrintDot();
    }
  } while (last.id != PARA_LIST_END && stop == 0);
  // Only the end marker leaves the list; after a stop the last good parameter stays.
  if (endMarkerInList) {
    (void)RemoveLastParaFromList(); // the list's last entry: never refused
  }
  view.ResetStopControl();
  if (stop == 1 && stopped != nullptr) {
    *stopped = 1;
  }
  return 1;
}

int32_t WriteKelmController() {
  int32_t stop = 0;
  TransferView &view = GetTransferView();
  const auto stopScope = StopScope();
  if (EnterPara() == 0) {
    if (stopScope && stopScope->Stopped()) {
      DropParkedFrame();
      view.ResetStopControl();
      view.ShowWriteStopped(true);
      return 1;
    }
    return 0;
  }
  // The report must name only entries that this write reached.
  const int32_t count = GetCurrentParaCount();
  for (int32_t i = 0; i < count; ++i) {
    ParaEntry entry = GetParaFromList(i);
    entry.status = 0;
    SetParaInList(i, entry);
  }
  for (int32_t index = 0; index < count && stop == 0; ++index) {
    Link().Data().SetWriteIndex(index);
    const ParaEntry entry = GetParaFromList(index);
    uint8_t frame[2 + sizeof entry.value] = {static_cast<uint8_t>(entry.id & 0xFF),
                                             static_cast<uint8_t>((entry.id >> 8) & 0xFF)};
    const size_t characters = strnlen(entry.value, sizeof entry.value - 1);
    std::memcpy(frame + 2, entry.value, characters);
    Step step = SendUntil(CtrCommand::WritePara, static_cast<uint8_t>(characters + 2), frame, EV_ACK);
    if (step == Step::Done) {
      if (isGui() != 0) {
        if (index == count - 1) {
          ShowTransferProgress(100, 0, 0);
        } else {
          ShowTransferProgress(100 * index / count, entry.id, 0);
        }
      } else {
        PrintDot();
      }
      step = SendUntil(CtrCommand::GetWriteResult, 0, nullptr, EV_WRITE_RESULT);
    }
    if (step == Step::Failed) {
      return EndTransfer();
    }
    if (StoppedByUser(step, stop)) {
      break;
    }
    if (isGui() != 0) {
      if (++gWriteCount % kEventsEvery == 0) {
        view.ProcessEvents();
      }
      stop = view.StopControlValue();
    }
  }
  const int32_t reported = ShowParaWriteErrors();
  if (isGui() != 0) {
    view.ResetStopControl();
    view.ShowWriteStopped(stop == 1);
  }
  return reported == 0 ? 1 : 0;
}

std::string ParaWriteErrorLine(int32_t number, int32_t status) {
  const char *what = nullptr;
  switch (status) {
  case WR_NOT_EXIST:
    what = "Parameter doesn't exist";
    break;
  case WR_NOT_WRITEABLE:
    what = "Parameter isn't writeable!";
    break;
  case WR_NOT_VISIBLE:
    what = "Parameter isn't visible!";
    break;
  case WR_VALUE_IMPLAUSIBLE:
    what = "Parameter value is implausible!";
    break;
  case WR_VALUE_CORRUPT:
    what = "Parameter value is corrupt!";
    break;
  case WR_PROFILE_IMPLAUSIBLE:
    what = "Profile value is implausible!";
    break;
  default:
    break;
  }
  char unknown[40];
  if (what == nullptr) {
    std::snprintf(unknown, sizeof unknown, "Unknown error! (0x%02x)", static_cast<unsigned>(status));
    what = unknown;
  }
  return FormatParaNumber(number) + ": " + what + "\n";
}

std::string ParaWriteErrorText() {
  std::string text;
  for (int32_t i = 0; i < GetCurrentParaCount(); ++i) {
    const ParaEntry entry = GetParaFromList(i);
    if (entry.status != 0) {
      text += ParaWriteErrorLine(entry.id, entry.status);
    }
  }
  if (text.empty()) {
    return text;
  }
  return "\nErrors encountered while writing:\n\n" + text;
}

int32_t ShowParaWriteErrors() {
  const std::string text = ParaWriteErrorText();
  if (text.empty()) {
    return 0;
  }
  GetRequestView().ShowMessage(text);
  return 1;
}

int32_t EstimateReadProgress(int32_t number) {
  if (number == -1) {
    gLastEstimate = 0.0f;
    number = 0;
  }
  auto p = static_cast<float>(100 * number / 0xFFF);
  if (p > 100.0f) {
    p = gLastEstimate;
  } else if (p <= gLastEstimate) {
    p = gLastEstimate + 0.01f;
  } else if (p > gLastEstimate + 0.1f) {
    p = gLastEstimate + 0.1f;
  }
  gLastEstimate = p;
  return static_cast<int32_t>(p);
}

float LastReadProgressEstimate() {
  return gLastEstimate;
}

void InitProgressBar(int32_t reading) {
  TransferView &view = GetTransferView();
  view.SetProgressBackgroundGrey();
  view.SetProgressValue(EstimateReadProgress(-1));
  view.SetProgressText(reading != 0 ? "Start reading!" : "Start writing!");
  view.ShowProgressControls(reading != 0);
}

void HideProgressBar() {
  GetTransferView().HideProgressControls();
}

void ShowTransferProgress(int32_t percent, int32_t number, int32_t reading) {
  TransferView &view = GetTransferView();
  if (percent < 100 || number != 0) {
    view.SetProgressValue(percent);
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %s controller", reading != 0 ? "Reading" : "Writing",
                  FormatParaNumber(number).c_str(), reading != 0 ? "from" : "to");
    view.SetProgressText(text);
    return;
  }
  view.SetProgressText(reading != 0 ? "Reading complete!" : "Writing complete!");
  view.SetProgressBackgroundToFill();
  ProtocolClock().SleepMs(kCompletePauseMs);
}
