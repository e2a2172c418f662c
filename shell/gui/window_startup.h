#pragma once
// Window mode from start to quit: the parameter file named on the command line, the panels, locks,
// timer and tabs, the message loop, and what is freed after it.
#include <functional>
#include <optional>
#include <string>

struct WindowStartArgs {
  std::optional<std::string> parameterFile; // read before any panel is shown
  std::optional<std::string> editor;        // header fields given on the command line
  std::optional<std::string> serial;
  std::optional<std::string> date;
  // Ends the bus library's event handling at quit (after Config.xml is written).
  std::function<void()> shutdownLibrary;
};

// Runs the window until the user quits, on the thread that made the window (a ui::QtUserInterface
// must exist). Returns the exit code: 0 after the quit, 2 when a panel or lock cannot be made, 30 when
// the parameter file cannot be read.
[[nodiscard]] int RunWindowMode(const WindowStartArgs &args);
