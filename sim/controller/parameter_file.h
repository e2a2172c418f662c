#pragma once
// The controller's parameter table from a parameter file, taken as the program takes the file: a file
// the program would refuse is refused here too, so a test never serves what the program could not load.
#include <string>
#include <variant>
#include <vector>

#include "sim/controller/sim_controller.h"

namespace sim {

// The parameters in file order, or why the file is refused. A ".par" file is read as it is: the
// simulator scrambles with the key byte 0, which leaves a file as it was.
std::variant<std::vector<SimParameter>, std::string> ReadParameterFile(const std::string &path);

} // namespace sim
