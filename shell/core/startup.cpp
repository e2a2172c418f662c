#include "shell/core/startup.h"

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kvb_vov2.h"
#include "platform/events/queue_message_loop.h"
#include "platform/ports/port_details.h"
#include "platform/ports/tty_path.h"
#include "platform/xml/xml_document.h"
#include "protocol/bus_api.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/file_scrambling.h"
#include "protocol/run_files.h"
#include "protocol/run_settings.h"
#include "protocol/settings_file.h"
#include "shell/core/batch_job.h"
#include "shell/core/batch_output.h"
#include "shell/core/command_line.h"
#include "shell/core/exit_codes.h"
#include "shell/core/program_run.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "timeswitch/core/ts_data.h"
#include "timeswitch/core/ts_transfer.h"

namespace {
WindowModeEntry gWindowMode;
LogConversionEntry gLogConversion;
} // namespace

void SetWindowModeEntry(WindowModeEntry entry) {
  gWindowMode = std::move(entry);
}

void SetLogConversionEntry(LogConversionEntry entry) {
  gLogConversion = std::move(entry);
}

uint32_t MessageNumber() {
  return Program().Message.load();
}

namespace {

void PrintToStdout(const std::string &text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Settings of Config.xml; without the file the built-in key selector applies.
void ReadSettings() {
  if (ReadConfig() != 0) {
    SetEncryptionKey(kBuiltInKeySelector);
  }
  if (Settings().slParaTimeoutG <= 0) {
    Settings().slParaTimeoutG = 2500;
  }
}

// "--list-ports": every port as the library lists it, with its adapter.
int ListPorts() {
  const sk::ports::PortDetailsScan scan = sk::ports::ScanPortDetails();
  for (const auto &warning : scan.warnings) {
    std::fprintf(stderr, "%s\n", warning.c_str());
  }
  if (scan.failure) {
    std::fprintf(stderr, "The ports cannot be listed: %s\n", scan.failure->c_str());
    return EXIT_PORT_OPEN_FAILED;
  }
  PrintToStdout(sk::ports::PortTableText(scan.ports));
  return EXIT_OK;
}

// A device path given for the window becomes a port of the library's list, which the window's port ring
// then shows and chooses; one that cannot be a port is told, and nothing is chosen.
void LookUpWindowPort(const CommandLine &commandLine) {
  if (!commandLine.comportPath) {
    return;
  }
  const std::string &path = *commandLine.comportPath;
  if (Bus().getInterfaceIdByName(path.c_str()) < 0) {
    const auto refusal = sk::ports::TtyPathRefusal(path);
    std::fprintf(stderr, "%s: %s\n", path.c_str(), refusal ? refusal->c_str() : "not a port");
  }
}

int RunCommandLineMode(const CommandLine &commandLine, sk::events::QueueMessageLoop &loop) {
  std::thread job(batchrun, commandLine);
  loop.Run();
  job.join();
  // The job's normal end closed the port; after any other end it is closed here, before the loop that
  // the library posts to goes away.
  if (const int32_t port = BatchPortId(); port >= 0) {
    Bus().disconnect(port);
    Main().subscribed = 0;
  }
  return Program().batchreturn.load();
}

} // namespace

int ServicekitMain(int argc, char **argv, const BusApi &bus) {
  ProgramRun program;
  // The main module's flags: the settings and the command line set them, and they last to the run's end.
  MainState mainState;
  // The run's settings and file names: Config.xml is read into them, and they end with the run.
  RunSettings settings;
  RunFiles files;
  // The window's handles and flags: the window module's run fills them, and they last to the run's end.
  WindowState windowState;
  ReadSettings();

  // Texts inside the program are Latin-1; a UTF-8 terminal gets and gives UTF-8.
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  SetBatchOutputUtf8(utf8);
  TextConverter toLatin1;
  if (utf8) {
    toLatin1 = Latin1ProgramText;
  }

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const ParsedCommandLine parsed = ParseCommandLine(arguments, toLatin1);
  PrintToStdout(parsed.output);
  if (parsed.exitCode) {
    return *parsed.exitCode;
  }
  const CommandLine &commandLine = parsed.commandLine;
  ApplyCommandLine(commandLine);
  // Linux additions: the trace level for this run, the port list and the log conversion.
  if (commandLine.traceLevel) {
    setenv(KVB_TRACE_LEVEL_ENV, std::to_string(*commandLine.traceLevel).c_str(), 1);
  }
  if (commandLine.l_listports != 0) {
    return ListPorts();
  }
  if (commandLine.l_convertlogs) {
    if (!gLogConversion) {
      std::fputs("The log conversion of Servicekit is not available in this build.\n", stderr);
      return EXIT_PARAMETER_ERROR;
    }
    return gLogConversion(commandLine);
  }

  // What the controller tells, and the time switch it fills, live as long as the run, past the loop
  // that brings the replies.
  CtrLink link;
  link.SetBus(&bus);
  TsData timeSwitch;
  InitEvents();
  RegisterTimeSwitchHooks();
  const bool window = isGui() != 0 && gWindowMode.makeLoop && gWindowMode.run;
  if (isGui() != 0 && !window) {
    std::fputs("The window of Servicekit is not available in this build; use a command-line action "
               "(see --help).\n",
               stderr);
    return EXIT_OUT_OF_MEMORY;
  }
  if (window && gWindowMode.unavailable) {
    const std::string reason = gWindowMode.unavailable();
    if (!reason.empty()) {
      std::fprintf(stderr, "%s\n", reason.c_str());
      return EXIT_OUT_OF_MEMORY;
    }
  }
  // The bus library reports to the loop of the mode that runs: the window's, or a plain queue.
  sk::events::QueueMessageLoop queueLoop;
  sk::events::MessageLoop &loop = window ? gWindowMode.makeLoop(argc, argv) : queueLoop;
  sk::events::SetCurrentLoop(&loop);
  program.Message = loop.RegisterMessageCallback("ALLEVENTS", KVBConnectEventFunction);
  if (window && program.Message != 0) {
    Bus().startEventHandling(loop.Handle(), program.Message);
    LookUpWindowPort(commandLine);
  } else if (!window) {
    // The command line has the library list no ports, which walks every tty: the job names its port to
    // the library alone (LookUpPort). The version call opens the library's trace as the list would.
    char version[16];
    (void)Bus().getDLLVersion(version, sizeof version);
  }

  const int exitCode = window ? gWindowMode.run(commandLine) : RunCommandLineMode(commandLine, queueLoop);
  // Closes the library's trace log and plug-event watch; nothing posts to the loop after this.
  Bus().startEventHandling(nullptr, 0);
  sk::events::SetCurrentLoop(nullptr);
  return exitCode;
}
