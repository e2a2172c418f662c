/*
 * Builds the blocking controller requests on DataExchange and DataExchangeEvent. Each sends one
 * command and checks that the awaited answer event came, turning an exchange result of 0 into 1
 * and anything else into 0. Requests that need parameter mode call EnterPara first and stop if it
 * fails. The display requests consult per-link flags in busPrtlState; a not-supported answer
 * clears the flag, so that request is not sent again.
 */
#include "protocol/ctr_requests.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/protocol_hooks.h"
#include "protocol/send_slot.h"
#include "state/main_state.h"

namespace {

int32_t Succeeded(int32_t exchangeResult) {
  return exchangeResult == 0 ? 1 : 0;
}

int32_t Exchange(uint8_t command, int32_t expected) {
  return Succeeded(DataExchange(command, 0, nullptr, expected));
}

// Sends at once again while the controller answers busy, up to 31 sends in all.
int32_t ExchangeRepeatingBusy(uint8_t command) {
  int32_t answer = DataExchangeEvent(command, 0, nullptr);
  // sends counts the requests already made, so at most 31 go out: with 31 busy answers in a row,
  // the 31st ends the loop and EV_BUSY is returned.
  for (int32_t sends = 1; answer == EV_BUSY && sends < MAX_DISPLAY_SENDS; ++sends) {
    answer = DataExchangeEvent(command, 0, nullptr);
  }
  // Only a busy or timed-out last send calls DropParkedFrame; any other answer is returned as it
  // came.
  if (answer == EV_BUSY || answer == WAIT_TIMEOUT_RESULT) {
    DropParkedFrame();
  }
  return answer;
}

int32_t GetDisplay(uint8_t command, int32_t flag, int32_t expected) {
  // A cleared flag returns 0 without sending anything.
  if (GetBusPrtlState(flag) == 0) {
    return 0;
  }
  const int32_t answer = ExchangeRepeatingBusy(command);
  if (answer == expected) {
    // Success returns the flag's own value, not 1.
    return GetBusPrtlState(flag);
  }
  if (answer == EV_NOT_SUPPORTED) {
    // Not-supported clears the flag, so later calls return 0 at once; other wrong answers keep the
    // flag set.
    SetBusPrtlState(flag, 0);
  }
  return 0;
}

} // namespace

int32_t EnterPara() {
  return Exchange(CtrCommand::EnterPara, EV_ACK);
}
int32_t LeavePara() {
  return Exchange(CtrCommand::LeavePara, EV_ACK);
}

int32_t GetSwVersion() {
  if (Exchange(CtrCommand::GetSwVersion, EV_SW_VERSION) == 0) {
    return 0;
  }
  // The version is shown only in window mode; the request succeeds either way.
  if (isGui() != 0) {
    GetRequestView().ShowCtrVersion(Link().Data().info_version_ctr);
  }
  return 1;
}

int32_t SetPassword(const std::string &text) {
  if (EnterPara() == 0) {
    return 0;
  }
  // Never cut: a password longer than a frame carries is refused by the send.
  const size_t length = std::min<size_t>(text.size(), UINT8_MAX);
  return Succeeded(DataExchange(CtrCommand::SetPassword, static_cast<uint8_t>(length),
                                reinterpret_cast<const uint8_t *>(text.data()), EV_ACK));
}

int32_t GetParaLevel() {
  // A reply without the level byte leaves it unknown: that is no level read.
  if (EnterPara() == 0 || Exchange(CtrCommand::GetParaLevel, EV_PARA_LEVEL) == 0 ||
      Link().Data().paralevel[0] == 0) {
    return 0;
  }
  if (isGui() != 0) {
    GetRequestView().ShowParaLevel(Link().Data().paralevel);
  }
  return 1;
}

int32_t SetFactoryDefault() {
  // Reads the level an earlier GetParaLevel stored and sends nothing: a level character below '3',
  // such as '2', is refused with a message before parameter mode is entered.
  if (Link().Data().paralevel[0] < '3') {
    GetRequestView().ShowMessage("You have to be at least in passwordlevel 3 to do this!\n");
    return 0;
  }
  if (EnterPara() == 0) {
    return 0;
  }
  return Exchange(CtrCommand::SetFactoryDefault, EV_ACK);
}

int32_t GetLCD() {
  return GetDisplay(CtrCommand::GetLCD, PRTL_LCD, EV_LCD);
}
int32_t GetSSD() {
  return GetDisplay(CtrCommand::GetSSD, PRTL_SSD, EV_SSD);
}

// Sends whatever the busPrtlState flags say, repeating on busy like the display requests.
int32_t GetFullState() {
  return ExchangeRepeatingBusy(CtrCommand::GetFullState) == EV_FULL_STATE ? 1 : 0;
}

int32_t GetInputs() {
  return Exchange(CtrCommand::GetInputs, EV_INPUTS);
}
int32_t GetOutputs() {
  return Exchange(CtrCommand::GetOutputs, EV_OUTPUTS);
}

int32_t GetErrorMemory() {
  // The version text is what an earlier GetSwVersion stored; without "KD9M" in it, one request
  // reads the whole memory.
  if (std::strstr(Link().Data().info_version_ctr, "KD9M") == nullptr) {
    return Exchange(CtrCommand::GetErrorMemory, EV_ERROR_MEMORY);
  }
  // Otherwise the page index is reset, then pages 0 to 7 are read in order, each a one-byte
  // request carrying its page number; the first nonzero exchange result ends the call with 0.
  Link().Data().ResetErrMemoExtIndex();
  for (uint8_t page = 0; page < 8; ++page) {
    if (DataExchange(CtrCommand::ReadErrMemoPage, 1, &page, EV_ERROR_MEMORY_PAGE) != 0) {
      return 0;
    }
  }
  return 1;
}

void SetBusPrtlState(int32_t index, int32_t value) {
  auto &busPrtlState = Link().Data().busPrtlState;
  if (index == -1) {
    for (auto &flag : busPrtlState) {
      flag = value;
    }
  } else if (index >= 0 && index < PRTL_COUNT) {
    busPrtlState[static_cast<size_t>(index)] = value;
  }
}

int32_t GetBusPrtlState(int32_t index) {
  // An index outside 0..7 reads as 0, the same as a cleared flag.
  if (index < 0 || index >= PRTL_COUNT) {
    return 0;
  }
  return Link().Data().busPrtlState[static_cast<size_t>(index)].load();
}
