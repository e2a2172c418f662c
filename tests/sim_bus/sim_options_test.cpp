// The command line of kvb-sim.
#include <gtest/gtest.h>

#include "sim/bus/sim_options.h"

namespace sim::test {
namespace {

using namespace std::chrono_literals;

// With no arguments the parse returns an empty error string and every setting keeps its default;
// duration converts to false, so no run length is set.
TEST(SimOptions, DefaultsPlayASlaveBusWithTokensEvery20ms) {
  SimOptions options;
  ASSERT_EQ(ParseSimOptions({}, options), "");
  EXPECT_EQ(options.bus.variant, BusVariant::Slave);
  EXPECT_EQ(options.bus.baud, 19200);
  EXPECT_EQ(options.bus.period, 20ms);
  EXPECT_EQ(options.bus.controllerAddress, 1);
  EXPECT_EQ(options.portName, "COM99");
  EXPECT_TRUE(options.writePortsIni);
  EXPECT_FALSE(options.duration);
}

// Every option is passed once, each with a value that differs from its default, so a setting that
// an option fails to reach shows up as a default in the checks below.
TEST(SimOptions, EveryOptionReachesItsSetting) {
  SimOptions options;
  ASSERT_EQ(ParseSimOptions({"--bus",
                             "desb",
                             "--baud",
                             "9600",
                             "--token-period",
                             "12.5",
                             "--no-token",
                             "--no-position",
                             "--escaped",
                             "--whole-frames",
                             "--usb-latency",
                             "16",
                             "--address",
                             "0x05",
                             "--answer-delay",
                             "4",
                             "--answer-length",
                             "20",
                             "--port",
                             "COM7",
                             "--print-only",
                             "--record",
                             "r.txt",
                             "--duration",
                             "1.5",
                             "--busy",
                             "3",
                             "--no-answer",
                             "all",
                             "--late-answer",
                             "1",
                             "--late-by",
                             "70",
                             "--wrong-address",
                             "2",
                             "--wrong-number",
                             "1",
                             "--repeat-number",
                             "all",
                             "--trailing-byte",
                             "4",
                             "--bad-checksum-token",
                             "5",
                             "--bad-checksum-answer",
                             "6",
                             "--silence-after",
                             "100",
                             "--silence-for",
                             "200",
                             "--drop-after",
                             "300",
                             "--cut-answer",
                             "7",
                             "--no-answer-every",
                             "100",
                             "--answer-lost-every",
                             "50",
                             "--silent-after-requests",
                             "40",
                             "--busy-after-requests",
                             "50",
                             "--drop-after-requests",
                             "60",
                             "--faults-for",
                             "72a0",
                             "--value",
                             "0983=123456789012",
                             "--value",
                             "a001="},
                            options),
            "");
  const auto &bus = options.bus;
  EXPECT_EQ(bus.variant, BusVariant::DesB);
  EXPECT_EQ(bus.baud, 9600);
  // "--token-period 12.5" is read as milliseconds with a fraction: 12.5 ms becomes 12500 µs, which
  // a whole-millisecond period could not hold.
  EXPECT_EQ(bus.period, 12500us);
  EXPECT_FALSE(bus.tokens);
  EXPECT_FALSE(bus.positions);
  EXPECT_TRUE(bus.escaped);
  EXPECT_TRUE(bus.wholeFrames);
  EXPECT_EQ(bus.usbLatency, 16ms);
  // The address is accepted with a 0x prefix: "0x05" gives 5.
  EXPECT_EQ(bus.controllerAddress, 5);
  EXPECT_EQ(bus.answerDelay, 4ms);
  EXPECT_EQ(options.answerLength, 20u);
  EXPECT_EQ(options.portName, "COM7");
  // writePortsIni defaults to true, and one of the options above turns it off.
  EXPECT_FALSE(options.writePortsIni);
  EXPECT_EQ(options.recordFile, "r.txt");
  // "--duration 1.5" is read as seconds: 1.5 s becomes 1500 ms.
  EXPECT_EQ(options.duration, 1500ms);
  EXPECT_EQ(bus.faults.busy, 3);
  // The word "all" in place of a count becomes kAlways, here for --no-answer and below for
  // --repeat-number.
  EXPECT_EQ(bus.faults.noAnswer, kAlways);
  EXPECT_EQ(bus.faults.lateAnswer, 1);
  // The delay "--late-by 70" (milliseconds) is kept apart from the count "--late-answer 1".
  EXPECT_EQ(bus.faults.lateAnswerDelay, 70ms);
  EXPECT_EQ(bus.faults.wrongAddress, 2);
  EXPECT_EQ(bus.faults.wrongNumber, 1);
  EXPECT_EQ(bus.faults.repeatNumber, kAlways);
  EXPECT_EQ(bus.faults.trailingByteAfterToken, 4);
  EXPECT_EQ(bus.faults.badChecksumToken, 5);
  EXPECT_EQ(bus.faults.badChecksumAnswer, 6);
  // These three time spans stay in the options themselves, not in bus.faults like the other fault
  // settings.
  EXPECT_EQ(options.silenceAfter, 100ms);
  EXPECT_EQ(options.silenceFor, 200ms);
  EXPECT_EQ(options.dropAfter, 300ms);
  EXPECT_EQ(bus.faults.cutAnswer, 7);
  EXPECT_EQ(bus.faults.noAnswerEvery, 100);
  EXPECT_EQ(bus.faults.answerLostEvery, 50);
  EXPECT_EQ(bus.faults.silentAfterRequests, 40);
  EXPECT_EQ(bus.faults.busyAfterRequests, 50);
  EXPECT_EQ(bus.faults.dropAfterRequests, 60);
  // "72a0" is split into two-digit hex bytes in their order, giving 0x72 then 0xA0; an odd count
  // of digits such as "721" is refused below.
  EXPECT_EQ(bus.faults.requestsOnly, (std::vector<uint8_t>{0x72, 0xA0}));
  // Each --value adds one pair in the order given, with a hex number before '=' and text after it;
  // "a001=" keeps its empty text.
  EXPECT_EQ(options.values,
            (std::vector<std::pair<uint16_t, std::string>>{{0x0983, "123456789012"}, {0xA001, ""}}));
}

// Each case must fail, and its error must name the first argument. "--baud 9600" fails on the
// default slave bus but is accepted with "--bus desb" above, so the allowed speeds depend on the
// variant. With "--baud 4800 --bus desa" the error still names --baud even though --bus comes
// later. The values 256 and 248 fail their ranges, "--busy" with no value fails, and so does a
// bare word such as "stray".
TEST(SimOptions, BadArgumentsAreRefusedWithTheirName) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bus", "ring"},
      {"--baud", "9600"},
      {"--baud", "4800", "--bus", "desa"},
      {"--token-period", "0.5"},
      {"--token-period", "x"},
      {"--address", "256"},
      {"--answer-length", "248"},
      {"--busy", "-1"},
      {"--busy", "many"},
      {"--port", "COM1=x"},
      {"--duration", "-2"},
      {"--value", "0983"},
      {"--value", "=1"},
      {"--value", "x983=1"},
      {"--value", "10000=1"},
      {"--faults-for", "721"},
      {"--faults-for", "72x0"},
      {"--faults-for", ""},
      {"--frobnicate"},
      {"--busy"},
      {"stray"},
  };
  for (const auto &args : cases) {
    SimOptions options;
    const std::string error = ParseSimOptions(args, options);
    // Only the naming of the argument is checked, and the full message is printed when that check
    // fails.
    EXPECT_NE(error.find(args.front()), std::string::npos) << args.front() << ": " << error;
  }
}

} // namespace
} // namespace sim::test
