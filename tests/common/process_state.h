#pragma once
// What a test process holds beyond its tests' fixtures, back to program start.
namespace sk::test {

// Ends the run objects of the test before (window run-time, link, time switch, settings, files, window,
// tabs) and makes them fresh; the test main calls it before every test, so a test cannot see what
// another left behind.
void ResetProcessState();

} // namespace sk::test
