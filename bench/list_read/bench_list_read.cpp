// Whole-list read of 1000 parameters over a pseudo-terminal, with the command line's reply time-out:
// on a slave bus the program may send once per token, so the ideal is one parameter per token period;
// on a bus-master line the ideal is the request's and the reply's wire time plus the controller's
// reply delay. Each line is read once without faults and once losing every 100th reply. The simulated
// stations run with real-time priority where the system allows it, as the library's port thread does.
// A lost reply must cost a retry, not a reply time-out: the figures show what the losses cost, and
// the ratio to the ideal of a line with these losses, whose every loss needs at least the library's
// answer time-out beyond its own exchange and two more exchanges (the jump back and the repeated read).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kvb_vov2.h"
#include "platform/events/queue_message_loop.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_data.h"
#include "protocol/ctr_events.h"
#include "protocol/kvb_bus_api.h"
#include "protocol/list_transfer.h"
#include "protocol/para_list.h"
#include "protocol/send_slot.h"
#include "sim/bus/sim_bus.h"
#include "sim/controller/sim_controller.h"
#include "state/main_state.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kParameters = 1000;
constexpr int kBaud = 19200;
constexpr double kBitsPerByte = 10.0;
constexpr int32_t kCommandLineTimeoutMs = 2500; // the command line's reply time-out by default
constexpr double kLibraryAnswerTimeoutMs = 30.0;

double WireMs(size_t bytes) {
  return 1000.0 * kBitsPerByte * static_cast<double>(bytes) / kBaud;
}

std::vector<sim::SimParameter> Table() {
  std::vector<sim::SimParameter> table;
  for (int i = 0; i < kParameters; ++i) {
    table.push_back(sim::SimParameter{static_cast<uint16_t>(0x4000 + i), std::to_string(i * 13 % 100000)});
  }
  return table;
}

struct Run {
  bool ok = false;
  double seconds = 0;
  int32_t read = 0;
  size_t requests = 0;
  size_t rewinds = 0;
  size_t lost = 0;
  double lostSeconds = 0; // beyond the exchange the lost request would have taken anyway
  double exchangeSeconds = 0;
  double idealSeconds = 0;
  std::vector<double> turnaroundMs; // master line: a reply's last byte to the next request's first
};

Run ReadOnce(sim::BusVariant variant, std::chrono::microseconds period, int loseEvery) {
  Run run;
  ResetMainState();
  gui = 0;
  quiet = 1;
  ResetCtrData();
  ResetSendSlot();
  InitEvents();
  ClearParaList();
  SetEventTimeout(1000);
  SetBusApi(&KvbExportsApi());

  auto controller = std::make_shared<sim::SimController>(Table());
  sim::SimBusConfig config;
  config.variant = variant;
  config.period = period;
  sim::SimBus bus(config, controller);
  if (bus.Start() != 0) {
    std::printf("cannot open a pseudo-terminal\n");
    return run;
  }
  {
    std::ofstream ini("KVB_PORTS.ini", std::ios::trunc);
    ini << "[PORTS]\nCOM201=" << bus.SlavePath() << "\n";
  }
  sk::events::QueueMessageLoop loop;
  const uint32_t message = loop.RegisterMessageCallback(
      "ALLEVENTS", [](uint32_t code, uint32_t parameter) { KVBConnectEventFunction(code, parameter); });
  std::thread loopThread([&] { loop.Run(); });
  KVB_startEventHandling(loop.Handle(), message);
  int32_t port = KVB_getInterfaceIdByName("COM201");
  for (int tries = 0; port < 0 && tries < 100; ++tries) {
    std::this_thread::sleep_for(20ms); // a second start-up may list the ports a moment later
    port = KVB_getInterfaceIdByName("COM201");
  }
  const int32_t wanted = variant == sim::BusVariant::Silent ? KVB_BUS_MASTER : KVB_BUS_SLAVE;
  // The read starts once the program has taken the connect event, as the command line waits for it:
  // before that its requests would go to no port.
  const auto connected = [&] {
    return KVB_getBusType(port) == wanted && subscribed.load() == 1 && GetComPort() == port;
  };
  if (port >= 0 && KVB_connectEvent(port, loop.Handle(), message) == 0) {
    const auto end = Clock::now() + 15s;
    while (!connected() && Clock::now() < end) {
      std::this_thread::sleep_for(10ms);
    }
  }
  if (port >= 0 && connected()) {
    SetEventTimeout(kCommandLineTimeoutMs);
    bus.Recorder().Clear();
    sim::FaultPlan faults;
    faults.noAnswerEvery = loseEvery;
    bus.InjectFaults(faults);
    int32_t stopped = 0;
    const auto start = Clock::now();
    run.ok = ReadKelmController(&stopped) == 1;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.read = GetCurrentParaCount();
    double answerWire = 0;
    size_t answers = 0;
    std::vector<Clock::time_point> requestTimes;
    std::vector<size_t> lostRequests;
    bool answered = true;
    std::optional<Clock::time_point> lastAnswerEnd;
    for (const auto &frame : bus.Recorder().Frames()) {
      if (frame.direction == sim::Direction::FromLibrary && frame.role == sim::FrameRole::Request) {
        if (!answered) {
          lostRequests.push_back(requestTimes.size() - 1);
        }
        if (variant == sim::BusVariant::Silent && answered && lastAnswerEnd) {
          run.turnaroundMs.push_back(
              std::chrono::duration<double, std::milli>(frame.firstByte - *lastAnswerEnd).count());
        }
        answered = false;
        requestTimes.push_back(frame.firstByte);
        ++run.requests;
        run.rewinds += frame.cmd == 0x12 ? 1 : 0;
      } else if (frame.role == sim::FrameRole::Answer) {
        lastAnswerEnd = frame.lastByte;
        answered = true;
        ++answers;
        answerWire += WireMs(frame.bytes.size());
      }
    }
    const double exchanges = kParameters + 3; // enter, list start, the end marker
    if (variant == sim::BusVariant::Silent) {
      const double delayMs = std::chrono::duration<double, std::milli>(config.answerDelay).count();
      const double meanAnswerMs = answers > 0 ? answerWire / static_cast<double>(answers) : 0;
      run.exchangeSeconds = (WireMs(5) + delayMs + meanAnswerMs) / 1000.0;
    } else {
      run.exchangeSeconds = std::chrono::duration<double>(period).count();
    }
    run.idealSeconds = exchanges * run.exchangeSeconds;
    // A lost read costs the time to the read after its jump back and repeated read, less its own
    // exchange.
    run.lost = lostRequests.size();
    for (const size_t at : lostRequests) {
      if (at + 3 < requestTimes.size()) {
        const double span = std::chrono::duration<double>(requestTimes[at + 3] - requestTimes[at]).count();
        run.lostSeconds += span - run.exchangeSeconds;
      }
    }
  } else {
    std::printf("the library did not find the bus (type %d)\n", port >= 0 ? KVB_getBusType(port) : port);
  }
  if (port >= 0) {
    DisconnectBus(port);
  }
  KVB_startEventHandling(nullptr, 0);
  loop.Quit(0);
  loopThread.join();
  bus.Stop();
  SetBusApi(nullptr);
  return run;
}

