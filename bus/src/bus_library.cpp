#include "bus/src/bus_library.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <utility>

#include "bus/src/frame_record.h"
#include "bus/src/port_list_event.h"
#include "bus/src/trace_log.h"
#include "platform/files/same_file.h"
#include "platform/ports/tty_path.h"

namespace kvb {
namespace {

// The shared library's own version (bus/CMakeLists.txt), also its file version.
constexpr int kVersionMajor = KVB_VERSION_MAJOR;
constexpr int kVersionMinor = KVB_VERSION_MINOR;
constexpr int kVersionSub = KVB_VERSION_SUB;
constexpr std::size_t kHexTraceLimit = 500; // the data trace of KVB_getFrame stays within this text

// The replacement character as the trace has always written it in place of the umlaut.
constexpr const char *kPeriodEnded = "TimePeriode aufgel\xEF\xBF\xBDst";

std::size_t Room(int32_t bufLen, const uint8_t *buf) {
  return buf != nullptr && bufLen > 0 ? static_cast<std::size_t>(bufLen) : 0;
}

void HandOut(const HandedFrame &frame, uint8_t *cmd, uint8_t *addr, uint8_t *buf, int32_t *len) {
  *cmd = frame.cmd;
  *addr = frame.addr;
  if (!frame.data.empty()) {
    std::memcpy(buf, frame.data.data(), frame.data.size());
  }
  *len = static_cast<int32_t>(frame.data.size());
}

} // namespace

BusLibrary::BusLibrary(LibraryParts parts) : mParts(std::move(parts)) {}

BusLibrary::~BusLibrary() {
  {
    std::lock_guard guard(mHangUpLock);
    mClosing = true;
  }
  if (mHangUpThread.joinable()) {
    mHangUpThread.request_stop();
    mHangUpThread.join();
  }
  StopWatch();
  std::lock_guard lock(portListLock);
  for (auto &entry : interfaceTable) {
    if (entry.thread) {
      entry.thread->Stop();
      entry.thread.reset();
    }
  }
}

void BusLibrary::Trace(int level, const char *tag, const char *format, ...) {
  if (!mParts.trace || !mParts.trace->IsOpen()) {
    return;
  }
  va_list args;
  va_start(args, format);
  const std::string text = FormatTraceText(format, args);
  va_end(args);
  mParts.trace->Write(level, tag, text);
}

void BusLibrary::PostPortListEvent(uint32_t code, int32_t id) {
  if (eventWindow != nullptr && eventWindow->post != nullptr) {
    eventWindow->post(eventWindow->context, eventMessage, code, PortListParam(id));
  }
}

InterfaceEntry *BusLibrary::FindById(int32_t id) {
  for (auto &entry : interfaceTable) {
    if (entry.id == id && id != -1) {
      return &entry;
    }
  }
  return nullptr;
}

BusLibrary::FoundEntry BusLibrary::OpenEntryOf(int32_t id) {
  InterfaceEntry *entry = FindById(id);
  if (entry == nullptr) {
    return {nullptr, KVB_ERR_UNKNOWN_PORT};
  }
  if (entry->free) {
    return {nullptr, KVB_ERR_PORT_NOT_OPEN};
  }
  return {entry, 0};
}

BusLibrary::FoundConnection BusLibrary::ConnectionOf(int32_t id, const char *tag,
                                                     const char *noConnectionText, int noConnectionError) {
  std::lock_guard lock(portListLock);
  InterfaceEntry *entry = FindById(id);
  if (entry == nullptr) {
    Trace(1, tag, "unknown Port");
    return {nullptr, KVB_ERR_UNKNOWN_PORT};
  }
  if (!entry->thread) {
    Trace(1, tag, "%s", noConnectionText);
    return {nullptr, noConnectionError};
  }
  return {entry->thread, 0};
}

InterfaceEntry *BusLibrary::FindByName(const char *name) {
  for (auto &entry : interfaceTable) {
    if (entry.id != -1 && entry.name == name) {
      return &entry;
    }
  }
  // A device path (/dev/ttyUSB0, a /dev/serial/by-id link) names the listed port of that device, or
  // becomes a port of its own.
  if (name[0] == '/') {
    for (auto &entry : interfaceTable) {
      if (entry.id != -1 && !entry.devicePath.empty() &&
          (entry.devicePath == name || sk::files::SameFile(name, entry.devicePath))) {
        return &entry;
      }
    }
    return AddPathOnDemand(name);
  }
  return nullptr;
}

InterfaceEntry *BusLibrary::AddPathOnDemand(const char *path) {
  if (const auto refusal = sk::ports::TtyPathRefusal(path)) {
    Trace(1, "KVB_getInterfaceIdByName", "%s: %s", path, refusal->c_str());
    return nullptr;
  }
  InterfaceEntry entry;
  entry.id = mNextId++;
  entry.name = std::string(path).substr(0, sk::ports::kMaxPortNameLength);
  entry.devicePath = path;
  entry.onDemand = true;
  Trace(1, "readInterfaceList", "found Port %s give ID %d - ist Type %d", entry.name.c_str(), entry.id,
        entry.type);
  interfaceTable.push_back(std::move(entry));
  PostPortListEvent(KVB_EVENT_PORT_NEW, interfaceTable.back().id);
  return &interfaceTable.back();
}

void BusLibrary::EndConnection(InterfaceEntry &entry) {
  if (entry.thread) {
    entry.thread->Stop(); // traces "Port closed" when the port was open
    entry.thread.reset();
  }
}

void BusLibrary::StopWatch() {
  std::lock_guard lock(mWatchLock);
  if (mWatching && mParts.watcher) {
    mParts.watcher->Stop();
  }
  mWatching = false;
}

std::optional<std::vector<InterfaceEntry>> BusLibrary::readInterfaceList() {
  Trace(1, "readInterfaceList", "called");
  const sk::ports::PortScan scan = mParts.scanner->Scan();
  for (const auto &warning : scan.warnings) {
    Trace(1, "readInterfaceList", "%s", warning.c_str());
  }
  if (scan.failure) {
    Trace(1, "readInterfaceList", "Ports nicht lesbar: %s", scan.failure->c_str());
    return std::nullopt;
  }
  std::vector<InterfaceEntry> list(scan.ports.size());
  for (std::size_t i = 0; i < scan.ports.size(); ++i) {
    InterfaceEntry &entry = list[i];
    entry.id = static_cast<int32_t>(i);
    entry.name = scan.ports[i].name.substr(0, sk::ports::kMaxPortNameLength);
    entry.devicePath = scan.ports[i].devicePath;
    entry.type = scan.ports[i].type;
    entry.typeWhenClosed = entry.type;
    entry.pathOrderName = scan.ports[i].pathOrderName;
    Trace(1, "readInterfaceList", "found Port %s give ID %d - ist Type %d", entry.name.c_str(), entry.id,
          entry.type);
  }
  return list;
}

int BusLibrary::GetDllVersion(char *buf, int bufLen) {
  char text[16];
  const int length =
      std::snprintf(text, sizeof text, "%.2d.%.2d.%.2d", kVersionMajor, kVersionMinor, kVersionSub);
  if (buf == nullptr || bufLen < length + 1) {
    return KVB_ERR_BUFFER_TOO_SMALL;
  }
  mParts.trace->Open();
  Trace(1, "KVB_getDLLVersion", "called");
  std::memcpy(buf, text, static_cast<std::size_t>(length) + 1);
  return length;
}

int BusLibrary::StartEventHandling(KVB_HWND hwnd, uint32_t message) {
  if (hwnd == nullptr && message == 0) {
    // The watch goes first, so that no plug event runs into a closed trace log.
    StopWatch();
    mParts.trace->Close();
    return 0;
  }
  mParts.trace->Open();
  Trace(1, "KVB_startEventHandling", "called  Hwnd %" PRIXPTR " , Event %x",
        reinterpret_cast<uintptr_t>(hwnd), message);
  if (hwnd == nullptr || message == 0) {
    return KVB_ERR_ARGUMENT;
  }
  {
    std::lock_guard lock(portListLock);
    eventWindow = hwnd;
    eventMessage = message;
    if (interfaceTable.empty()) {
      auto list = readInterfaceList();
      if (list) {
        interfaceTable = std::move(*list);
      }
      for (const auto &entry : interfaceTable) {
        mNextId = std::max(mNextId, entry.id + 1);
      }
    } else {
      // Started again after a shut-down: the watch was off, so bring the list up to date first; kept
      // ports keep their ids and connections.
      Rescan(false);
    }
    for (const auto &entry : interfaceTable) {
      PostPortListEvent(KVB_EVENT_PORT_NEW, entry.id);
      Trace(1, "KVB_USBEvent", "Sende new Port");
    }
  }
  std::lock_guard lock(mWatchLock);
  if (mWatching || !mParts.watcher) {
    return 0;
  }
  const int result = mParts.watcher->Start([this] { KVB_USBEvent(); });
  mWatching = result == sk::ports::kWatchOk;
  return result;
}

void BusLibrary::NoteHangUp() {
  std::lock_guard guard(mHangUpLock);
  if (mClosing) {
    return; // the library ends every connection itself
  }
  mHangUpPending = true;
  if (!mHangUpThread.joinable()) {
    mHangUpThread = std::jthread([this](std::stop_token stop) { HangUpWork(stop); });
  }
  mHangUpSignal.notify_one();
}

void BusLibrary::HangUpWork(std::stop_token stop) {
  std::unique_lock guard(mHangUpLock);
  while (mHangUpSignal.wait(guard, stop, [this] { return mHangUpPending; })) {
    mHangUpPending = false;
    guard.unlock();
    {
      std::lock_guard lock(portListLock);
      Trace(1, "KVB_USBEvent", "Port verloren (aufgelegt)");
      Rescan(true);
    }
    guard.lock();
  }
}

void BusLibrary::KVB_USBEvent() {
  std::lock_guard lock(portListLock);
  Rescan(true);
}

void BusLibrary::Rescan(bool reportNewPorts, bool followNames) {
  auto fresh = readInterfaceList();
  Trace(1, "KVB_USBEvent", "Event called");
  if (!fresh) {
    // A failed scan says nothing about the ports: keep the list and its connections.
    Trace(1, "KVB_USBEvent", "Portliste behalten");
    return;
  }
  // A port is its device under its name. Names from COM97 on follow the path order of the devices
  // present, so the same device can take another such name, and the same name another device, in the
  // fresh scan; a name given by KVB_PORTS.ini or a fixed number belongs to the port itself.
  const auto holds = [](const std::vector<InterfaceEntry> &list, const InterfaceEntry &wanted) {
    for (const auto &entry : list) {
      if (!entry.lost && entry.devicePath == wanted.devicePath &&
          (entry.name == wanted.name || (entry.pathOrderName && wanted.pathOrderName))) {
        return true;
      }
    }
    return false;
  };

  // A name of its own (KVB_PORTS.ini, a fixed number) that the scan gives another device now.
  const auto followsItsName = [&](InterfaceEntry &entry) {
    if (!followNames || !entry.free || entry.thread || entry.pathOrderName) {
      return false;
    }
    for (const auto &wanted : *fresh) {
      if (wanted.name == entry.name && !wanted.pathOrderName) {
        if (wanted.devicePath != entry.devicePath) {
          Trace(1, "readInterfaceList", "Port %s now %s", entry.name.c_str(), wanted.devicePath.c_str());
          entry.devicePath = wanted.devicePath;
          entry.type = wanted.type;
          entry.typeWhenClosed = wanted.type;
        }
        return true;
      }
    }
    return false;
  };

  for (auto &entry : interfaceTable) {
    // A connection whose device hung up counts as gone, so a device back at the same path is a new port.
    const bool hungUp = entry.thread && entry.thread->HungUp();
    // A path a caller named is no scan's: it stays while it leads to a terminal device.
    const bool kept = entry.onDemand ? !sk::ports::TtyPathRefusal(entry.devicePath).has_value()
                                     : followsItsName(entry) || holds(*fresh, entry);
    if (!hungUp && kept) {
      continue;
    }
    Trace(1, "readInterfaceList", "detect port lost %d -%s", entry.id, entry.name.c_str());
    PostPortListEvent(KVB_EVENT_PORT_LOST, entry.id);
    entry.lost = true;
    entry.free = true;
    entry.hwnd = nullptr;
    entry.message = 0;
    EndConnection(entry);
  }
  std::set<std::string> names;
  for (const auto &entry : interfaceTable) {
    if (!entry.lost) {
      names.insert(entry.name);
    }
  }
  std::vector<int32_t> newIds;
  for (auto &entry : *fresh) {
    if (!holds(interfaceTable, entry)) {
      entry.id = mNextId++;
      entry.isNew = true;
      newIds.push_back(entry.id);
    }
  }
  // A kept port keeps its name; a new port whose scan name a kept one holds takes a free number.
  std::set<std::string> scanNames;
  for (const auto &entry : *fresh) {
    scanNames.insert(entry.name);
  }
  for (auto &entry : *fresh) {
    if (entry.isNew && entry.pathOrderName && names.contains(entry.name)) {
      int number = sk::ports::kFirstFreeComNumber;
      while (names.contains("COM" + std::to_string(number)) ||
             scanNames.contains("COM" + std::to_string(number))) {
        ++number;
      }
      entry.name = "COM" + std::to_string(number);
    }
    if (entry.isNew) {
      names.insert(entry.name);
    }
  }

  std::vector<InterfaceEntry> next;
  next.reserve(interfaceTable.size() + newIds.size());
  for (auto &entry : interfaceTable) {
    if (entry.lost) {
      Trace(1, "KVB_USBEvent", "schliese ComPort nach event lost");
    } else {
      next.push_back(std::move(entry));
    }
  }
  for (auto &entry : *fresh) {
    if (entry.isNew) {
      entry.isNew = false;
      next.push_back(std::move(entry));
    }
  }
  interfaceTable = std::move(next);

  for (const int32_t id : reportNewPorts ? newIds : std::vector<int32_t>{}) {
    PostPortListEvent(KVB_EVENT_PORT_NEW, id);
    Trace(1, "readInterfaceList", "send new port %d ", id);
  }
}

int BusLibrary::GetAllPorts() {
  Trace(1, "KVB_getAllPorts", "called");
  std::lock_guard lock(portListLock);
  if (interfaceTable.size() < 2) {
    return KVB_ERR_FEW_PORTS;
  }
  for (const auto &entry : interfaceTable) {
    PostPortListEvent(KVB_EVENT_PORT_LISTED, entry.id);
  }
  return 0;
}

int BusLibrary::GetInterfaceName(int32_t id, char *buf, uint32_t bufLen) {
  Trace(1, "KVB_getInterfaceName", "called  on Port Nr %d", id);
  std::lock_guard lock(portListLock);
  const InterfaceEntry *entry = FindById(id);
  if (entry == nullptr) {
    return KVB_ERR_UNKNOWN_PORT;
  }
  if (buf == nullptr || bufLen <= entry->name.size()) {
    return KVB_ERR_BUFFER_TOO_SMALL;
  }
  std::memcpy(buf, entry->name.c_str(), entry->name.size() + 1);
  return static_cast<int>(entry->name.size());
}

int BusLibrary::GetInterfaceType(int32_t id) {
  Trace(1, "KVB_getInterfaceType", "called  on Port Nr %d", id);
  std::lock_guard lock(portListLock);
  const InterfaceEntry *entry = FindById(id);
  return entry != nullptr ? entry->type : KVB_ERR_UNKNOWN_PORT;
}

bool BusLibrary::IsInterfaceFree(int32_t id) {
  Trace(1, "KVB_isInterfaceFree", "called  on Port Nr %d", id);
  std::lock_guard lock(portListLock);
  const InterfaceEntry *entry = FindById(id);
  return entry != nullptr && entry->free;
}

int BusLibrary::GetInterfaceIdByName(const char *name) {
  Trace(1, "KVB_getInterfaceIdByName", "called  on Port Nr %s", name != nullptr ? name : "");
  if (name == nullptr) {
    return KVB_ERR_UNKNOWN_PORT;
  }
  std::lock_guard lock(portListLock);
  const InterfaceEntry *entry = FindByName(name);
  if (entry == nullptr) {
    return KVB_ERR_UNKNOWN_PORT;
  }
  Trace(1, "KVB_getInterfaceIdByName", "find on Pos %i", static_cast<int>(entry - interfaceTable.data()));
  return entry->id;
}

int BusLibrary::ConnectEvent(int32_t id, KVB_HWND hwnd, uint32_t message) {
  Trace(1, "KVB_connectEvent", "called  on Port Nr %d", id);
  return ConnectEventWithType(id, hwnd, message, KVB_BUS_AUTO, true);
}

int BusLibrary::ConnectEventWithType(int32_t id, KVB_HWND hwnd, uint32_t message, int32_t busType,
                                     bool busSearch) {
  constexpr const char *kTag = "KVB_connectEventwithType()";
  Trace(1, kTag, "called on port: %d - type: %d - with bus search: %s", id, busType,
        busSearch ? "true" : "false");
  // A bus type outside -3 to 10 is no refusal: the port is configured like type 0.
  if (hwnd == nullptr || message == 0) {
    return KVB_ERR_ARGUMENT;
  }
  std::lock_guard lock(portListLock);
  InterfaceEntry *entry = FindById(id);
  if (entry != nullptr && entry->free && !entry->onDemand) {
    // The list is read afresh, so that the connect opens the device the port's name stands for now: a
    // list of the start or the last plug event may name a device that went to another program since.
    Rescan(true, true);
    entry = FindById(id);
  }
  if (entry == nullptr) {
    return KVB_ERR_UNKNOWN_PORT;
  }
  if (!entry->free) {
    // Connected, or a failed connect not yet disconnected: the running connection stays.
    Trace(1, kTag, "Port is busy");
    return KVB_ERR_PORT_BUSY;
  }
  Trace(2, "KVB_connectEventWithType", "TimePeriode auf 1 gesetzt");
  entry->free = false;
  entry->hwnd = hwnd;
  entry->message = message;

  std::unique_ptr<PortConnection> connection;
  try {
    ConnectRequest request{hwnd, message, entry->devicePath, busType, id, busSearch, {}};
    request.onHangUp = [this] { NoteHangUp(); };
    connection = mParts.connect(request);
    if (connection && connection->IsOpen()) {
      // An FTDI adapter whose latency timer the open brought to 1 ms is no poor configuration while
      // it is connected; one the open could not lower stays rated poor, which the program reports.
      entry->typeWhenClosed = entry->type;
      if (const auto latency = connection->AdapterLatencyMs();
          latency && (entry->type == KVB_PORT_FTDI || entry->type == KVB_PORT_FTDI_POOR)) {
        entry->type = *latency <= 1 ? KVB_PORT_FTDI : KVB_PORT_FTDI_POOR;
      }
      connection->Resume();
      entry->thread = std::move(connection);
      return id;
    }
  } catch (const std::exception &error) { // no thread for the port: nothing may cross the C boundary
    Trace(1, kTag, "%s", error.what());
  }
  // The entry stays busy until the caller's disconnect; what the connect made is freed now.
  if (connection) {
    connection->Stop();
  }
  Trace(1, kTag, "Port is busy");
  return KVB_ERR_PORT_BUSY;
}

int BusLibrary::Disconnect(int32_t id) {
  Trace(1, "KVB_disconnect", "called  on Port Nr %d", id);
  std::lock_guard lock(portListLock);
  const auto [entry, error] = OpenEntryOf(id);
  if (entry == nullptr) {
    return error;
  }
  entry->free = true;
  entry->hwnd = nullptr;
  entry->message = 0;
  EndConnection(*entry);
  entry->type = entry->typeWhenClosed; // the adapter's timer is set back with the close
  Trace(2, "KVB_connectEvent", "%s", kPeriodEnded);
  return 0;
}

int BusLibrary::GetBusType(int32_t id) {
  Trace(1, "getBusType", "called  on Port Nr %d", id);
  std::lock_guard lock(portListLock);
  const auto [entry, error] = OpenEntryOf(id);
  if (entry == nullptr) {
    return error;
  }
  if (!entry->thread) {
    Trace(1, "KVB_getFrame", "no Thread");
    return KVB_ERR_UNKNOWN_PORT;
  }
  if (entry->thread->HungUp()) {
    return KVB_ERR_PORT_NOT_OPEN; // until the hang-up thread has taken the entry off the list
  }
  return entry->thread->CurrentBusType();
}

int BusLibrary::sendFrame(int32_t id, int32_t kind, int32_t cmd, int32_t addr, int32_t len,
                          const uint8_t *data) {
  constexpr const char *kTag = "KVB_sendFrame";
  Trace(1, kTag, "called  on Port Nr %d", id);
  const auto [connection, error] = ConnectionOf(id, kTag, "Thread = NULL", KVB_ERR_PORT_NOT_OPEN);
  if (connection == nullptr) {
    return error;
  }
  if (!connection->IsOpen()) {
    Trace(1, kTag, "Not opend");
    return KVB_ERR_PORT_NOT_OPEN;
  }
  if (len < 0 || len > KVB_MAX_SEND_DATA) {
    Trace(1, kTag, "Datalength to long");
    return KVB_ERR_DATA_TOO_LONG;
  }
  if (kind != KVB_FRAME_SHORT && len > 0 && data == nullptr) {
    return KVB_ERR_ARGUMENT;
  }
  return connection->sendFrame(kind, static_cast<uint8_t>(cmd), static_cast<uint8_t>(addr), data, len);
}

int BusLibrary::GetFrame(int32_t id, uint8_t *cmd, uint8_t *addr, int32_t bufLen, uint8_t *buf,
                         int32_t *len) {
  constexpr const char *kTag = "KVB_getFrame";
  Trace(1, kTag, "called  on Port Nr %d", id);
  const auto [connection, error] = ConnectionOf(id, kTag, "no Thread", KVB_ERR_UNKNOWN_PORT);
  if (connection == nullptr) {
    return error;
  }
  if (cmd == nullptr || addr == nullptr || len == nullptr) {
    return KVB_ERR_ARGUMENT;
  }
  HandedFrame frame;
  const int32_t result = connection->TakeAnswer(frame, Room(bufLen, buf));
  if (result == KVB_ERR_NO_DATA) {
    Trace(1, kTag, "no Data");
    return result;
  }
  if (result != KVB_FRAME_SHORT && result != KVB_FRAME_LONG) {
    return result; // an acknowledge leaves the outputs as they were; -31 leaves the answer waiting
  }
  HandOut(frame, cmd, addr, buf, len);
  if (mParts.trace && mParts.trace->IsOpen() && frame.cmd == kPasswordCommand && !frame.data.empty()) {
    Trace(1, kTag, kHiddenBytes, static_cast<int>(frame.data.size()));
  } else if (mParts.trace && mParts.trace->IsOpen()) {
    std::string text = "laenge " + std::to_string(frame.data.size()) + " - ";
    for (const uint8_t byte : frame.data) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%.2x ", byte);
      if (text.size() + 3 >= kHexTraceLimit) {
        break;
      }
      text += hex;
    }
    mParts.trace->Write(1, kTag, text);
  }
  return result;
}

