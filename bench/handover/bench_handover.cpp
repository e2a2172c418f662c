// bench_handover [tokens] [idle-seconds] [--ordinary-user]
//
// --ordinary-user: the port thread runs as a technician's account would (no CAP_SYS_NICE, no real-time
// priority) with a busy loop on every core beside it; the simulated bus keeps its priority, as the other
// stations' hardware keeps real-bus timing.
//
// 1. CPU, wake-ups and system calls of an idle connected port: the simulated slave bus runs in a child
//    process, so this process's CPU time is the library's alone; the port sits connected on a bus with
//    tokens every 20 ms. System calls are counted where the serial layer makes them, so every poll,
//    read, write and settings call on the device counts, not only the loop's passes.
// 2. A frame queued at every token (each answered, as in a read of the parameter list): system calls
//    per token and the port thread's CPU; the library's own hand-over latency from the arrival stamp (the
//    token's first byte as the port's wait saw it, plus the rest of the token's bytes at the line's pace) to
//    the start of the frame's write, and its work alone (from the return of the read); the time from the
//    token's last byte to the first byte of the library's frame as the simulator sees it (wake-up, work and
//    write through the pseudo-terminal), against the limit (5 ms from the token's first byte); the frames out
//    of turn as the simulator reads them and as the line would carry them (write() began more than 5 ms after
//    the simulator wrote the token's first byte); and the tokens missed.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ordinary_user.h"
#include "bus/src/read_write_thread.h"
#include "sim/bus/sim_bus.h"
#include "tests/support/queue_event_target.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kMessage = 0x6001;
constexpr int kBaud = 19200;
constexpr int kBitsPerByte = 10; // 8N1
constexpr int kTokenBytes = 5;
constexpr double kHandOverLimitMs = 5.0; // from the token's first byte, as the library stamps it

bool gOrdinaryUser = false;

// The port thread starts as the mode asks: from a thread without real-time rights in ordinary-user mode.
void StartPort(kvb::ReadWriteThread &port) {
  if (gOrdinaryUser) {
    bench::AsOrdinaryUser([&port] { port.Resume(); });
  } else {
    port.Resume();
  }
}

class Echo : public sim::Responder {
public:
  std::optional<sim::SimFrame> Answer(const sim::SimFrame &request) override {
    sim::SimFrame reply;
    reply.kind = 1;
    reply.cmd = static_cast<uint8_t>(request.cmd + 1);
    reply.addr = 0x01;
    return reply;
  }
};

