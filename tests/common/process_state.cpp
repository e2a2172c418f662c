#include "tests/common/process_state.h"

#include <memory>
#include <vector>

#include "logconv/gui/log_conv_tab.h"
#include "platform/ui/runtime/user_interface_run.h"
#include "protocol/ctr_link.h"
#include "protocol/run_files.h"
#include "protocol/run_settings.h"
#include "protocol/send_slot.h"
#include "shell/core/program_run.h"
#include "shell/gui/door_control.h"
#include "shell/gui/door_control_state.h"
#include "shell/gui/link_supervision_state.h"
#include "shell/gui/para_table.h"
#include "shell/gui/production_test_state.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "timeswitch/core/ts_data.h"
#include "timeswitch/gui/ts_tab_state.h"

// Weak: every test program links this, but holds only the modules it uses. An opener whose module is
// not in the program resolves to null; the state it would make is not there either.
[[gnu::weak]] std::shared_ptr<CtrLink> OpenCtrLink();
[[gnu::weak]] std::shared_ptr<TsData> OpenTsData();
[[gnu::weak]] std::shared_ptr<TsTabState> OpenTsTabState();
[[gnu::weak]] std::shared_ptr<RunSettings> OpenRunSettings();
[[gnu::weak]] std::shared_ptr<RunFiles> OpenRunFiles();
[[gnu::weak]] std::shared_ptr<WindowState> OpenWindowState();
[[gnu::weak]] std::shared_ptr<DoorControlState> OpenDoorControlState();
[[gnu::weak]] std::shared_ptr<ParaTableLists> OpenParaTableLists();
[[gnu::weak]] std::shared_ptr<ProductionTestState> OpenProductionTestState();
[[gnu::weak]] std::shared_ptr<ProgramRun> OpenProgramRun();
[[gnu::weak]] std::shared_ptr<LinkSupervision> OpenLinkSupervision();
[[gnu::weak]] std::shared_ptr<MainState> OpenMainState();
namespace sk::logconv {
[[gnu::weak]] std::shared_ptr<LogConvTabState> OpenLogConvTab();
}
namespace ui {
[[gnu::weak]] std::shared_ptr<UserInterfaceRun> OpenUserInterfaceRun();
}

namespace sk::test {

namespace {

// Each test's own run objects (link, time switch, settings, files, window, tabs), made fresh instead of
// reset; the ones before end first, so that each kind ends in the reverse order of its making.
std::vector<std::shared_ptr<void>> gRunObjects;

// Each test's own window run-time (panels, bindings, timers, popup script). It ends before everything
// else (declared last, it ends first at exit too): a timer's tick and a panel's end may reach any state.
std::shared_ptr<ui::UserInterfaceRun> gTestUserInterface;

template <class T> void OpenFresh(std::shared_ptr<T> (*open)()) {
  if (open != nullptr) {
    gRunObjects.push_back(open());
  }
}

} // namespace

void ResetProcessState() {
  gTestUserInterface.reset();
  // As in the program, the link outlives what was made after it.
  while (!gRunObjects.empty()) {
    gRunObjects.pop_back();
  }
  OpenFresh(&OpenCtrLink);
  OpenFresh(&OpenTsData);
  OpenFresh(&OpenTsTabState);
  OpenFresh(&OpenProgramRun);
  OpenFresh(&OpenMainState);
  OpenFresh(&OpenRunSettings);
  OpenFresh(&OpenRunFiles);
  OpenFresh(&OpenWindowState);
  OpenFresh(&OpenDoorControlState);
  OpenFresh(&OpenParaTableLists);
  OpenFresh(&OpenProductionTestState);
  OpenFresh(&OpenLinkSupervision);
  OpenFresh(&sk::logconv::OpenLogConvTab);
  if (&ui::OpenUserInterfaceRun != nullptr) {
    gTestUserInterface = ui::OpenUserInterfaceRun();
  }
}

} // namespace sk::test
