#pragma once
// The library behind the exports: the port list with its lock and global event target, the plug-event
// handler and every export's work. One instance serves the shared library; tests make their own with a
// scanner, plug watcher, connection factory and trace sink of their choosing.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bus/src/interface_entry.h"
#include "bus/src/port_connection.h"
#include "bus/src/trace_sink.h"
#include "kvb_vov2.h"
#include "platform/ports/plug_watcher.h"
#include "platform/ports/port_info.h"

namespace kvb {

struct LibraryParts {
  std::unique_ptr<sk::ports::PortScanner> scanner;
  std::unique_ptr<sk::ports::PlugWatcher> watcher;
  ConnectionFactory connect;
  std::unique_ptr<TraceSink> trace;
};

class BusLibrary {
public:
  explicit BusLibrary(LibraryParts parts);
  // Ends the plug watch and every connection still open.
  ~BusLibrary();
  BusLibrary(const BusLibrary &) = delete;
  BusLibrary &operator=(const BusLibrary &) = delete;

  [[nodiscard]] int GetDllVersion(char *buf, int bufLen);
  [[nodiscard]] int StartEventHandling(KVB_HWND hwnd, uint32_t message);
  [[nodiscard]] int GetAllPorts();
  [[nodiscard]] int GetInterfaceName(int32_t id, char *buf, uint32_t bufLen);
  [[nodiscard]] int GetInterfaceType(int32_t id);
  bool IsInterfaceFree(int32_t id);
  [[nodiscard]] int GetInterfaceIdByName(const char *name);
  [[nodiscard]] int ConnectEvent(int32_t id, KVB_HWND hwnd, uint32_t message);
  [[nodiscard]] int ConnectEventWithType(int32_t id, KVB_HWND hwnd, uint32_t message, int32_t busType,
                                         bool busSearch);
  [[nodiscard]] int Disconnect(int32_t id);
  [[nodiscard]] int GetBusType(int32_t id);
  [[nodiscard]] int sendFrame(int32_t id, int32_t kind, int32_t cmd, int32_t addr, int32_t len,
                              const uint8_t *data);
  [[nodiscard]] int GetFrame(int32_t id, uint8_t *cmd, uint8_t *addr, int32_t bufLen, uint8_t *buf,
                             int32_t *len);
  bool StartPromisciousMode(int32_t id, int32_t capacity);
  bool StopPromisciousMode(int32_t id);
  [[nodiscard]] int ReadNextPromisciousModeRecord(int32_t id, uint8_t *cmd, uint8_t *addr, int32_t bufLen,
                                                  uint8_t *buf, int32_t *len);
  bool DeletePromisciousModeRecords(int32_t id);
  void WriteToLog(const char *text);

  // The plug-event handler: rescans and replaces the list (lost ports first, new ports after).
  void KVB_USBEvent();

private:
  // Scans the ports into a fresh list whose ids are the running numbers of the scan; none when the
  // scan failed.
  std::optional<std::vector<InterfaceEntry>> readInterfaceList();
  // Replaces the list by a fresh scan (portListLock held): lost ports are reported and their
  // connections ended, new ports get new ids and, when asked, are reported.
  // followNames: a port not connected whose name the scan gives another device now takes that device,
  // keeping its id (a connect opens the device its name stands for now).
  void Rescan(bool reportNewPorts, bool followNames = false);
  // Lookups of the current list (portListLock held).
  InterfaceEntry *FindById(int32_t id);
  struct FoundEntry {
    InterfaceEntry *entry;
    int error;
  };
  // The entry of a port that is listed and connected (portListLock held), else the export's error.
  [[nodiscard]] FoundEntry OpenEntryOf(int32_t id);
  // The connection of a listed port, for the export `tag`, taken under portListLock and used after it
  // is let go: a send or a fetch writes to the port, and no other export waits for that. Without one,
  // the error to return: an unknown port is KVB_ERR_UNKNOWN_PORT, a port without a connection
  // noConnectionError (the exports differ there), each traced.
  struct FoundConnection {
    std::shared_ptr<PortConnection> connection;
    int error;
  };
  [[nodiscard]] FoundConnection ConnectionOf(int32_t id, const char *tag, const char *noConnectionText,
                                             int noConnectionError);
  InterfaceEntry *FindByName(const char *name);
  // A terminal device path that no entry has gets an entry of its own, reported as a new port; none
  // for a path that is no terminal device (portListLock held).
  InterfaceEntry *AddPathOnDemand(const char *path);
  // Posts a port-list event to the global target (portListLock held).
  void PostPortListEvent(uint32_t code, int32_t id);
  // Ends an entry's connection: port thread ended, port closed, connection freed.
  void EndConnection(InterfaceEntry &entry);
  void Trace(int level, const char *tag, const char *format, ...) __attribute__((format(printf, 4, 5)));
  void StopWatch();
  // A connection's device hung up (called in its port thread, never blocks): the connection is ended
  // and the list rescanned in the hang-up thread, as a plug event would, so that the entry does not
  // stay connected where no plug event comes (a pseudo-terminal, an adapter gone unnoticed).
  void NoteHangUp();
  void HangUpWork(std::stop_token stop);

  LibraryParts mParts;
  std::mutex portListLock;
  std::vector<InterfaceEntry> interfaceTable; // interfaceCount is its size
  KVB_HWND eventWindow = nullptr;
  uint32_t eventMessage = 0;
  int32_t mNextId = 0;    // ids are never given twice
  bool mWatching = false; // guarded by mWatchLock
  std::mutex mWatchLock;  // start and stop of the plug watch; never taken inside portListLock
  std::mutex mHangUpLock; // never held while taking portListLock
  std::condition_variable_any mHangUpSignal;
  bool mHangUpPending = false;
  bool mClosing = false;
  std::jthread mHangUpThread; // started at the first hang-up
};

} // namespace kvb
