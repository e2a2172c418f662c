/*
 * Builds a BusLibrary's scanner, plug watcher, port connections and trace over one World that the
 * test also holds through a shared_ptr, so the test can set behaviour and read results after the
 * library has taken the parts over. Every fake method takes World::lock before touching the world.
 * The send hook and the plug handler are copied under the lock and run outside it, so they may
 * take the lock themselves. Per-port behaviour is keyed by device path, "/dev/" plus the name,
 * which setPorts, World::port and FakeConnection all use. RecordingTarget collects posted events
 * under its own mutex.
 */
#pragma once
// Stand-ins for the library's parts: a port set the test chooses, a plug watch the test fires, ports
// that need no device, a trace that records its lines, and an event target that records its messages.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "bus/src/bus_library.h"

namespace kvb::test {

struct Posted {
  uint32_t message;
  uint32_t code;
  uint32_t lParam;
  // The defaulted equality lets a test compare whole event lists with EXPECT_EQ.
  bool operator==(const Posted &) const = default;
};

// The port-list events of a port as a recording target holds them.
inline Posted PortNewPosted(uint32_t message, int32_t id) {
  // The event kind goes in the code field and the port id in lParam, cast to unsigned.
  return {message, KVB_EVENT_PORT_NEW, static_cast<uint32_t>(id)};
}
inline Posted PortLostPosted(uint32_t message, int32_t id) {
  return {message, KVB_EVENT_PORT_LOST, static_cast<uint32_t>(id)};
}

class RecordingTarget {
public:
  // mTarget carries the static Post with this as its context, and handle() points into this
  // object, so the library must stop posting before the target is destroyed.
  RecordingTarget() : mTarget{&RecordingTarget::Post, this} {}
  KVB_HWND handle() const { return &mTarget; }
  // Returns a copy taken under the lock, so a test can read while library threads are still
  // posting.
  std::vector<Posted> events() const {
    std::lock_guard lock(mLock);
    return mEvents;
  }
  void clear() {
    std::lock_guard lock(mLock);
    mEvents.clear();
  }

private:
  // The event's wParam lands in Posted::code.
  static void Post(void *context, uint32_t message, uint32_t wParam, uint32_t lParam) {
    auto *self = static_cast<RecordingTarget *>(context);
    std::lock_guard lock(self->mLock);
    self->mEvents.push_back({message, wParam, lParam});
  }
  KVB_EventTarget mTarget;
  mutable std::mutex mLock;
  std::vector<Posted> mEvents;
};

// What the parts report, shared with the test after the library took the parts over.
struct World {
  std::mutex lock;
  sk::ports::PortScan scan;
  std::function<void()> plugEvent;
  int watchResult = 0;
  bool watching = false;
  std::vector<std::string> calls; // order of watch stops and trace closes

  // Per port device path: how its next connection behaves.
  struct Port {
    bool opens = true;
    bool threadStarts = true;
    int32_t busType = KVB_BUS_MASTER;
    int sendResult = 0;
    std::function<void()> duringSend; // runs in each send, without the world's lock
    std::deque<HandedFrame> answers;
    std::deque<HandedFrame> captured;
    bool capture = false;
    int32_t maxCapture = 1 << 20; // larger rings cannot be had
    bool hungUp = false;
    std::optional<int> adapterLatencyMs; // the adapter's latency timer as the open leaves it
    std::vector<std::tuple<int32_t, uint8_t, uint8_t, std::vector<uint8_t>>> sent;
    // made counts constructions and freed counts destructions; resumed counts Resume calls that
    // did not throw, and stopped counts Stop calls. Tests compare these to see what the library
    // created, started and released.
    int made = 0, resumed = 0, stopped = 0, freed = 0;
    int32_t askedType = 0; // the bus type the last connect asked for
  };
  // operator[] makes a default Port for any path not set up, so a connection to an unlisted path
  // still behaves with the defaults.
  std::map<std::string, Port> ports;

  std::vector<std::tuple<int, std::string, std::string>> traceLines;
  bool traceOpen = false;