bool BusLibrary::StartPromisciousMode(int32_t id, int32_t capacity) {
  Trace(1, "KVB_startPromisciousMode", "called");
  std::lock_guard lock(portListLock);
  InterfaceEntry *entry = FindById(id);
  if (entry == nullptr || !entry->thread) {
    return false;
  }
  if (entry->thread->HasCapture()) {
    return true;
  }
  if (capacity < 1) {
    return false;
  }
  if (!entry->thread->StartCapture(capacity)) {
    Trace(1, "KVB_startPromisciousMode", "Prom Buffer mit %d Eintraegen nicht moeglich", capacity);
    return false;
  }
  return true;
}

bool BusLibrary::StopPromisciousMode(int32_t id) {
  Trace(1, "KVB_stopPromisciousMode", "called");
  std::lock_guard lock(portListLock);
  InterfaceEntry *entry = FindById(id);
  if (entry == nullptr) {
    return false;
  }
  if (entry->thread && entry->thread->HasCapture()) {
    entry->thread->StopCapture();
  }
  return true;
}

int BusLibrary::ReadNextPromisciousModeRecord(int32_t id, uint8_t *cmd, uint8_t *addr, int32_t bufLen,
                                              uint8_t *buf, int32_t *len) {
  std::lock_guard lock(portListLock);
  InterfaceEntry *entry = FindById(id);
  if (entry == nullptr) {
    return KVB_ERR_UNKNOWN_PORT;
  }
  if (!entry->thread || !entry->thread->HasCapture() || cmd == nullptr || addr == nullptr || len == nullptr) {
    return KVB_ERR_NO_PROM_BUFFER; // also KVB_ERR_ARGUMENT
  }
  HandedFrame frame;
  const int32_t result = entry->thread->ReadCapture(frame, Room(bufLen, buf));
  if (result > 0) {
    HandOut(frame, cmd, addr, buf, len);
  }
  return result;
}

bool BusLibrary::DeletePromisciousModeRecords(int32_t id) {
  std::lock_guard lock(portListLock);
  InterfaceEntry *entry = FindById(id);
  if (entry == nullptr || !entry->thread || !entry->thread->HasCapture()) {
    return false;
  }
  entry->thread->ClearCapture();
  return true;
}

void BusLibrary::WriteToLog(const char *text) {
  if (text != nullptr && mParts.trace->IsOpen()) {
    mParts.trace->Write(1, "KVB_EXTERNLOG!", text);
  }
}

} // namespace kvb
