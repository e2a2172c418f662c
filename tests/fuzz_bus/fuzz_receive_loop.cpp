// The port thread's receive loop as a whole, pass by pass over an in-memory port with an injected
// clock: the input is a script of byte chunks, small steps and big jumps of the clock, read errors,
// frames to send and answers to take, in any order, on any bus type. Memory errors, a frame handed
// out larger than a frame can be, or an event for another port are faults.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "bus/src/bus_counters.h"
#include "bus/src/clock.h"
#include "bus/src/read_write_thread.h"
#include "platform/serial/memory_port.h"
#include "tests/support/queue_event_target.h"

namespace {

constexpr const char *kPath = "memory:fuzz";
constexpr uint32_t kMessage = 0x4711;
constexpr int32_t kPortId = 3;
// Automatic detection, and every fixed bus type of the library.
constexpr int32_t kBusTypes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 8, 9, 10};

class Script {
public:
  Script(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  const uint8_t *Take(size_t &count) {
    count = std::min(count, size_ - at_);
    const uint8_t *bytes = data_ + at_;
    at_ += count;
    return bytes;
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Script script(data, size);
  const uint8_t setup = script.Byte();
  const int32_t busType = kBusTypes[(setup & 0x7F) % std::size(kBusTypes)];
  const bool busSearch = (setup & 0x80) != 0;

  kvb::freeToSendNumber = 0;
  kvb::frameErrorCount = 0;
  auto memory = std::make_shared<sk::serial::MemoryPort>();
  kvb::ManualClock clock;
  sk::test::QueueEventTarget events;
  {
    kvb::ReadWriteThread port(events.Handle(), kMessage, kPath, busType, kPortId, busSearch, clock,
                              memory->Backend());
    port.SetMaxReadWaitMs(0);
    for (int step = 0; step < 4096 && !script.Done(); ++step) {
      switch (script.Byte() % 8) {
      case 0:
      case 1: { // bytes as the driver hands them over, in chunks of any size
        size_t count = script.Byte();
        const uint8_t *bytes = script.Take(count);
        memory->Feed(bytes, count);
        break;
      }
      case 2: // a small step of the clock, as between passes
        clock.Advance(script.Byte() % 32);
        break;
      case 3: { // a jump, as after a suspended machine
        const int64_t high = script.Byte();
        clock.Advance((high << 8 | script.Byte()) * 100);
        break;
      }
      case 4:
        memory->FailNextRead((script.Byte() & 1) != 0 ? 5 /* EIO */ : 11 /* EAGAIN */);
        break;
      case 5: { // a frame to send: short, or long with the data that follow
        const uint8_t cmd = script.Byte();
        const uint8_t addr = script.Byte();
        size_t count = script.Byte() % 64;
        const uint8_t *bytes = script.Take(count);
        kvb::FrameRecord record;
        if (count == 0) {
          record.BuildShort(cmd, addr);
        } else {
          // A refused frame leaves the record empty, which the send path must refuse in turn.
          (void)record.BuildLong(cmd, addr, bytes, static_cast<int32_t>(count));
        }
        (void)port.sendFrame(record);
        break;
      }
      case 6: {
        kvb::FrameRecord answer;
        while (port.getLastDataFrame(answer)) {
          if (answer.dataLength < 0 || answer.dataLength > kvb::kMaxReceivedData) {
            std::abort();
          }
        }
        break;
      }
      default:
        (void)memory->TakeWritten();
        break;
      }
      port.RunPass();
    }
  }
  while (const auto message = events.TryNext()) {
    if (message->message != kMessage || (message->lParam & 0xFFFF) != static_cast<uint32_t>(kPortId)) {
      std::abort();
    }
  }
  return 0;
}