sim::SimBusConfig SlaveBus() {
  sim::SimBusConfig config;
  config.variant = sim::BusVariant::Slave;
  config.baud = 19200;
  config.period = 20ms;
  return config;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool WaitForCode(sk::test::QueueEventTarget &events, uint32_t code, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    const auto m =
        events.WaitNext(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (m && m->wParam == code) {
      return true;
    }
  }
  return false;
}

// The simulator's thread stands for the other stations' hardware: it inherits real-time scheduling
// (where allowed) so that its pacing, not the load of the machine, shapes the line.
void SetRealTime(bool on) {
  sched_param param{};
  param.sched_priority = on ? sched_get_priority_min(SCHED_FIFO) + 5 : 0;
  pthread_setschedparam(pthread_self(), on ? SCHED_FIFO : SCHED_OTHER, &param);
}

int IdleCpu(int seconds) {
  int toParent[2];
  int toChild[2];
  if (pipe(toParent) != 0 || pipe(toChild) != 0) {
    std::perror("pipe");
    return 1;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(toParent[0]);
    close(toChild[1]);
    sim::SimBus bus(SlaveBus(), std::make_shared<Echo>());
    SetRealTime(true);
    if (bus.Start() != 0) {
      _exit(1);
    }
    const std::string path = bus.SlavePath() + "\n";
    if (write(toParent[1], path.data(), path.size()) < 0) {
      _exit(1);
    }
    char byte;
    [[maybe_unused]] const auto ignored = read(toChild[0], &byte, 1); // until the parent is done
    bus.Stop();
    _exit(0);
  }
  close(toParent[1]);
  close(toChild[0]);
  std::string path;
  char c;
  while (read(toParent[0], &c, 1) == 1 && c != '\n') {
    path += c;
  }
  int result = 0;
  {
    sk::test::QueueEventTarget events;
    kvb::ReadWriteThread port(events.Handle(), kMessage, path, KVB_BUS_SLAVE, 1, false);
    StartPort(port);
    if (!port.IsOpen() || !WaitForCode(events, KVB_EVENT_CONNECTED, 2000ms)) {
      std::fprintf(stderr, "idle: port did not connect\n");
      result = 1;
    } else {
      std::this_thread::sleep_for(1s);
      const double cpuBefore = CpuSeconds();
      const uint64_t wakesBefore = port.WakeUps();
      const uint64_t callsBefore = port.SystemCalls();
      const auto wallBefore = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      const double cpu = CpuSeconds() - cpuBefore;
      const uint64_t wakes = port.WakeUps() - wakesBefore;
      const uint64_t calls = port.SystemCalls() - callsBefore;
      const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
      const double tokens = wall / SlaveBus().period.count() * 1e6;
      std::printf("idle port on a slave bus (tokens every 20 ms), %d s: CPU %.3f s = %.2f %% of one core\n",
                  seconds, cpu, 100.0 * cpu / wall);
      std::printf(
          "  wake-ups of the port thread (its waits that ended): %llu, %.2f per token (aim: at most 2)\n",
          static_cast<unsigned long long>(wakes), static_cast<double>(wakes) / tokens);
      std::printf("  system calls on the serial device: %llu, %.2f per token (aim: at most 4)\n",
                  static_cast<unsigned long long>(calls), static_cast<double>(calls) / tokens);
    }
    port.ShutDown();
  }
  close(toChild[1]);
  waitpid(child, nullptr, 0);
  return result;
}

// Why a frame went out of turn on the line, from what the library knew at its last look: the token's
// stamp, the lateness it judged against the beat, and its clock right before write().
struct Classes {
  size_t beat = 0;      // the token's way to the library was longer than the beat showed
  size_t afterLook = 0; // the last look passed; write() began later than it allowed
  size_t allowance = 0; // the rest: within what the window leaves for the stamp's own wake-up
};

// seenMs: the token's stamp after the peer wrote it; afterStampMs: write() after the stamp; judgedMs:
// the lateness the library judged.
const char *SightName(kvb::TokenSight sight) {
  switch (sight) {
  case kvb::TokenSight::Coming:
    return "seen coming";
  case kvb::TokenSight::Whole:
    return "found whole";
  case kvb::TokenSight::Unsure:
    return "not told";
  case kvb::TokenSight::Behind:
    return "behind other bytes";
  }
  return "?";
}

const char *Classify(Classes &classes, double seenMs, double afterStampMs, double judgedMs) {
  const double allowanceMs = static_cast<double>(kvb::kWakeUpAllowanceUs) / 1000.0;
  if (afterStampMs + judgedMs > kHandOverLimitMs - allowanceMs) {
    ++classes.afterLook;
    return "held off after the last look";
  }
  if (seenMs - judgedMs > allowanceMs) {
    ++classes.beat;
    return "the beat showed less of the token's way";
  }
  ++classes.allowance;
  return "within the wake-up allowance";
}

double Percentile(std::vector<double> sorted, double p) {
  if (sorted.empty()) {
    return 0;
  }
  const size_t index =
      std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())));
  return sorted[index];
}

