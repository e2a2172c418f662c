#include "protocol/bus_event_callback.h"

#include <array>
#include <atomic>
#include <utility>
#include <vector>

#include "kvb_vov2.h"
#include "protocol/bus_api.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/link_pace.h"
#include "protocol/protocol_hooks.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/send_slot.h"
#include "state/main_state.h"

namespace {

constexpr int32_t kFrameBufferSize = 550;
constexpr uint32_t kPortNameSize = 30;

// Said once a run, on the command line and in the window: the fix lasts beyond the run.
constexpr const char *kAdapterLatencyText =
    "This port's USB adapter hands received bytes on up to 16 ms late, so the PC may miss its turn on the "
    "bus, and its latency timer could not be set to 1 ms. Fix (Linux, once, then plug the adapter in "
    "again):\n"
    "echo 'ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\"' | "
    "sudo tee /etc/udev/rules.d/60-servicekit.rules\n";

// Said once a run (Linux): the port thread of the bus library runs at normal priority.
constexpr const char *kNoRealtimeText =
    "The bus library runs without real-time priority, so on a busy machine the PC may miss its turn on "
    "the bus. Fix (Linux, once, then log in again): sudo usermod -aG servicekit-rt $USER\n";

BusEventMemory &Memory() {
  return Link().BusEvents();
}

void PortConnected(int32_t port) {
  if (Bus().getInterfaceType(port) == KVB_PORT_FTDI_POOR && !Memory().adapterLatencyTold.exchange(true)) {
    GetRequestView().ShowMessage(kAdapterLatencyText);
  }
  // A bus found again within the same connection (detection after a silence) keeps the frame that waits
  // for its turn; only a new connection starts without one.
  const bool sameConnection = Main().subscribed.load() != 0 && GetComPort() == port;
  Main().subscribed = 1;
  SetComPort(port);
  Main().cnop = 0;
  if (!sameConnection) {
    DropParkedFrame();
  }
  SetSendSlotPortGone(false);
  const int32_t busType = Bus().getBusType(port);
  Memory().takenCopy.reset();
  Memory().copyAfterTaken.reset();
  StartLinkPace(port, busType);
  if (const auto name = BusTypeName(busType)) {
    GetLinkView().ShowBusType(*name);
  }
}

// A status, a reply or an acknowledge from the controller; tokens and other stations' frames are not.
bool FromController(int kind, uint8_t command, uint8_t address) {
  constexpr uint8_t kControllerAddress = 1;
  switch (kind) {
  case KVB_FRAME_SHORT:
    return address == kControllerAddress && command >= 0xFB;
  case KVB_FRAME_LONG:
    return address == kControllerAddress;
  case KVB_FRAME_ACK:
    return true;
  default:
    return false;
  }
}

void HandFrameOn(int kind, uint8_t command, int32_t len, const uint8_t *data) {
  NoteLineAnswered(); // a late one was noted as such before
  switch (kind) {
  case KVB_FRAME_SHORT:
    HandleStatusFrame(command);
    break;
  case KVB_FRAME_LONG:
    HandleDataFrame(command, len, data);
    break;
  default:
    FireEvent(EV_ACK);
    break;
  }
}

void HandFrameOn(const LineFrame &frame) {
  HandFrameOn(frame.kind, frame.command, static_cast<int32_t>(frame.data.size()), frame.data.data());
}

// The library copies each frame before it hands it on, so that the copy of an answer it hands on is
// read while its request still waits: only a frame that comes after the library gave the request up,
// or after the request had its answer, is late.
void TakeCopy(LineFrame copy) {
  BusEventMemory &memory = Memory();
  const LateCopy late = TakeLateFrame();
  if (late.frame == LateFrame::NotLate && memory.takenCopy) {
    if (!memory.copyAfterTaken) {
      memory.copyAfterTaken = std::move(copy);
    }
    return;
  }
  memory.takenCopy.reset();
  memory.copyAfterTaken.reset();
  switch (late.frame) {
  case LateFrame::TheAnswer:
    NoteLateAnswer(late.lateByMs);
    HandFrameOn(copy);
    memory.takenCopy = std::move(copy);
    break;
  case LateFrame::AfterTheAnswer:
    NoteLateAnswer(late.lateByMs); // the answer to a request sent again over it
    break;
  case LateFrame::OwnAnswerOfTheLast:
    if (late.lateByMs > 0) {
      NoteLateAnswer(late.lateByMs); // the answer the request took was an earlier write's
    }
    break;
  case LateFrame::NotLate:
    break;
  }
}

void ReadFrameCopies(int32_t port) {
  std::array<uint8_t, kFrameBufferSize> data{};
  for (;;) {
    uint8_t command = 0;
    uint8_t address = 0;
    int32_t len = 0;
    const int kind =
        Bus().readNextPromisciousModeRecord(port, &command, &address, kFrameBufferSize, data.data(), &len);
    if (kind < 0) {
      return; // read empty: the next copy is told again
    }
    if (!FromController(kind, command, address) || len < 0 || len > kFrameBufferSize) {
      continue;
    }
    TakeCopy(LineFrame{kind, command, {data.begin(), data.begin() + len}});
  }
}

void PortAppeared(int32_t port) {
  char name[kPortNameSize] = {};
  if (Bus().getInterfaceName(port, name, kPortNameSize) <= 0) {
    return;
  }
  std::string label(name);
  if (Bus().getInterfaceType(port) == KVB_PORT_FTDI_POOR) {
    label += " (poor configuration)";
  }
  LinkView &view = GetLinkView();
  view.AddPortToRing(label, port);
  if (Main().subscribed.load() == 0 && isGui() != 0) {
    view.SelectPortInRing(port);
  }
}

void PortLost(int32_t port) {
  LinkView &view = GetLinkView();
  if (port == GetComPort()) {
    Main().subscribed = 0;
    ForgetLinkPace();
    SetSendSlotPortGone(true);
    NoteRequestDropped(); // no answer can come on a port that is gone
    view.HideLinkControls();
  }
  view.RemovePortFromRing(port);
}

void LinkLost() {
  SetCtrPresent(0);
  LinkView &view = GetLinkView();
  view.RefreshVisibilityAfterLinkLost();
  view.HideLinkControls();
}

} // namespace

