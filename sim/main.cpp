// kvb-sim: the simulated bus on a pseudo-terminal, for tests and demonstrations.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <variant>

#include "sim/bus/pattern_responder.h"
#include "sim/bus/port_offer.h"
#include "sim/bus/sim_bus.h"
#include "sim/bus/sim_options.h"
#include "sim/controller/parameter_file.h"
#include "sim/controller/sim_controller.h"
#include "sim/controller/sim_timeswitch.h"
#include "sim/controller/sim_timeswitch_responder.h"

namespace {

// The ports file that OfferPort offers the port in and WithdrawPort takes it out of again; a bare
// name, so it lies in the working directory.
constexpr const char *kPortsIni = "KVB_PORTS.ini";

using SteadyClock = std::chrono::steady_clock;

// Waits for a signal of the set until the deadline; the signal, or 0 at the deadline.
int WaitForSignal(const sigset_t &signals, std::optional<SteadyClock::time_point> deadline) {
  // Loops because sigtimedwait can also return -1 with an errno other than EAGAIN, such as EINTR;
  // only a signal of the set or the timeout ends the wait.
  while (true) {
    timespec timeout{};
    timespec *timeoutPtr = nullptr;
    // Without a deadline the timeout pointer stays null and sigtimedwait waits until a signal
    // comes. A deadline already passed is clamped to zero, so the call only polls: a pending
    // signal, or 0 at once.
    if (deadline) {
      const auto left = std::max(*deadline - SteadyClock::now(), SteadyClock::duration::zero());
      const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      // Splits the nanoseconds for timespec: 1,500,000,000 ns gives 1 s and 500,000,000 ns.
      timeout.tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
      timeoutPtr = &timeout;
    }
    const int signal = sigtimedwait(&signals, nullptr, timeoutPtr);
    if (signal > 0) {
      return signal;
    }
    // EAGAIN means the timeout ran out with no signal of the set pending.
    if (errno == EAGAIN) {
      return 0;
    }
  }
}

// The door controller with its time switch and clock in front of it.
class ControllerWithTimeSwitch final : public sim::Responder {
public:
  explicit ControllerWithTimeSwitch(std::vector<sim::SimParameter> table) : mController(std::move(table)) {}
  std::optional<sim::SimFrame> Answer(const sim::SimFrame &request) override {
    // Every request goes through the time-switch responder, which passes on to mController what it
    // does not answer itself.
    return mResponder.Answer(request);
  }

private:
  sim::SimController mController;
  sim::SimTimeSwitch mTimeSwitch;
  // Declared after the controller and the time switch, so both exist before the responder binds
  // its references to them, and it is destroyed before either.
  sim::TimeSwitchResponder mResponder{mController, mTimeSwitch};
};

// Lays the command-line values over the table: a number already held gets its value replaced, an
// unknown number is appended. A number given twice ends with its later value.
void SetValues(std::vector<sim::SimParameter> &table,
               const std::vector<std::pair<uint16_t, std::string>> &values) {
  for (const auto &[number, value] : values) {
    const auto held = std::find_if(table.begin(), table.end(), [number = number](const sim::SimParameter &p) {
      return p.number == number;
    });
    // Only the first entry with that number is changed.
    if (held != table.end()) {
      held->value = value;
    } else {
      table.push_back(sim::SimParameter{number, value});
    }
  }
}

// Returns the controller the bus talks to, or nullptr with error set. A positive answerLength
// picks the pattern responder and skips the parameter table and the time switch altogether;
// otherwise the built-in or file table, with the command-line values laid over it, feeds the
// controller behind the time switch.
std::shared_ptr<sim::Responder> MakeController(const sim::SimOptions &options, std::string &error) {
  if (options.answerLength > 0) {
    return std::make_shared<sim::PatternResponder>(options.answerLength);
  }
  std::vector<sim::SimParameter> table;
  if (options.parameterFile.empty()) {
    table = sim::BuiltInParameters();
  } else {
    auto loaded = sim::ReadParameterFile(options.parameterFile);
    // ReadParameterFile yields either a problem text or the table; the text ends start-up through
    // the caller's check for nullptr.
    if (const auto *problem = std::get_if<std::string>(&loaded)) {
      error = "cannot read the parameter file " + options.parameterFile + ": " + *problem;
      return nullptr;
    }
    table = std::move(std::get<std::vector<sim::SimParameter>>(loaded));
  }
  SetValues(table, options.values);
  return std::make_shared<ControllerWithTimeSwitch>(std::move(table));
}

} // namespace

