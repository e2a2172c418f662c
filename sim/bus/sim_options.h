#pragma once
// The command line of kvb-sim.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/bus/sim_bus_config.h"

namespace sim {

struct SimOptions {
  SimBusConfig bus;
  std::string portName = "COM99";
  bool writePortsIni = true; // else only print the port line
  std::string recordFile;
  std::string parameterFile;
  // Values the controller holds over those of the table, of any length (a parameter file cannot hold
  // one longer than a value may be); a number not in the table is added.
  std::vector<std::pair<uint16_t, std::string>> values;
  size_t answerLength = 0; // above 0: a stand-in controller whose replies carry that many data bytes
  std::optional<std::chrono::milliseconds> duration;
  std::optional<std::chrono::milliseconds> silenceAfter;
  std::optional<std::chrono::milliseconds> silenceFor; // none: silent to the end
  std::optional<std::chrono::milliseconds> dropAfter;
  bool help = false;
};

// Fills options from the arguments (without the program name); returns an error text, or an empty
// text when they are valid.
std::string ParseSimOptions(const std::vector<std::string> &args, SimOptions &options);

std::string SimUsage();

} // namespace sim
