// Servicekit: binds the program to the bus library's exports and starts it.
#include "protocol/kvb_bus_api.h"
#include "shell/core/kvb_shell_api.h"
#include "shell/core/startup.h"

#ifdef SK_WITH_WINDOW
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/qt_user_interface.h"
#include "shell/core/command_line.h"
#include "shell/core/shell_bus_api.h"
#include "shell/gui/window_startup.h"

namespace {
// The window lives from the first need of its loop to the end of main.
std::unique_ptr<ui::QtUserInterface> gWindow;

WindowModeEntry WindowMode() {
  WindowModeEntry entry;
  entry.unavailable = []() -> std::string {
    const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
                         std::getenv("QT_QPA_PLATFORM") != nullptr;
    return display ? std::string()
                   : "Servicekit needs a display for its window (DISPLAY is not set); use a command-line "
                     "action (see --help).";
  };
  entry.makeLoop = [](int &argc, char **argv) -> sk::events::MessageLoop & {
    gWindow = std::make_unique<ui::QtUserInterface>(argc, argv);
    return gWindow->Loop();
  };
  entry.run = [](const CommandLine &commandLine) {
    WindowStartArgs args;
    args.parameterFile = commandLine.file;
    args.editor = commandLine.l_editor;
    args.serial = commandLine.l_serial;
    args.date = commandLine.l_date;
    args.shutdownLibrary = [] { ShellBus().startEventHandling(nullptr, 0); };
    return RunWindowMode(args);
  };
  return entry;
}
} // namespace
#endif

int main(int argc, char **argv) {
  SetBusApi(&KvbExportsApi());
  SetShellBusApi(&KvbShellApi());
#ifdef SK_WITH_WINDOW
  SetWindowModeEntry(WindowMode());
  const int code = ServicekitMain(argc, argv);
  gWindow.reset();
  return code;
#else
  return ServicekitMain(argc, argv);
#endif
}