  // Replaces the whole scan, which also clears a failure set by failScans; each port's device path
  // becomes "/dev/" plus its name.
  void setPorts(const std::vector<std::pair<std::string, int32_t>> &ports) {
    std::lock_guard guard(lock);
    scan = {};
    for (const auto &[name, type] : ports) {
      scan.ports.push_back({name, "/dev/" + name, type});
    }
  }
  // Only the failure text is set; the ports already in the scan stay.
  void failScans() {
    std::lock_guard guard(lock);
    scan.failure = "udev gone";
  }
  // The handler is run without the lock so that it can rescan through the world. ASSERT_TRUE
  // returns only from this function, so a test calling it goes on after the failure is recorded.
  void firePlugEvent() {
    std::function<void()> handler;
    {
      std::lock_guard guard(lock);
      handler = plugEvent;
    }
    ASSERT_TRUE(handler) << "no plug watch running";
    handler();
  }
  // Creates the entry if needed, under the same "/dev/" key that setPorts uses; it takes no lock.
  Port &port(const std::string &name) { return ports["/dev/" + name]; }
  // Hands the recorded lines over and leaves the list empty, so each call sees only lines written
  // since the last one.
  std::vector<std::tuple<int, std::string, std::string>> takeTrace() {
    std::lock_guard guard(lock);
    return std::exchange(traceLines, {});
  }
};

class FakeScanner : public sk::ports::PortScanner {
public:
  explicit FakeScanner(std::shared_ptr<World> world) : mWorld(std::move(world)) {}
  sk::ports::PortScan Scan() override {
    std::lock_guard guard(mWorld->lock);
    return mWorld->scan;
  }

private:
  std::shared_ptr<World> mWorld;
};

class FakeWatcher : public sk::ports::PlugWatcher {
public:
  explicit FakeWatcher(std::shared_ptr<World> world) : mWorld(std::move(world)) {}
  // Only a zero watchResult stores the callback and marks the watch running; any other result is
  // returned with nothing stored.
  int Start(std::function<void()> onChange) override {
    std::lock_guard guard(mWorld->lock);
    if (mWorld->watchResult == 0) {
      mWorld->plugEvent = std::move(onChange);
      mWorld->watching = true;
    }
    return mWorld->watchResult;
  }
  // Logs "watch stopped" on every call, whether or not a watch was running, so tests can check the
  // order against "trace closed".
  void Stop() override {
    std::lock_guard guard(mWorld->lock);
    mWorld->plugEvent = nullptr;
    mWorld->watching = false;
    mWorld->calls.push_back("watch stopped");
  }

private:
  std::shared_ptr<World> mWorld;
};

class FakeTrace : public TraceSink {
public:
  explicit FakeTrace(std::shared_ptr<World> world) : mWorld(std::move(world)) {}
  void Open() override {
    std::lock_guard guard(mWorld->lock);
    mWorld->traceOpen = true;
  }
  void Close() override {
    std::lock_guard guard(mWorld->lock);
    mWorld->traceOpen = false;
    mWorld->calls.push_back("trace closed");
  }
  bool IsOpen() const override {
    std::lock_guard guard(mWorld->lock);
    return mWorld->traceOpen;
  }
  // Lines written while the trace is closed are dropped.
  void Write(int level, std::string_view tag, std::string_view text) override {
    std::lock_guard guard(mWorld->lock);
    if (mWorld->traceOpen) {
      mWorld->traceLines.emplace_back(level, std::string(tag), std::string(text));
    }
  }

private:
  std::shared_ptr<World> mWorld;
};

class FakeConnection : public PortConnection {
public:
  FakeConnection(std::shared_ptr<World> world, std::string path)
      : mWorld(std::move(world)), mPath(std::move(path)) {
    std::lock_guard guard(mWorld->lock);
    ++port().made;
  }
  ~FakeConnection() override {
    std::lock_guard guard(mWorld->lock);
    ++port().freed;
  }
  bool IsOpen() const override {
    std::lock_guard guard(mWorld->lock);
    // Reports closed once Stop has run, even if the port is set to open.
    return mWorld->ports[mPath].opens && !mStopped;
  }
  void Resume() override {
    std::lock_guard guard(mWorld->lock);
    if (!port().threadStarts) {
      // Throws before resumed is counted, so a thread that cannot start leaves resumed at zero.
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    ++port().resumed;
  }
  void Stop() override {
    std::lock_guard guard(mWorld->lock);
    ++port().stopped;
    mStopped = true;
  }
  int32_t CurrentBusType() const override {
    std::lock_guard guard(mWorld->lock);
    return mWorld->ports[mPath].busType;
  }
  std::optional<int> AdapterLatencyMs() const override {
    std::lock_guard guard(mWorld->lock);
    return mWorld->ports[mPath].adapterLatencyMs;
  }
  bool HungUp() const override {
    std::lock_guard guard(mWorld->lock);
    return mWorld->ports[mPath].hungUp;
  }
  // The send hook is copied under the lock and run without it. The frame is then recorded, copying
  // len bytes only when data is non-null, and the port's set result is returned.
  int sendFrame(int32_t kind, uint8_t cmd, uint8_t addr, const uint8_t *data, int32_t len) override {
    std::function<void()> during;
    {
      std::lock_guard guard(mWorld->lock);
      during = port().duringSend;
    }
    if (during) {
      during();
    }
    std::lock_guard guard(mWorld->lock);
    port().sent.emplace_back(kind, cmd, addr, std::vector<uint8_t>(data, data + (data != nullptr ? len : 0)));
    return port().sendResult;
  }
  int32_t TakeAnswer(HandedFrame &frame, std::size_t room) override {
    std::lock_guard guard(mWorld->lock);
    return Take(port().answers, frame, room);
  }
  bool HasCapture() const override {
    std::lock_guard guard(mWorld->lock);
    return mWorld->ports[mPath].capture;
  }
  // A capacity above maxCapture is refused and leaves the capture state as it was.
  bool StartCapture(int32_t capacity) override {
    std::lock_guard guard(mWorld->lock);
    if (capacity > port().maxCapture) {
      return false;
    }
    port().capture = true;
    return true;
  }
  // Stopping also drops any frames still captured.
  void StopCapture() override {
    std::lock_guard guard(mWorld->lock);
    port().capture = false;
    port().captured.clear();
  }
  int32_t ReadCapture(HandedFrame &frame, std::size_t room) override {
    std::lock_guard guard(mWorld->lock);
    return Take(port().captured, frame, room);
  }
  void ClearCapture() override {
    std::lock_guard guard(mWorld->lock);
    port().captured.clear();
  }

private:
  // Returns KVB_ERR_NO_DATA on an empty queue, and KVB_ERR_BUFFER_TOO_SMALL if the front frame's
  // data exceeds room, leaving that frame queued. Otherwise it copies the frame, removes it from
  // the queue and returns its kind.
  static int32_t Take(std::deque<HandedFrame> &queue, HandedFrame &frame, std::size_t room) {
    if (queue.empty()) {
      return KVB_ERR_NO_DATA;
    }
    if (queue.front().data.size() > room) {
      return KVB_ERR_BUFFER_TOO_SMALL;
    }
    frame = queue.front();
    queue.pop_front();
    return frame.kind;
  }
  // Callers must already hold the world's lock; operator[] creates the entry on first use.
  World::Port &port() { return mWorld->ports[mPath]; }
  std::shared_ptr<World> mWorld;
  std::string mPath;
  bool mStopped = false;
};

inline LibraryParts FakeParts(const std::shared_ptr<World> &world) {
  LibraryParts parts;
  parts.scanner = std::make_unique<FakeScanner>(world);
  parts.watcher = std::make_unique<FakeWatcher>(world);
  // The connection is built first, and its constructor takes the lock itself, so the lock is taken
  // only afterwards to record the asked bus type.
  parts.connect = [world](const ConnectRequest &request) -> std::unique_ptr<PortConnection> {
    auto connection = std::make_unique<FakeConnection>(world, request.devicePath);
    std::lock_guard guard(world->lock);
    world->ports[request.devicePath].askedType = request.busType;
    return connection;
  };
  parts.trace = std::make_unique<FakeTrace>(world);
  return parts;
}

} // namespace kvb::test