std::optional<std::string> BusTypeName(int32_t busType) {
  static const std::array<const char *, 8> kNames = {"unknown",    "Slave",     "Busmaster",  "DESA 9600",
                                                     "DESA 19200", "DESB 9600", "DESB 19200", "AUS"};
  if (busType < 0 || busType >= static_cast<int32_t>(kNames.size())) {
    return std::nullopt;
  }
  return std::string(kNames[static_cast<size_t>(busType)]);
}

void ReceiveFrame(int32_t port) {
  // A fresh buffer per fetch: no byte of an earlier reply can pass for part of this one.
  std::array<uint8_t, kFrameBufferSize> data{};
  uint8_t command = 0;
  uint8_t address = 0;
  int32_t len = 0;
  const int kind = Bus().getFrame(port, &command, &address, kFrameBufferSize, data.data(), &len);
  if (kind < KVB_FRAME_SHORT || kind > KVB_FRAME_ACK || len < 0 || len > kFrameBufferSize) {
    return;
  }
  LineFrame frame{kind, command, {data.begin(), data.begin() + len}};
  BusEventMemory &memory = Memory();
  if (memory.takenCopy) {
    memory.takenCopy.reset();
    const std::optional<LineFrame> after = std::exchange(memory.copyAfterTaken, std::nullopt);
    if (!after || frame != *after) {
      // The late answer taken from its copy, not the next request's answer: that came as a copy only.
      NoteWaitTakenByLibrary();
      if (after) {
        TakeCopy(*after);
      }
      return;
    }
  }
  HandFrameOn(frame);
}

void KVBConnectEventFunction(uint32_t code, uint32_t parameter) {
  const auto port = static_cast<int32_t>(parameter & 0xFFFF);
  const uint32_t value = parameter >> 16;
  switch (code) {
  case KVB_EVENT_CONNECTED:
    PortConnected(port);
    break;
  case KVB_EVENT_FRAME_RECEIVED:
    ReceiveFrame(port);
    break;
  case KVB_EVENT_FREE_TO_SEND:
    FreeToSend();
    break;
  case KVB_EVENT_FRAME_SENT:
    NoteFrameWritten();
    break;
  case KVB_EVENT_PROM_RECORD:
  case KVB_EVENT_PROM_FULL:
    if (LinkCopiesFrames() && port == GetComPort()) {
      ReadFrameCopies(port);
    }
    break;
  case KVB_EVENT_PORT_NEW:
    PortAppeared(port);
    break;
  case KVB_EVENT_PORT_LOST:
    PortLost(port);
    break;
  case KVB_EVENT_STATUS:
    if (value == KVB_STATUS_NO_REALTIME && !Memory().noRealtimeTold.exchange(true)) {
      GetLinkView().ShowPriorityNote(kNoRealtimeText);
    }
    break;
  case KVB_EVENT_ERROR:
    // A request whose answer the library gave up or whose frame it dropped gets no answer any more:
    // its wait ends now, so that it is retried at once instead of after the reply time-out.
    if (value == KVB_ERROR_ANSWER_TIMEOUT) {
      NoteReplyLost();
    } else if (value == KVB_ERROR_QUEUE_DROPPED) {
      NoteRequestDropped();
      LinkLost();
    }
    break;
  case REFRESH_AFTER_READ:
    GetLinkView().HandleDisplayRefreshAfterRead(static_cast<int32_t>(parameter));
    break;
  case REFRESH_AFTER_WRITE:
    GetLinkView().HandleDisplayRefreshAfterWrite();
    break;
  default:
    break;
  }
}

int32_t DisconnectBus(int32_t port) {
  DropParkedFrame();
  ForgetLinkPace();
  return Bus().disconnect(port);
}
