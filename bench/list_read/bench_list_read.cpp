// Whole-list read of 1000 parameters over a pseudo-terminal: on a slave bus the program may send once
// per token, so the ideal is one parameter per token period; on a bus-master line the ideal is the
// request's and the reply's wire time plus the controller's reply delay.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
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
  double idealSeconds = 0;
};

Run ReadOnce(sim::BusVariant variant, std::chrono::microseconds period) {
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
  if (port >= 0 && KVB_connectEvent(port, loop.Handle(), message) == 0) {
    const auto end = Clock::now() + 15s;
    while (KVB_getBusType(port) != wanted && Clock::now() < end) {
      std::this_thread::sleep_for(10ms);
    }
  }
  if (port >= 0 && KVB_getBusType(port) == wanted) {
    bus.Recorder().Clear();
    int32_t stopped = 0;
    const auto start = Clock::now();
    run.ok = ReadKelmController(&stopped) == 1;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.read = GetCurrentParaCount();
    double answerWire = 0;
    for (const auto &frame : bus.Recorder().Frames()) {
      if (frame.direction == sim::Direction::FromLibrary && frame.role == sim::FrameRole::Request) {
        ++run.requests;
        run.rewinds += frame.cmd == 0x12 ? 1 : 0;
      } else if (frame.role == sim::FrameRole::Answer) {
        answerWire += WireMs(frame.bytes.size());
      }
    }
    const double exchanges = kParameters + 3; // enter, list start, the end marker
    if (variant == sim::BusVariant::Silent) {
      const double delayMs = std::chrono::duration<double, std::milli>(config.answerDelay).count();
      run.idealSeconds = (exchanges * (WireMs(5) + delayMs) + answerWire) / 1000.0;
    } else {
      run.idealSeconds = exchanges * std::chrono::duration<double>(period).count();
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
    std::printf("%-34s failed after %d parameters\n", name, run.read);
    return;
  }
  const double rate = run.read / run.seconds;
  const double ratio = run.idealSeconds / run.seconds;
  std::printf("%-34s %6.1f parameters/s  %7.2f s  ideal %7.2f s  ratio %.3f\n", name, rate, run.seconds,
              run.idealSeconds, ratio);
  if (ratio < 0.98) {
    const double rewindCost = static_cast<double>(run.rewinds) * GetEventTimeout() / 1000.0;
    std::printf("  where time goes: %zu requests for %d parameters, %zu rewinds after a lost reply "
                "(about %.2f s of reply time-outs), the rest %.2f s over the ideal\n",
                run.requests, run.read, run.rewinds, rewindCost, run.seconds - run.idealSeconds - rewindCost);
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
  InChild([] { Report("slave bus, token every 20 ms", ReadOnce(sim::BusVariant::Slave, 20ms)); });
  InChild([] { Report("bus-master line", ReadOnce(sim::BusVariant::Silent, 20ms)); });
  return 0;
}