void Report(const char *name, const Run &run) {
  if (!run.ok) {
    std::printf("%-44s failed after %d parameters\n", name, run.read);
    return;
  }
  const double rate = run.read / run.seconds;
  const double ratio = run.idealSeconds / run.seconds;
  std::printf("%-44s %6.1f parameters/s  %7.2f s  ideal %6.2f s  ratio %.3f\n", name, rate, run.seconds,
              run.idealSeconds, ratio);
  const double leastLossSeconds =
      static_cast<double>(run.lost) *
      (std::max(0.0, kLibraryAnswerTimeoutMs / 1000.0 - run.exchangeSeconds) + 2 * run.exchangeSeconds);
  std::printf("  %zu requests, %zu lost replies costing %.2f s (%.0f ms each), %zu jumps back; "
              "ratio to the ideal with these losses %.3f\n",
              run.requests, run.lost, run.lostSeconds,
              run.lost > 0 ? 1000.0 * run.lostSeconds / static_cast<double>(run.lost) : 0.0, run.rewinds,
              (run.idealSeconds + leastLossSeconds) / run.seconds);
  if (!run.turnaroundMs.empty()) {
    // The program's own share of each exchange: its threads take the reply and write the next request.
    std::vector<double> t = run.turnaroundMs;
    std::sort(t.begin(), t.end());
    const auto at = [&](double q) { return t[static_cast<size_t>(q * static_cast<double>(t.size() - 1))]; };
    double sum = 0;
    for (const double ms : t) {
      sum += ms;
    }
    std::printf("  reply to next request: median %.2f ms, p99 %.2f ms, max %.1f ms, %.2f s in all\n", at(0.5),
                at(0.99), t.back(), sum / 1000.0);
  }
}

} // namespace

// Each line runs in a process of its own: the library's port list belongs to its process.
template <typename Body> void InChild(Body body) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    body();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

int main() {
  InChild([] { Report("slave bus, token every 20 ms", ReadOnce(sim::BusVariant::Slave, 20ms, 0)); });
  InChild([] { Report("slave bus, every 100th reply lost", ReadOnce(sim::BusVariant::Slave, 20ms, 100)); });
  InChild([] { Report("bus-master line", ReadOnce(sim::BusVariant::Silent, 20ms, 0)); });
  InChild([] {
    Report("bus-master line, every 100th reply lost", ReadOnce(sim::BusVariant::Silent, 20ms, 100));
  });
  return 0;
}