int main(int argc, char **argv) {
  sim::SimOptions options;
  const std::string error = sim::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), options);
  // Help is checked before the parse error, so a help request prints the usage and exits with 0
  // even next to bad options.
  if (options.help) {
    std::cout << sim::SimUsage();
    return 0;
  }
  // Option and controller errors exit with 2; a failed pseudo-terminal or record file gives 1.
  if (!error.empty()) {
    std::cerr << "kvb-sim: " << error << "\n" << sim::SimUsage();
    return 2;
  }
  std::string controllerError;
  const auto responder = MakeController(options, controllerError);
  if (!responder) {
    std::cerr << "kvb-sim: " << controllerError << "\n";
    return 2;
  }

  // Signals are taken by sigtimedwait below; the bus thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto config = options.bus;
  // Recording is on only when a record file is named; the record is written after the bus has
  // stopped.
  config.record = !options.recordFile.empty();
  sim::SimBus bus(config, responder);
  if (const int code = bus.Start(); code != 0) {
    std::cerr << "kvb-sim: cannot open a pseudo-terminal: " << std::strerror(code) << "\n";
    return 1;
  }
  const std::string path = bus.SlavePath();
  if (options.writePortsIni) {
    // A failed offer is reported but does not end the run: the port still works and its path is
    // still printed.
    if (const auto problem = sim::OfferPort(kPortsIni, options.portName, path); !problem.empty()) {
      std::cerr << "kvb-sim: " << problem << "\n";
    }
  }
  // Printed once the port is offered: a script that reads this line can connect at once.
  std::cout << options.portName << "=" << path << std::endl;

  // Every scheduled time is an offset from the bus's start time, the same base the record is later
  // written against.
  const auto start = bus.StartTime();
  std::optional<SteadyClock::time_point> end;
  if (options.duration) {
    end = start + *options.duration;
  }
  std::optional<SteadyClock::time_point> silenceAt, speakAt, dropAt;
  // speakAt exists only with a silence duration; without one the bus stays silent to the end.
  // Silence after 10 s for 5 s: silent from start + 10 s, answering again from start + 15 s.
  if (options.silenceAfter) {
    silenceAt = start + *options.silenceAfter;
    if (options.silenceFor) {
      speakAt = *silenceAt + *options.silenceFor;
    }
  }
  if (options.dropAfter) {
    dropAt = start + *options.dropAfter;
  }
  while (true) {
    // The wait ends at the earliest pending time; with none pending and no duration it ends only
    // on a signal.
    std::optional<SteadyClock::time_point> next = end;
    for (const auto &at : {silenceAt, speakAt, dropAt}) {
      if (at && (!next || *at < *next)) {
        next = at;
      }
    }
    const int signal = WaitForSignal(signals, next);
    if (signal == SIGUSR1 || signal == SIGUSR2) {
      // A controller that turns busy while a test runs, and back.
      sim::FaultPlan plan;
      // SIGUSR1 makes the controller busy for every request; SIGUSR2 injects a plan with busy 0.
      plan.busy = signal == SIGUSR1 ? sim::kAlways : 0;
      bus.InjectFaults(plan);
      continue;
    }
    // Any other signal of the set, SIGINT or SIGTERM, ends the run; 0 means a deadline came.
    if (signal != 0) {
      break;
    }
    const auto now = SteadyClock::now();
    // Each event fires once and is reset, so it drops out of the next wait; events due together
    // all fire in this pass, silence before speech.
    if (silenceAt && now >= *silenceAt) {
      bus.SetSilence(true);
      silenceAt.reset();
    }
    if (speakAt && now >= *speakAt) {
      bus.SetSilence(false);
      speakAt.reset();
    }
    if (dropAt && now >= *dropAt) {
      bus.DropLine();
      dropAt.reset();
    }
    // The duration is checked last, so events due at the same moment still fire before the run
    // ends.
    if (end && now >= *end) {
      break;
    }
  }

  bus.Stop();
  int result = 0;
  if (!options.recordFile.empty()) {
    std::ofstream out(options.recordFile, std::ios::trunc);
    bus.Recorder().Write(out, start);
    // A write failure shows only at the flush; it sets exit code 1, but the port is still
    // withdrawn.
    if (!out.flush()) {
      std::cerr << "kvb-sim: cannot write " << options.recordFile << "\n";
      result = 1;
    }
  }
  if (options.writePortsIni) {
    // Withdraws the same name and path that were offered.
    if (const auto problem = sim::WithdrawPort(kPortsIni, options.portName, path); !problem.empty()) {
      std::cerr << "kvb-sim: " << problem << "\n";
    }
  }
  return result;
}
