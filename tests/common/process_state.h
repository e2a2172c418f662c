#pragma once
// What a test process holds beyond its tests' fixtures, back to program start.
namespace sk::test {

// Runs each reset of process-wide state that the test program holds; the test main calls it before
// every test, so a test cannot see what another left behind.
void ResetProcessState();

} // namespace sk::test
