#pragma once
// Start-up of Servicekit: settings, command line, the link to the bus library and the run in
// command-line mode. Window mode is started by the window module.
#include <cstdint>
#include <functional>
#include <string>

// The run's message number registered for "ALLEVENTS" (ProgramRun::Message); 0 until registered.
uint32_t MessageNumber();

struct BusApi;
struct CommandLine;
namespace sk::events {
class MessageLoop;
}

// Window mode, in a build that has the window: makeLoop makes the window's message loop (the bus
// library reports to it from start-up on); run shows the window until the user quits and returns the
// exit code. Without an entry, window mode is refused with a message.
struct WindowModeEntry {
  // Empty when the window can be shown; otherwise why not (no display).
  std::function<std::string()> unavailable;
  std::function<sk::events::MessageLoop &(int &argc, char **argv)> makeLoop;
  std::function<int(const CommandLine &commandLine)> run;
};
void SetWindowModeEntry(WindowModeEntry entry);

// "--convert-logs" (Linux addition): run by the module that holds the log conversion, which the program
// loads only for it. Without an entry the job is refused with a message.
using LogConversionEntry = std::function<int32_t(const CommandLine &commandLine)>;
void SetLogConversionEntry(LogConversionEntry entry);

// The program's entry: the link it makes for its run speaks to the bus library through bus, which lasts
// to the process's end. Returns the process exit code.
int ServicekitMain(int argc, char **argv, const BusApi &bus);
