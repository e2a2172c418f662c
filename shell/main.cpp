// Servicekit: binds the program to the bus library's exports and starts it. The window and the log
// conversion are modules loaded when they are asked for (program_modules.h).
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "protocol/kvb_bus_api.h"
#include "shell/core/command_line.h"
#include "shell/core/program_modules.h"
#include "shell/core/startup.h"

namespace {

// A module beside the program (the build tree), else in the installed program's module folder. Loaded
// once and kept to the end of the process; none, with the loader's reason, when it cannot be.
void *LoadModule(const char *file, std::string &reason) {
  char self[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string(".");
  folder = folder.substr(0, folder.rfind('/'));
  for (const std::string &place : {folder + "/" + file, folder + "/" SK_MODULE_DIR "/" + file}) {
    if (access(place.c_str(), F_OK) != 0) {
      continue;
    }
    if (void *module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      return module;
    }
    const char *error = dlerror();
    reason = error != nullptr ? error : place;
    return nullptr;
  }
  reason = std::string(file) + " is not installed beside " + folder + " nor in " + SK_MODULE_DIR;
  return nullptr;
}

template <typename Function> Function Symbol(void *module, const char *name) {
  return module != nullptr ? reinterpret_cast<Function>(dlsym(module, name)) : nullptr;
}

WindowEndFunction gWindowEnd = nullptr;

// The window module's entry, loaded on the first need of it.
struct LoadedWindow {
  WindowModeEntry entry;
  std::string reason; // why it could not be loaded
};

LoadedWindow &Window() {
  static LoadedWindow window = [] {
    LoadedWindow loaded;
    void *module = LoadModule(kWindowModuleFile, loaded.reason);
    if (const auto fill = Symbol<WindowEntryFunction>(module, kWindowEntrySymbol)) {
      fill(&loaded.entry);
      gWindowEnd = Symbol<WindowEndFunction>(module, kWindowEndSymbol);
    } else if (loaded.reason.empty()) {
      loaded.reason = std::string(kWindowModuleFile) + " has no window";
    }
    return loaded;
  }();
  return window;
}

// Start-up asks whether the window can be shown before it makes the loop: that loads the module, and a
// module that cannot be loaded is the reason it cannot.
WindowModeEntry WindowMode() {
  WindowModeEntry entry;
  entry.unavailable = []() -> std::string {
    const LoadedWindow &window = Window();
    if (!window.entry.makeLoop || !window.entry.run) {
      return "The window of Servicekit cannot be loaded: " + window.reason;
    }
    return window.entry.unavailable ? window.entry.unavailable() : std::string();
  };
  entry.makeLoop = [](int &argc, char **argv) -> sk::events::MessageLoop & {
    return Window().entry.makeLoop(argc, argv);
  };
  entry.run = [](const CommandLine &commandLine) { return Window().entry.run(commandLine); };
  return entry;
}

int32_t ConvertLogs(const CommandLine &commandLine) {
  std::string reason;
  void *module = LoadModule(kLogsModuleFile, reason);
  const auto convert = Symbol<LogsEntryFunction>(module, kLogsEntrySymbol);
  if (convert == nullptr) {
    std::fprintf(stderr, "The log conversion of Servicekit cannot be loaded: %s\n",
                 reason.empty() ? kLogsModuleFile : reason.c_str());
    return 1;
  }
  return convert(&commandLine);
}

} // namespace

int main(int argc, char **argv) {
  SetWindowModeEntry(WindowMode());
  SetLogConversionEntry(ConvertLogs);
  const int code = ServicekitMain(argc, argv, KvbExportsApi());
  if (gWindowEnd != nullptr) {
    gWindowEnd();
  }
  return code;
}
