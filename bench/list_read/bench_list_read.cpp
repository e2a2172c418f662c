// Whole-list read of 1000 parameters over a pseudo-terminal, with the command line's reply time-out:
// on a slave bus the program may send once per token, so the ideal is one parameter per token period;
// on a bus-master line the ideal is the request's and the reply's wire time plus the controller's
// reply delay. Each line is read once without faults and once losing every 100th reply. The simulated
// stations run with real-time priority where the system allows it, as the library's port thread does.
// A lost reply must cost a retry, not a reply time-out. What the rules allow for it: the lost exchange,
// the library's 30 ms answer time-out (on a slave bus every token until it has passed is unusable),
// the jump back and the repeated read of the parameter jumped to; on a slave bus with a 20 ms token that
// is four token periods, and losing every 100th reply leaves at best 0.962 of the ideal rate. The bench
// prints what each loss cost, that floor and the ratio to it.
// Then the real program: Servicekit --readctrl against kvb-sim, whole-process time beside bus time.
// On slave buses it also prints, from the peer's own stamps, the library's frames that began outside the
// 5 ms hand-over window and the tokens between its frames that carried none (each costs a token period);
// for the library in this process also the frames whose write() began outside the window (on the line).
//
// bench_list_read [--ordinary-user]: the library's port thread (and Servicekit) without CAP_SYS_NICE, as
// a technician's account runs them, with a busy loop on every core; the simulated stations keep their
// priority.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ordinary_user.h"
#include "kvb_vov2.h"
#include "platform/events/queue_message_loop.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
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

// Every write() of this process as it begins: the peer reads the library's frames through the
// pseudo-terminal, which a loaded machine holds off, so only these stamps show when a frame went on
// the line. Only the in-process lines have them; the real program writes in a process of its own.
struct WriteStamp {
  std::atomic<int64_t> ns{0}; // the clock's nanoseconds; 0 until the entry is complete
  std::atomic<size_t> bytes{0};
};
constexpr size_t kWritesKept = size_t{1} << 17;
WriteStamp gWrites[kWritesKept];
std::atomic<size_t> gWriteCount{0};

} // namespace

// Defined here, the library's and the simulator's calls come to this write() before the C library's.
extern "C" ssize_t write(int fd, const void *buffer, size_t count) {
  const int64_t ns = Clock::now().time_since_epoch().count();
  if (const size_t at = gWriteCount.fetch_add(1, std::memory_order_relaxed); at < kWritesKept) {
    gWrites[at].bytes.store(count, std::memory_order_relaxed);
    gWrites[at].ns.store(ns, std::memory_order_release);
  }
  return syscall(SYS_write, fd, buffer, count);
}

namespace {

constexpr int kParameters = 1000;
constexpr int kBaud = 19200;
constexpr double kBitsPerByte = 10.0;
constexpr int32_t kCommandLineTimeoutMs = 2500; // the command line's reply time-out by default
constexpr double kLibraryAnswerTimeoutMs = 30.0;
constexpr double kHandOverLimitMs = 5.0; // from the token's first byte

bool gOrdinaryUser = false;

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
  size_t lostMeasured = 0;     // losses whose recovery the record holds whole
  double lostSeconds = 0;      // their time from the lost request to the next new read
  double lossFloorSeconds = 0; // what one loss must cost at least
  double exchangeSeconds = 0;
  double idealSeconds = 0;
  std::vector<double> turnaroundMs;   // master line: a reply's last byte to the next request's first
  bench::Turns turns;                 // slave bus: the library's turns as the peer saw them
  std::optional<bench::Turns> onLine; // and as the line carried them, from the library's write()
};

// When the library's write() of a frame of `bytes` bytes that the peer read at peerMs began: the last
// write of that size before it; none when no write was kept.
std::optional<double> WriteStartMs(double peerMs, size_t bytes) {
  std::optional<double> found;
  const size_t count = std::min(gWriteCount.load(std::memory_order_relaxed), kWritesKept);
  for (size_t i = 0; i < count; ++i) {
    const int64_t ns = gWrites[i].ns.load(std::memory_order_acquire);
    const double ms = static_cast<double>(ns) / 1e6;
    if (ns != 0 && gWrites[i].bytes.load(std::memory_order_relaxed) == bytes && ms <= peerMs &&
        (!found || ms > *found)) {
      found = ms;
    }
  }
  return found;
}