int Latency(int tokens) {
  sim::SimBus bus(SlaveBus(), std::make_shared<Echo>());
  SetRealTime(true);
  const int started = bus.Start();
  SetRealTime(false);
  if (started != 0) {
    std::fprintf(stderr, "latency: simulator did not start\n");
    return 1;
  }
  sk::test::QueueEventTarget events;
  kvb::ReadWriteThread port(events.Handle(), kMessage, bus.SlavePath(), KVB_BUS_SLAVE, 1, false);
  std::vector<kvb::PortProbes::HandOverTimes> handOvers; // filled by the port thread, read after it ended
  handOvers.reserve(static_cast<size_t>(tokens) + 100);
  port.SetHandOverObserver([&handOvers](const kvb::PortProbes::HandOverTimes &times) {
    if (handOvers.size() < handOvers.capacity()) {
      handOvers.push_back(times);
    }
  });
  std::vector<kvb::PortProbes::TokenTimes> judged;
  judged.reserve(static_cast<size_t>(tokens) * 2 + 100);
  // The port thread's own CPU time, read in the port thread at each token it judges.
  std::atomic<int64_t> portCpuNs{0};
  port.SetTokenObserver([&judged, &portCpuNs](const kvb::PortProbes::TokenTimes &t) {
    if (judged.size() < judged.capacity()) {
      judged.push_back(t);
    }
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    portCpuNs.store(cpu.tv_sec * 1'000'000'000LL + cpu.tv_nsec, std::memory_order_relaxed);
  });
  StartPort(port);
  if (!port.IsOpen() || !WaitForCode(events, KVB_EVENT_CONNECTED, 2000ms)) {
    std::fprintf(stderr, "latency: port did not connect\n");
    return 1;
  }
  kvb::FrameRecord request;
  const uint8_t data[] = {0x01, 0x02};
  if (!request.BuildLong(0x14, 0x01, data, 2)) {
    return 1;
  }
  std::vector<Clock::time_point> queuedAt;
  const auto queue = [&] {
    if (port.sendFrame(request) == 0) {
      queuedAt.push_back(Clock::now());
    }
  };
  queue();
  const uint64_t callsBefore = port.SystemCalls();
  const uint64_t wakesBefore = port.WakeUps();
  const int64_t cpuBefore = portCpuNs.load(std::memory_order_relaxed);
  const auto runStart = Clock::now();
  const auto end = runStart + std::chrono::milliseconds(20LL * tokens + 500);
  while (Clock::now() < end) {
    const auto m = events.WaitNext(50ms);
    if (!m) {
      continue;
    }
    if (m->wParam == KVB_EVENT_FREE_TO_SEND) {
      queue();
    } else if (m->wParam == KVB_EVENT_FRAME_RECEIVED) {
      kvb::FrameRecord answer;
      port.getLastDataFrame(answer);
    }
  }
  const uint64_t runCalls = port.SystemCalls() - callsBefore;
  const uint64_t runWakes = port.WakeUps() - wakesBefore;
  const double runSeconds = std::chrono::duration<double>(Clock::now() - runStart).count();
  const double runCpu = static_cast<double>(portCpuNs.load(std::memory_order_relaxed) - cpuBefore) / 1e9;
  const double runTokens = runSeconds / SlaveBus().period.count() * 1e6;
  port.ShutDown();
  bus.Stop();

  // Pair every library frame with the token before it; count the tokens that passed while a frame
  // waited.
  const auto frames = bus.Recorder().Frames();
  if (const char *dump = std::getenv("BENCH_HANDOVER_DUMP"); dump != nullptr) {
    if (FILE *out = std::fopen(dump, "w"); out != nullptr) {
      const auto us = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
      };
      for (const auto &f : frames) {
        std::fprintf(out, "peer %s %s %lld %lld\n", f.direction == sim::Direction::ToLibrary ? "to" : "from",
                     std::string(sim::RoleName(f.role)).c_str(), static_cast<long long>(us(f.firstByte)),
                     static_cast<long long>(us(f.lastByte)));
      }
      for (const auto &t : judged) {
        std::fprintf(out, "judged %lld %lld %lld %s %d\n", static_cast<long long>(t.arrivalUs),
                     static_cast<long long>(t.trafficEndUs), static_cast<long long>(t.judgedLateUs),
                     SightName(t.sight), t.waitingAtWake);
      }
      for (const auto &h : handOvers) {
        std::fprintf(out, "sent %lld %lld %lld %lld\n", static_cast<long long>(h.tokenArrivalUs),
                     static_cast<long long>(h.judgedLateUs), static_cast<long long>(us(h.readReturned)),
                     static_cast<long long>(us(h.writeStarted)));
      }
      std::fclose(out);
    }
  }
  Classes classes;
  std::vector<double> latencies;
  std::vector<double> fromTokenStart; // the peer's stamps: token's first byte to the frame's first
  std::vector<double> onTheLine;      // the token's first byte written by the peer to the frame's write()
  std::vector<double> tokenDelivery;  // the token's first byte written by the peer to the library's stamp
  std::vector<double> ownLatencies;   // the library's: token's last byte by its stamps to write()
  std::vector<double> ownWork;        // the library's: the read's return to write()
  const double byteMs = 1000.0 * kBitsPerByte / kBaud;
  size_t tokensWithFrameQueued = 0;
  size_t missed = 0;
  size_t next = 0; // index into queuedAt of the frame waiting now
  const sim::RecordedFrame *lastToken = nullptr;
  std::vector<const sim::RecordedFrame *> tokensWhileQueued;
  for (const auto &f : frames) {
    if (f.direction == sim::Direction::ToLibrary && f.role == sim::FrameRole::Token) {
      lastToken = &f;
      if (next < queuedAt.size() && queuedAt[next] < f.firstByte) {
        tokensWhileQueued.push_back(&f);
      }
    } else if (f.direction == sim::Direction::FromLibrary && f.role == sim::FrameRole::Request) {
      if (lastToken != nullptr) {
        latencies.push_back(
            std::chrono::duration<double, std::milli>(f.firstByte - lastToken->lastByte).count());
        fromTokenStart.push_back(
            std::chrono::duration<double, std::milli>(f.firstByte - lastToken->firstByte).count());
        // The library's hand-over writes come in the order the peer read their frames.
        const size_t index = fromTokenStart.size() - 1;
        if (index < handOvers.size()) {
          const auto &h = handOvers[index];
          const Clock::time_point arrival{std::chrono::microseconds(h.tokenArrivalUs)};
          const auto ms = [](auto span) { return std::chrono::duration<double, std::milli>(span).count(); };
          onTheLine.push_back(ms(h.writeStarted - lastToken->firstByte));
          if (onTheLine.back() > kHandOverLimitMs) {
            const double seen = ms(arrival - lastToken->firstByte);
            const double afterStamp = ms(h.writeStarted - arrival);
            const double judged = static_cast<double>(h.judgedLateUs) / 1000.0;
            const char *why = Classify(classes, seen, afterStamp, judged);
            if (std::getenv("BENCH_HANDOVER_DETAIL") != nullptr) {
              std::printf("  late on the line: %.3f ms (%s); token seen %.3f ms after the peer wrote it "
                          "(%s), judged %.3f ms late (its beat %+.3f ms from the peer's write); write() "
                          "%.3f ms after the stamp; work %.3f ms\n",
                          onTheLine.back(), why, seen, SightName(h.sight), judged,
                          h.predictedUs == kvb::TimeStamp::kNever
                              ? 0.0
                              : static_cast<double>(h.predictedUs - h.tokenArrivalUs) / 1000.0 + seen,
                          afterStamp, ms(h.writeStarted - h.readReturned));
            }
          }
          tokenDelivery.push_back(ms(arrival - lastToken->firstByte));
          ownLatencies.push_back(ms(h.writeStarted - arrival) - (kTokenBytes - 1) * byteMs);
          ownWork.push_back(ms(h.writeStarted - h.readReturned));
        }
      }
      tokensWithFrameQueued += tokensWhileQueued.size();
      missed += tokensWhileQueued.empty() ? 0 : tokensWhileQueued.size() - 1;
      tokensWhileQueued.clear();
      ++next;
    }
  }
  std::printf("a frame queued at every token and answered, %.0f tokens:\n", runTokens);
  std::printf("  wake-ups of the port thread: %.2f per token; system calls on the serial device: %.2f per\n"
              "  token (aim: at most 8)\n",
              static_cast<double>(runWakes) / runTokens, static_cast<double>(runCalls) / runTokens);
  std::printf("  CPU of the port thread (to its last token judged): %.3f s = %.2f %% of one core\n", runCpu,
              100.0 * runCpu / runSeconds);
  if (handOvers.size() != fromTokenStart.size()) {
    std::printf("  (the library wrote %zu hand-over frames, the peer read %zu: the pairs below may be off)\n",
                handOvers.size(), fromTokenStart.size());
  }
  std::sort(ownLatencies.begin(), ownLatencies.end());
  std::sort(ownWork.begin(), ownWork.end());
  std::printf(
      "library's own hand-over latency over %zu frames, from the arrival stamp (the token's first byte\n"
      "as the port's wait saw it, and its last byte at the line's pace after it) to the start of the\n"
      "frame's write: the wake-up after the token's bytes and the library's work:\n",
      ownLatencies.size());
  std::printf(
      "  median %.4f ms, 99th percentile %.4f ms, maximum %.4f ms (aim: 99th percentile under 0.1 ms)\n",
      Percentile(ownLatencies, 0.5), Percentile(ownLatencies, 0.99),
      ownLatencies.empty() ? 0.0 : ownLatencies.back());
  std::printf("  its work alone, from the return of the read that brought the token: median %.4f ms, 99th\n"
              "  percentile %.4f ms, maximum %.4f ms\n",
              Percentile(ownWork, 0.5), Percentile(ownWork, 0.99), ownWork.empty() ? 0.0 : ownWork.back());
  std::sort(tokenDelivery.begin(), tokenDelivery.end());
  std::printf("the token's way to the library (the peer's write of its first byte to the library's stamp;\n"
              "the pseudo-terminal and the wait's wake-up, which only the beat shows): median %.3f ms,\n"
              "99th percentile %.3f ms, maximum %.3f ms\n",
              Percentile(tokenDelivery, 0.5), Percentile(tokenDelivery, 0.99),
              tokenDelivery.empty() ? 0.0 : tokenDelivery.back());
  // The library times the 5 ms from the read of the token's first byte, which is whole once it is read:
  // the rest of the token takes (bytes - 1) byte times of the limit.
  const double limitAfterLast = kHandOverLimitMs - (kTokenBytes - 1) * byteMs;
  std::sort(latencies.begin(), latencies.end());
  std::printf(
      "hand-over latency as the bus peer sees it over %zu frames (token's last byte written to the\n"
      "line to the frame's first byte read from it: wake-up, the library's work and both ways through\n"
      "the pseudo-terminal):\n",
      latencies.size());
  std::printf("  median %.3f ms, 99th percentile %.3f ms, maximum %.3f ms (limit: %.2f ms after the token's\n"
              "  last byte, i.e. 5 ms after its first at %d baud)\n",
              Percentile(latencies, 0.5), Percentile(latencies, 0.99),
              latencies.empty() ? 0.0 : latencies.back(), limitAfterLast, kBaud);
  const auto over =
      std::count_if(latencies.begin(), latencies.end(), [&](double l) { return l > limitAfterLast; });
  std::printf("  frames later than the limit: %td\n", over);
  const auto outOfTurn = std::count_if(fromTokenStart.begin(), fromTokenStart.end(),
                                       [](double ms) { return ms > kHandOverLimitMs; });
  std::printf("  frames out of turn as the peer sees them (begun more than %.0f ms after the token's first\n"
              "  byte, kvb-sim's stamps): %td of %zu (%.2f %%)\n",
              kHandOverLimitMs, outOfTurn, fromTokenStart.size(),
              fromTokenStart.empty()
                  ? 0.0
                  : 100.0 * static_cast<double>(outOfTurn) / static_cast<double>(fromTokenStart.size()));
  const auto lateOnLine =
      std::count_if(onTheLine.begin(), onTheLine.end(), [](double ms) { return ms > kHandOverLimitMs; });
  std::sort(onTheLine.begin(), onTheLine.end());
  std::printf("  frames out of turn on the line (write() begun more than %.0f ms after the peer wrote the\n"
              "  token's first byte; a real line carries the write at once, the pseudo-terminal does not):\n"
              "  %td of %zu (%.2f %%), 99th percentile %.3f ms, maximum %.3f ms\n",
              kHandOverLimitMs, lateOnLine, onTheLine.size(),
              onTheLine.empty()
                  ? 0.0
                  : 100.0 * static_cast<double>(lateOnLine) / static_cast<double>(onTheLine.size()),
              Percentile(onTheLine, 0.99), onTheLine.empty() ? 0.0 : onTheLine.back());
  std::printf("  of those out of turn on the line: %zu whose token's way to the library was longer than the\n"
              "  lateness judged against the beat, %zu held off after the last look (write() began later\n"
              "  than the last look allowed), %zu within the window's allowance for the stamp's wake-up\n",
              classes.beat, classes.afterLook, classes.allowance);
  std::printf("  tokens missed while a frame was queued: %zu of %zu (%.2f %%)\n", missed,
              tokensWithFrameQueued,
              tokensWithFrameQueued == 0
                  ? 0.0
                  : 100.0 * static_cast<double>(missed) / static_cast<double>(tokensWithFrameQueued));
  const double periodMs = std::chrono::duration<double, std::milli>(SlaveBus().period).count();
  std::printf("  loss cost of the missed tokens: %.2f s (a token period each), %.2f ms per frame sent\n",
              static_cast<double>(missed) * periodMs / 1000.0,
              latencies.empty()
                  ? 0.0
                  : static_cast<double>(missed) * periodMs / static_cast<double>(latencies.size()));
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  gOrdinaryUser = bench::OrdinaryUserAsked(argc, argv);
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') {
      numbers.push_back(std::atoi(argv[i]));
    }
  }
  const int tokens = numbers.size() > 0 ? numbers[0] : 2000;
  const int idleSeconds = numbers.size() > 1 ? numbers[1] : 10;
  std::optional<bench::BusyLoops> load;
  if (gOrdinaryUser) {
    load.emplace(bench::BusyLoopsPerCore());
    std::printf("ordinary user: the port thread without CAP_SYS_NICE, %u busy loops beside it\n",
                load->Count());
  } else {
    std::printf("as started: real-time priority for the port thread where the system grants it\n");
  }
  // With a KVB_LOG.ini in the current directory the port threads trace, to see why a token was missed.
  kvb::EnsureLibraryTraceLog();
  int result = IdleCpu(idleSeconds);
  result |= Latency(tokens);
  return result;
}
