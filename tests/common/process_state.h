#pragma once
// What a test process holds beyond its tests' fixtures, back to program start.
#include <string>
#include <vector>

namespace sk::test {

// Runs each reset of process-wide state that the test program holds; the test main calls it before
// every test, so a test cannot see what another left behind.
void ResetProcessState();

// The names of the resets that ResetProcessState runs, whether or not this program holds them.
std::vector<std::string> ProcessStateResetNames();

} // namespace sk::test
