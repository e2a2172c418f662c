#pragma once
// What the exports need of one connection: the port thread with its send slot, answer slots and capture
// ring. The library makes them through a factory, so that tests can stand in for a real port.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kvb_vov2.h"

namespace kvb {

struct ConnectRequest {
  KVB_HWND target = nullptr;
  uint32_t message = 0;
  std::string devicePath;
  int32_t busType = KVB_BUS_AUTO;
  int32_t id = -1;
  bool busSearch = true;
  // Called once from the port thread when the device hung up and reading stopped.
  std::function<void()> onHangUp;
};

// A frame handed out to the caller: an answer or a captured record.
struct HandedFrame {
  int32_t kind = 0;
  uint8_t cmd = 0;
  uint8_t addr = 0;
  std::vector<uint8_t> data;
};

class PortConnection {
public:
  virtual ~PortConnection() = default;

  // The port was opened and configured when the connection was made.
  virtual bool IsOpen() const = 0;
  // A USB adapter's latency timer as the open left it (ms); none: the device has no such timer.
  virtual std::optional<int> AdapterLatencyMs() const { return std::nullopt; }
  // Lets the port thread run (once, after a successful open).
  virtual void Resume() = 0;
  // Ends the port thread and closes the port (tracing "Port closed"); harmless when done before or when
  // the thread never ran.
  virtual void Stop() = 0;
  // The device hung up; the connection reads no more and its port is closed.
  virtual bool HungUp() const { return false; }
  // The current BusType (negative while detecting).
  virtual int32_t CurrentBusType() const = 0;

  // KVB_FRAME_SHORT: a short frame of cmd and addr; any other kind: a long frame (a short one when len is 0),
  // escaped when the port has seen escaped framing. 0, KVB_ERR_QUEUE_FULL or KVB_ERR_WRITE.
  [[nodiscard]] virtual int sendFrame(int32_t kind, uint8_t cmd, uint8_t addr, const uint8_t *data,
                                      int32_t len) = 0;
  // The oldest unread answer: its kind, KVB_ERR_NO_DATA, or KVB_ERR_BUFFER_TOO_SMALL when its data do
  // not fit in room bytes (the answer then stays the oldest unread one).
  [[nodiscard]] virtual int32_t TakeAnswer(HandedFrame &frame, std::size_t room) = 0;

  // Capture ring of promiscuous mode; it goes away with the connection.
  virtual bool HasCapture() const = 0;
  // False when a ring of that many records cannot be had; the connection then has none.
  virtual bool StartCapture(int32_t capacity) = 0;
  virtual void StopCapture() = 0;
  // Like TakeAnswer, any kind.
  [[nodiscard]] virtual int32_t ReadCapture(HandedFrame &frame, std::size_t room) = 0;
  virtual void ClearCapture() = 0;
};

// Makes the connection in the caller's thread: the port is opened and configured, the port thread is
// made but not yet running. Events of that stage are posted to the request's target.
using ConnectionFactory = std::function<std::unique_ptr<PortConnection>(const ConnectRequest &)>;

} // namespace kvb
