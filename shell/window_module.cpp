// The window module of Servicekit: the window with Qt, loaded by the program only when the window opens.
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/user_interface_run.h"
#include "protocol/bus_api.h"
#include "shell/core/command_line.h"
#include "shell/core/program_modules.h"
#include "shell/gui/window_startup.h"
#include "timeswitch/gui/ts_tab_state.h"

namespace {
// The window lives from the first need of its loop to the program's call of the module's end.
std::unique_ptr<ui::QtUserInterface> gWindow;
} // namespace

extern "C" __attribute__((visibility("default"))) void ServicekitWindowModeEntry(WindowModeEntry *entry) {
  entry->unavailable = []() -> std::string {
    const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
                         std::getenv("QT_QPA_PLATFORM") != nullptr;
    return display ? std::string()
                   : "Servicekit needs a display for its window (DISPLAY is not set); use a command-line "
                     "action (see --help).";
  };
  entry->makeLoop = [](int &argc, char **argv) -> sk::events::MessageLoop & {
    gWindow = std::make_unique<ui::QtUserInterface>(argc, argv);
    return gWindow->Loop();
  };
  entry->run = [](const CommandLine &commandLine) {
    WindowStartArgs args;
    args.parameterFile = commandLine.file;
    args.editor = commandLine.l_editor;
    args.serial = commandLine.l_serial;
    args.date = commandLine.l_date;
    args.shutdownLibrary = [] { Bus().startEventHandling(nullptr, 0); };
    // As long as the window runs: the run-time's panels and timers end last, after the tabs that reach them.
    const ui::UserInterfaceRun userInterface;
    const TsTabState timeSwitchTab;
    return RunWindowMode(args);
  };
}

extern "C" __attribute__((visibility("default"))) void ServicekitWindowEnd() {
  gWindow.reset();
}
