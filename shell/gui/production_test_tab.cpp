/*
 * Handles the production-test tab's controls. Load picks an .ini file and replaces the stored
 * configuration only when that file reads without error. Start checks the configuration, the
 * logfile location and that a controller is present, then begins a run. Stop and each tick of the
 * timer control are passed on to the run's state machine.
 */
#include "shell/gui/production_test_tab.h"

#include <filesystem>
#include <string>

#include "platform/ui/runtime/ui.h"
#include "shell/core/production_test_config.h"
#include "shell/core/production_test_files.h"
#include "shell/gui/production_test_log.h"
#include "shell/gui/production_test_run.h"
#include "state/main_state.h"

namespace {

constexpr int kStartButton = 5;
constexpr int kFileName = 6;

} // namespace

// Does nothing unless the run is idle. The chosen path must be an existing regular file, and the
// current configuration is passed in to ReadProdTestConfig. On error the message is shown and the
// stored set, file name and Start button stay as they were.
int HandleLoadZorvikButton(int panel, int, int event, void *, int, int) {
  // A running test keeps its set to the end.
  if (event != ui::EVENT_COMMIT || GetProdTestState() != PT_IDLE) {
    return 0;
  }
  UseTestLogFont();
  std::string path;
  const int chosen =
      ui::FileSelectPopup("Testconfig", "*.ini", "*.ini", "Load test configuration", false, path);
  std::error_code error;
  if (chosen != ui::VAL_EXISTING_FILE_SELECTED || !std::filesystem::is_regular_file(path, error)) {
    return 0;
  }
  // The set in use changes only when the whole file is good.
  ProdTestConfigResult result = ReadProdTestConfig(path, GetProdTestConfig());
  if (result.error) {
    ui::MessagePopup("Error", result.error->message);
    return 0;
  }
  ui::SetCtrlVal(panel, kFileName, result.config->fileName);
  SetProdTestConfig(std::move(*result.config));
  ui::SetCtrlAttribute(panel, kStartButton, ui::ATTR_DIMMED, 0);
  // The warning is shown only after the new set has been stored and Start enabled.
  if (result.warning) {
    ui::MessagePopup("Warning", *result.warning);
  }
  return 0;
}

// Requires an idle run and a loaded configuration.
int HandleStartZorvikButton(int panel, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT || GetProdTestState() != PT_IDLE || !HasProdTestConfig()) {
    return 0;
  }
  const ProdTestFileStatus location = CheckLogfileLocation(GetProdTestConfig().logfileLocation);
  if (location.accessDenied) {
    ui::MessagePopup("Can't create Folder", "Access denied");
  }
  // A bad location dims Start, so the operator has to load a configuration again before starting.
  if (location.error != 0) {
    ui::MessagePopup("Error", "\nNo valid logfile path!\n");
    ui::SetCtrlAttribute(panel, kStartButton, ui::ATTR_DIMMED, 1);
    return 0;
  }
  if (isCtrPresent() == 0) {
    ui::MessagePopup("Error", "\nFirst connect to Controller!\n");
    return 0;
  }
  BeginProdTestRun();
  return 0;
}

int HandleStopZorvikButton(int, int, int event, void *, int, int) {
  if (event == ui::EVENT_COMMIT) {
    StopProdTestRun();
  }
  return 0;
}

int HandleTimerProductionTest(int, int, int event, void *, int, int) {
  if (event == ui::EVENT_TIMER_TICK) {
    StepProdTestRun();
  }
  return 0;
}

// Registers each handler under its own function name.
void RegisterProductionTestCallbacks() {
  ui::RegisterCtrlCallback("HandleLoadZorvikButton", HandleLoadZorvikButton);
  ui::RegisterCtrlCallback("HandleStartZorvikButton", HandleStartZorvikButton);
  ui::RegisterCtrlCallback("HandleStopZorvikButton", HandleStopZorvikButton);
  ui::RegisterCtrlCallback("HandleTimerProductionTest", HandleTimerProductionTest);
}