double Percent(size_t part, size_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

void ReportTurns(const bench::Turns &turns, double periodMs, const std::optional<bench::Turns> &onLine = {}) {
  std::printf("  frames out of turn as the peer sees them (begun more than %.0f ms after the token's first\n"
              "  byte): %zu of %zu (%.2f %%); tokens unused between the library's frames: %zu, %.2f s lost\n",
              kHandOverLimitMs, turns.outOfTurn, turns.frames, Percent(turns.outOfTurn, turns.frames),
              turns.unusedTokens, static_cast<double>(turns.unusedTokens) * periodMs / 1000.0);
  if (onLine) {
    std::printf("  frames out of turn on the line (write() begun more than %.0f ms after the peer wrote the\n"
                "  token's first byte): %zu of %zu (%.2f %%)\n",
                kHandOverLimitMs, onLine->outOfTurn, onLine->frames,
                Percent(onLine->outOfTurn, onLine->frames));
  }
}

// The least a lost reply can cost under the bus rules, its own exchange included: the library waits its
// answer time-out from sending the request; on a slave bus the next request goes out with the first
// token after that, on a bus-master line at once; then the jump back (a 10-byte request, the controller's
// delay, the acknowledge) and the repeated read.
double LossFloorSeconds(sim::BusVariant variant, std::chrono::microseconds period,
                        std::chrono::microseconds answerDelay, double exchangeSeconds) {
  if (variant == sim::BusVariant::Silent) {
    const double jumpMs =
        WireMs(10) + std::chrono::duration<double, std::milli>(answerDelay).count() + WireMs(1);
    return (kLibraryAnswerTimeoutMs + jumpMs) / 1000.0 + exchangeSeconds;
  }
  const double periodMs = std::chrono::duration<double, std::milli>(period).count();
  return (std::ceil(kLibraryAnswerTimeoutMs / periodMs) + 2) * periodMs / 1000.0;
}

// Starts a program with its standard output on `out` (or /dev/null when -1); asOrdinaryUser: without
// CAP_SYS_NICE and real-time allowance, as a technician's account runs it.
pid_t Start(std::vector<std::string> argv, int out, bool asOrdinaryUser = false) {
  if (asOrdinaryUser) {
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--inh-caps=-sys_nice", "--bounding-set=-sys_nice"});
  }
  std::vector<char *> pointers;
  for (const auto &argument : argv) {
    pointers.push_back(const_cast<char *>(argument.c_str()));
  }
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (asOrdinaryUser) {
      const rlimit none{0, 0};
      setrlimit(RLIMIT_RTPRIO, &none);
    }
    const int target = out >= 0 ? out : open("/dev/null", O_WRONLY);
    dup2(target, STDOUT_FILENO);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  return pid;
}

Run ReadOnce(sim::BusVariant variant, std::chrono::microseconds period, int loseEvery) {
  Run run;
  MainState mainState;
  Main().gui = 0;
  Main().quiet = 1;
  CtrLink link; // a fresh controller for each run
  InitEvents();
  ClearParaList();
  SetEventTimeout(1000);
  link.SetBus(&KvbExportsApi());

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
  // Without a plug watch (no udev here) the ports are still listed, which is all this needs.
  (void)KVB_startEventHandling(loop.Handle(), message);
  int32_t port = KVB_getInterfaceIdByName("COM201");
  for (int tries = 0; port < 0 && tries < 100; ++tries) {
    std::this_thread::sleep_for(20ms); // a second start-up may list the ports a moment later
    port = KVB_getInterfaceIdByName("COM201");
  }
  const int32_t wanted = variant == sim::BusVariant::Silent ? KVB_BUS_MASTER : KVB_BUS_SLAVE;
  // The read starts once the program has taken the connect event, as the command line waits for it:
  // before that its requests would go to no port.
  const auto connected = [&] {
    return KVB_getBusType(port) == wanted && Main().subscribed.load() == 1 && GetComPort() == port;
  };
  int32_t connectResult = -1;
  const auto connect = [&] {
    connectResult = port >= 0 ? KVB_connectEvent(port, loop.Handle(), message) : -1;
  };
  if (gOrdinaryUser) {
    bench::AsOrdinaryUser(connect); // the port thread starts in the connect
  } else {
    connect();
  }
  if (connectResult == 0) {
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
    std::vector<uint8_t> requestCommands;
    std::vector<size_t> lostRequests;
    bool answered = true;
    std::optional<Clock::time_point> lastAnswerEnd;
    std::vector<bench::LineEvent> line;
    std::vector<bench::LineEvent> written; // the library's frames at their write()
    bool allWritten = true;
    for (const auto &frame : bus.Recorder().Frames()) {
      const bool fromLibrary = frame.direction == sim::Direction::FromLibrary;
      const double peerMs =
          std::chrono::duration<double, std::milli>(frame.firstByte.time_since_epoch()).count();
      line.push_back({peerMs, frame.role == sim::FrameRole::Token, fromLibrary});
      const auto writeMs = fromLibrary ? WriteStartMs(peerMs, frame.bytes.size()) : std::optional<double>{};
      allWritten = allWritten && (!fromLibrary || writeMs.has_value());
      written.push_back({writeMs.value_or(peerMs), frame.role == sim::FrameRole::Token, fromLibrary});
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
        requestCommands.push_back(frame.cmd);
        ++run.requests;
        run.rewinds += frame.cmd == 0x12 ? 1 : 0;
      } else if (frame.role == sim::FrameRole::Answer) {
        lastAnswerEnd = frame.lastByte;
        answered = true;
        ++answers;
        answerWire += WireMs(frame.bytes.size());
      }
    }
    run.turns = bench::CountTurns(line, kHandOverLimitMs);
    if (allWritten) {
      run.onLine = bench::CountTurns(written, kHandOverLimitMs);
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
    // A loss costs everything from the lost request to the first new read after its recovery (the jump
    // back, then the repeated read): none of that time reads a parameter.
    run.lost = lostRequests.size();
    for (const size_t at : lostRequests) {
      size_t next = at + 1;
      while (next < requestCommands.size() && requestCommands[next] != 0x12) {
        ++next;
      }
      int reads = 0;
      while (next < requestCommands.size() && reads < 2) {
        reads += requestCommands[next] == 0x14 ? 1 : 0;
        if (reads < 2) {
          ++next;
        }
      }
      if (next < requestTimes.size()) {
        run.lostSeconds += std::chrono::duration<double>(requestTimes[next] - requestTimes[at]).count();
        ++run.lostMeasured;
      }
    }
    run.lossFloorSeconds = LossFloorSeconds(variant, period, config.answerDelay, run.exchangeSeconds);
  } else {
    std::printf("the library did not find the bus (type %d)\n", port >= 0 ? KVB_getBusType(port) : port);
  }
  if (port >= 0) {
    (void)DisconnectBus(port); // the run is over either way
  }
  (void)KVB_startEventHandling(nullptr, 0); // a shut-down cannot fail
  loop.Quit(0);
  loopThread.join();
  bus.Stop();
  return run;
}

void Report(const char *name, const Run &run, double periodMs = 0) {
  if (!run.ok) {
    std::printf("%-44s failed after %d parameters\n", name, run.read);
    return;
  }
  const double rate = run.read / run.seconds;
  const double ratio = run.idealSeconds / run.seconds;
  std::printf("%-44s %6.1f parameters/s  %7.2f s  ideal %6.2f s  ratio %.3f\n", name, rate, run.seconds,
              run.idealSeconds, ratio);
  std::printf("  %zu requests, %zu jumps back, %zu lost replies\n", run.requests, run.rewinds, run.lost);
  if (run.lost > 0) {
    // The floor: the ideal time plus the least each of these losses can cost.
    const double floorSeconds = run.idealSeconds + static_cast<double>(run.lost) * run.lossFloorSeconds;
    std::printf("  cost per loss (lost request to the next new read): measured %.1f ms (mean of %zu), "
                "floor %.1f ms\n",
                run.lostMeasured > 0 ? 1000.0 * run.lostSeconds / static_cast<double>(run.lostMeasured) : 0.0,
                run.lostMeasured, 1000.0 * run.lossFloorSeconds);
    std::printf("  floor with these losses: %.2f s, %.3f of the ideal rate; ratio to the floor %.3f "
                "(1.000: as fast as the rules allow)\n",
                floorSeconds, run.idealSeconds / floorSeconds, floorSeconds / run.seconds);
  }
  if (periodMs > 0) {
    ReportTurns(run.turns, periodMs, run.onLine);
  }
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

// The real program against kvb-sim in a folder of its own: the whole process (start-up, the port's
// detection, the read, the file) beside the bus time that kvb-sim recorded (its first request to its
// last answer).
void RealProgram(const char *name, const std::vector<std::string> &faults) {
  char folder[] = "/tmp/bench-list-read-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) {
    std::printf("%-44s no folder to run in\n", name);
    return;
  }
  {
    std::ofstream params("controller.xml", std::ios::trunc);
    params << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<parameterlist version=\"V1\">\n";
    for (const auto &parameter : Table()) {
      char line[96];
      std::snprintf(line, sizeof line, "  <parameter ncode=\"%04X\" pdef=\"%s\"/>\n", parameter.number,
                    parameter.value.c_str());
      params << line;
    }
    params << "</parameterlist>\n";
  }
  std::vector<std::string> simArgs = {SK_KVB_SIM,       "--port",   "COM98",     "--params",
                                      "controller.xml", "--record", "frames.txt"};
  simArgs.insert(simArgs.end(), faults.begin(), faults.end());
  int out[2];
  if (pipe(out) != 0) {
    return;
  }
  const pid_t sim = Start(simArgs, out[1]);
  close(out[1]);
  std::string offered;
  char buffer[256];
  for (ssize_t n; offered.find('\n') == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    offered.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  const auto start = Clock::now();
  const pid_t program =
      Start({SK_SERVICEKIT, "--quiet", "--readctrl", "list.xml", "--comport", "COM98"}, -1, gOrdinaryUser);
  int status = 0;
  waitpid(program, &status, 0);
  const double wholeSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);

  std::ifstream frames("frames.txt");
  std::string line;
  long long firstRequest = -1;
  long long lastAnswer = -1;
  std::vector<bench::LineEvent> events;
  while (std::getline(frames, line)) {
    long long micros = 0;
    char arrow[4] = {};
    char role[32] = {};
    if (std::sscanf(line.c_str(), "%lld %3s %31s", &micros, arrow, role) != 3) {
      continue;
    }
    events.push_back(
        {static_cast<double>(micros) / 1000.0, std::string(role) == "token", std::string(arrow) == "<-"});
    if (std::string(role) == "request" && firstRequest < 0) {
      firstRequest = micros;
    } else if (std::string(role) == "answer") {
      lastAnswer = micros;
    }
  }
  std::filesystem::remove_all(folder);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || firstRequest < 0 || lastAnswer < firstRequest) {
    std::printf("%-44s failed (exit %d)\n", name, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return;
  }
  const double busSeconds = static_cast<double>(lastAnswer - firstRequest) / 1e6;
  std::printf("%-44s whole process %6.2f s  bus %6.2f s  (start-up, finding the bus, file %.2f s)\n", name,
              wholeSeconds, busSeconds, wholeSeconds - busSeconds);
  ReportTurns(bench::CountTurns(events, kHandOverLimitMs), 20.0);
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

int main(int argc, char **argv) {
  gOrdinaryUser = bench::OrdinaryUserAsked(argc, argv);
  std::optional<bench::BusyLoops> load;
  if (gOrdinaryUser) {
    load.emplace(bench::BusyLoopsPerCore());
    std::printf("ordinary user: the library's port thread without CAP_SYS_NICE, %u busy loops beside it\n",
                load->Count());
  } else {
    std::printf("as started: real-time priority for the port thread where the system grants it\n");
  }
  std::fflush(stdout);
  InChild([] { Report("slave bus, token every 20 ms", ReadOnce(sim::BusVariant::Slave, 20ms, 0), 20.0); });
  InChild(
      [] { Report("slave bus, every 100th reply lost", ReadOnce(sim::BusVariant::Slave, 20ms, 100), 20.0); });
  InChild([] { Report("bus-master line", ReadOnce(sim::BusVariant::Silent, 20ms, 0)); });
  InChild([] {
    Report("bus-master line, every 100th reply lost", ReadOnce(sim::BusVariant::Silent, 20ms, 100));
  });
  InChild([] { RealProgram("Servicekit --readctrl, slave bus", {}); });
  InChild([] { RealProgram("Servicekit --readctrl, every 100th lost", {"--no-answer-every", "100"}); });
  return 0;
}
