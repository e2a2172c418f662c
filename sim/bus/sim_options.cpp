/*
 * Turns kvb-sim's argument list into a SimOptions value, and holds the usage text that describes
 * the same options. ParseSimOptions walks the arguments once. Bare flags are tried first. Every
 * other option takes the following argument as its value, checks it with a small parser for
 * integers (decimal or 0x hex), milliseconds or fault counts, and stores it in the bus config, its
 * fault plan or the options themselves. The first bad argument ends the walk with an error text.
 * The baud rate is checked only after the walk, against the variant chosen.
 */
#include "sim/bus/sim_options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace sim {
namespace {

using std::chrono::milliseconds;

// Reads a whole decimal number, or a hexadecimal one behind 0x or 0X, and accepts it only inside
// min..max: "0x1F" gives 31. The text "0x" alone is read as decimal and fails on the x. A leading
// +, trailing characters or an overflow of long give no value.
std::optional<long> ParseInteger(const std::string &text, long min, long max) {
  long value = 0;
  int base = 10;
  std::string_view digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars must take every character: "12ms" stops at the m and is refused.
  if (error != std::errc() || end != digits.data() + digits.size() || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

// Reads a decimal fraction of milliseconds up to max and returns microseconds rounded to the
// nearest: "2.5" gives 2500 µs, "0.0004" gives 0.
std::optional<std::chrono::microseconds> ParseMillis(const std::string &text, double max) {
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // For an empty text strtod leaves end at the start, which equals the text's end, so empty is
  // tested on its own; isfinite refuses the "inf" and "nan" that strtod accepts.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 ||
      value > max) {
    return std::nullopt;
  }
  return std::chrono::microseconds(std::llround(value * 1000));
}

// "all" becomes kAlways, which TakeFault never counts down; otherwise 0 to 1000000 occasions.
std::optional<int> ParseCount(const std::string &text) {
  if (text == "all") {
    return kAlways;
  }
  const auto value = ParseInteger(text, 0, 1'000'000);
  return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

} // namespace

std::string ParseSimOptions(const std::vector<std::string> &args, SimOptions &options) {
  auto &bus = options.bus;
  // The fault counts that also take "all", each mapped to the FaultPlan member it fills.
  const std::map<std::string, int FaultPlan::*> counts = {
      {"--trailing-byte", &FaultPlan::trailingByteAfterToken},
      {"--bad-checksum-token", &FaultPlan::badChecksumToken},
      {"--bad-checksum-answer", &FaultPlan::badChecksumAnswer},
      {"--busy", &FaultPlan::busy},
      {"--no-answer", &FaultPlan::noAnswer},
      {"--late-answer", &FaultPlan::lateAnswer},
      {"--wrong-address", &FaultPlan::wrongAddress},
      {"--wrong-number", &FaultPlan::wrongNumber},
      {"--repeat-number", &FaultPlan::repeatNumber},
      {"--cut-answer", &FaultPlan::cutAnswer},
  };
  const std::map<std::string, std::optional<milliseconds> SimOptions::*> times = {
      {"--silence-after", &SimOptions::silenceAfter},
      {"--silence-for", &SimOptions::silenceFor},
      {"--drop-after", &SimOptions::dropAfter},
  };
  const std::map<std::string, std::function<void()>> flags = {
      {"--help", [&] { options.help = true; }},
      {"-h", [&] { options.help = true; }},
      {"--print-only", [&] { options.writePortsIni = false; }},
      {"--escaped", [&] { bus.escaped = true; }},
      {"--no-token", [&] { bus.tokens = false; }},
      {"--no-position", [&] { bus.positions = false; }},
      {"--whole-frames", [&] { bus.wholeFrames = true; }},
  };
  // Held apart until after the loop, because --bus may come after --baud and the allowed speeds
  // depend on the variant.
  std::optional<int> baud;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &option = args[i];
    // Consumes the next argument by advancing i, so the loop skips it; at the last argument it
    // returns nothing and leaves i alone.
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        return std::nullopt;
      }
      return args[++i];
    };
    const auto bad = [&](const std::string &what) { return "invalid value for " + option + ": " + what; };
    if (const auto flag = flags.find(option); flag != flags.end()) {
      flag->second();
      continue;
    }
    const auto text = value();
    if (!text) {
      // An option spelled with -- that comes last lacks its value; any other last argument is no
      // option at all. A non-flag without -- that has a following argument eats it and is then
      // reported as an unknown option.
      return option.rfind("--", 0) == 0 ? "missing value for " + option : "unknown argument: " + option;
    }
    if (option == "--bus") {
      static const std::map<std::string, BusVariant> variants = {{"slave", BusVariant::Slave},
                                                                 {"desa", BusVariant::DesA},
                                                                 {"desb", BusVariant::DesB},
                                                                 {"silent", BusVariant::Silent}};
      const auto found = variants.find(*text);
      if (found == variants.end()) {
        return bad(*text);
      }
      bus.variant = found->second;
    } else if (option == "--baud") {
      const auto parsed = ParseInteger(*text, 0, 1'000'000);
      // Only the two speeds pass; 4800 parses but is refused here.
      if (!parsed || (*parsed != 9600 && *parsed != 19200)) {
        return bad(*text);
      }
      baud = static_cast<int>(*parsed);
    } else if (option == "--token-period") {
      const auto period = ParseMillis(*text, 60'000);
      // At least 1 ms (1000 µs): "0.5" is refused.
      if (!period || period->count() < 1000) {
        return bad(*text);
      }
      bus.period = *period;
    } else if (option == "--address") {
      const auto address = ParseInteger(*text, 0, 255);
      if (!address) {
        return bad(*text);
      }
      bus.controllerAddress = static_cast<uint8_t>(*address);
    } else if (option == "--usb-latency") {
      const auto latency = ParseMillis(*text, 255);
      if (!latency) {
        return bad(*text);
      }
      bus.usbLatency = *latency;
    } else if (option == "--answer-delay" || option == "--late-by") {
      const auto delay = ParseMillis(*text, 60'000);
      if (!delay) {
        return bad(*text);
      }
      (option == "--answer-delay" ? bus.answerDelay : bus.faults.lateAnswerDelay) = *delay;
    } else if (option == "--no-answer-every" || option == "--answer-lost-every" ||
               option == "--silent-after-requests" || option == "--busy-after-requests" ||
               option == "--drop-after-requests") {
      // These five take plain counts only, not "all"; 0 turns the fault off.
      const auto count = ParseInteger(*text, 0, 1'000'000);
      if (!count) {
        return bad(*text);
      }
      // The last branch is reached only by --drop-after-requests, since the enclosing test admits
      // just these five names.
      int FaultPlan::*fault = option == "--no-answer-every"         ? &FaultPlan::noAnswerEvery
                              : option == "--answer-lost-every"     ? &FaultPlan::answerLostEvery
                              : option == "--silent-after-requests" ? &FaultPlan::silentAfterRequests
                              : option == "--busy-after-requests"   ? &FaultPlan::busyAfterRequests
                                                                    : &FaultPlan::dropAfterRequests;
      bus.faults.*fault = static_cast<int>(*count);
    } else if (option == "--faults-for") {
      std::vector<uint8_t> bytes;
      // Two hex digits at a time: "7210" gives 0x72 then 0x10. An odd length leaves one digit that
      // parses but fails the length test; a pair like "zz" fails to parse.
      for (size_t at = 0; at < text->size(); at += 2) {
        const auto byte = ParseInteger("0x" + text->substr(at, 2), 0, 0xFF);
        if (!byte || at + 2 > text->size()) {
          return bad(*text);
        }
        bytes.push_back(static_cast<uint8_t>(*byte));
      }
      // An empty text yields no bytes and is refused, not taken as no filter.
      if (bytes.empty()) {
        return bad(*text);
      }
      bus.faults.requestsOnly = std::move(bytes);
    } else if (option == "--answer-length") {
      const auto length = ParseInteger(*text, 0, 247);
      if (!length) {
        return bad(*text);
      }
      options.answerLength = static_cast<size_t>(*length);
    } else if (option == "--port") {
      // The name goes into a NAME=PATH line and KVB_PORTS.ini, where =, brackets and line ends
      // carry meaning, so these are refused.
      if (text->empty() || text->find_first_of("=[]\n\r") != std::string::npos) {
        return bad(*text);
      }
      options.portName = *text;
    } else if (option == "--record") {
      options.recordFile = *text;
    } else if (option == "--params") {
      options.parameterFile = *text;
    } else if (option == "--value") {
      // The text before the first = is read as hex and everything after it is the value, which may
      // be empty or hold more = signs: "1a=x=y" gives 0x1A with "x=y".
      const auto equals = text->find('=');
      const auto number = ParseInteger("0x" + text->substr(0, equals), 0, 0xFFFF);
      // Without an = the whole text was parsed as the number; with = first the number text is just
      // "0x". Both are refused.
      if (equals == std::string::npos || equals == 0 || !number) {
        return bad(*text);
      }
      options.values.emplace_back(static_cast<uint16_t>(*number), text->substr(equals + 1));
    } else if (option == "--duration") {
      // The value is in seconds, but ParseMillis reads milliseconds, hence the factor 1000: "2.5"
      // gives 2500 µs, times 1000 is 2.5 s, kept as 2500 ms.
      const auto duration = ParseMillis(*text, 1e9);
      if (!duration) {
        return bad(*text);
      }
      options.duration = std::chrono::duration_cast<milliseconds>(*duration * 1000);
    } else if (const auto count = counts.find(option); count != counts.end()) {
      const auto parsed = ParseCount(*text);
      if (!parsed) {
        return bad(*text);
      }
      bus.faults.*(count->second) = *parsed;
    } else if (const auto time = times.find(option); time != times.end()) {
      const auto parsed = ParseMillis(*text, 1e9);
      if (!parsed) {
        return bad(*text);
      }
      // duration_cast truncates: "2.7" gives 2700 µs, kept as 2 ms.
      options.*(time->second) = std::chrono::duration_cast<milliseconds>(*parsed);
    } else {
      return "unknown option: " + option;
    }
  }
  const bool des = bus.variant == BusVariant::DesA || bus.variant == BusVariant::DesB;
  // A slave bus or a silent line runs at 19200 only: 9600 there is refused, 19200 given explicitly
  // passes.
  if (baud && !des && *baud != 19200) {
    return "--baud: a slave bus and a silent line run at 19200";
  }
  // Without --baud every variant runs at 19200.
  bus.baud = baud.value_or(19200);
  return {};
}

// Its option names, defaults and limits follow ParseSimOptions, so a change to one needs the same
// change in the other.
std::string SimUsage() {
  return R"(Usage: kvb-sim [options]
Plays the other stations of a bus on a pseudo-terminal and offers its slave end as a port.

Bus:
  --bus slave|desa|desb|silent  bus variant (default slave: a master hands the bus over)
  --baud 9600|19200             speed of a DESA or DESB bus (default 19200)
  --token-period MS             hand-over token every MS (default 20; a DES bus polls positions
                                at the same period)
  --no-token                    DES bus without hand-over token
  --no-position                 DES bus whose requests get no position telegram
  --escaped                     tokens and answers in escaped framing
  --whole-frames                each frame in one write instead of byte by byte (the line is still
                                held for the frame's time)
  --usb-latency MS              the PC's side as a USB adapter with a latency timer: bytes reach the
                                port in bursts, at most MS late (an FTDI chip's default is 16)
Controller:
  --address N                   the controller's bus address (default 1)
  --answer-delay MS             pause after a request before the answer (default 2)
  --params FILE                 the controller's parameters from a parameter file (.xml or .par)
                                (default: a built-in set)
  --value NCODE=TEXT            parameter NCODE (hexadecimal) holds TEXT, of any length; added
                                when it is not in the set (may be given more than once)
  --answer-length N             a stand-in controller instead: every request gets a reply of N
                                data bytes
Port:
  --port NAME                   port name (default COM99)
  --print-only                  print NAME=PATH but leave KVB_PORTS.ini alone
Run:
  --duration SECONDS            stop after that long (default: at SIGINT or SIGTERM)
  --record FILE                 write every frame with its time stamp to FILE at the end; a frame
                                of the PC begun over an answer is marked (over an answer)
Faults (N: how many times, or "all"):
  --trailing-byte N             a start byte right behind the token
  --bad-checksum-token N        tokens with a wrong checksum
  --bad-checksum-answer N       answers with a wrong checksum
  --busy N                      answer busy (status 0xFD) instead
  --no-answer N                 requests lost without answer
  --late-answer N               answers after --late-by MS (default 60)
  --wrong-address N             answers with another station's address
  --wrong-number N              parameter replies (to a read) carrying the next parameter number
  --repeat-number N             replies to a read carrying the number of the read before it (a
                                controller that repeats one parameter)
  --cut-answer N                replies holding a byte 06 pause 8 ms before it (the library reads
                                that byte as an acknowledge)
  --no-answer-every N           every N-th request gets no answer
  --answer-lost-every N         every N-th request is taken by the controller, but its answer is lost
  --silent-after-requests N     the line falls silent for good after the N-th request
  --busy-after-requests N       the controller answers busy for good after the N-th request
  --drop-after-requests N       the line is dropped (closed) after the N-th request
  --faults-for HEX              the request faults above hit only requests whose command and
                                data begin with the bytes HEX (7210: command 72 with data 10),
                                and count only those
  --silence-after MS            the line falls silent after MS ...
  --silence-for MS              ... for MS (default: to the end)
  --drop-after MS               the line is dropped (closed) after MS
Signals:
  SIGUSR1                       from then on the controller answers every request busy
  SIGUSR2                       it answers again (the faults above no longer apply)
)";
}

} // namespace sim
