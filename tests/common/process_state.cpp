#include "tests/common/process_state.h"

#include "logconv/gui/log_conv_tab.h"
#include "platform/ui/runtime/ui.h"
#include "protocol/ctr_data.h"
#include "protocol/ctr_events.h"
#include "protocol/file_names.h"
#include "protocol/send_slot.h"
#include "protocol/settings_file.h"
#include "shell/gui/door_control.h"
#include "shell/gui/door_control_parts.h"
#include "shell/gui/link_supervision.h"
#include "shell/gui/production_test_run.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "timeswitch/core/program_store.h"
#include "timeswitch/gui/month_calendar.h"
#include "timeswitch/gui/program_table.h"
#include "timeswitch/gui/ts_tab_state.h"

// Weak: every test program links this, but holds only the modules it uses. A reset whose module is not
// in the program resolves to null; the state it would reset is not there either.
[[gnu::weak]] void ResetMainState();
[[gnu::weak]] void ResetWindowState();
[[gnu::weak]] void ResetSendSlot();
[[gnu::weak]] void ResetEvents();
[[gnu::weak]] void ResetFileNames();
[[gnu::weak]] void ResetCtrData();
[[gnu::weak]] void ResetSettings();
[[gnu::weak]] void ResetLinkSupervision();
[[gnu::weak]] void ResetDoorControl();
[[gnu::weak]] void ResetDoorButtons();
[[gnu::weak]] void ResetDoorPoll();
[[gnu::weak]] void ResetProductionTest();
[[gnu::weak]] void ResetProgramStore();
[[gnu::weak]] void ResetTsTabState();
[[gnu::weak]] void ResetMonthCalendar();
[[gnu::weak]] void ResetPrgTableEdit();
namespace sk::logconv {
[[gnu::weak]] void ResetLogConversion();
}
namespace ui {
[[gnu::weak]] void ResetUserInterface();
}

namespace sk::test {

namespace {
void Run(void (*reset)()) {
  if (reset != nullptr) {
    reset();
  }
}
} // namespace

void ResetProcessState() {
  // From the top layer down: a tab's reset may still reach the panels, and discarding a panel the state.
  Run(&sk::logconv::ResetLogConversion);
  Run(&ResetPrgTableEdit);
  Run(&ResetMonthCalendar);
  Run(&ResetTsTabState);
  Run(&ResetProductionTest);
  Run(&ResetDoorControl);
  Run(&ResetDoorButtons);
  Run(&ResetDoorPoll);
  Run(&ResetLinkSupervision);
  Run(&ui::ResetUserInterface);
  Run(&ResetProgramStore);
  Run(&ResetSettings);
  Run(&ResetCtrData);
  Run(&ResetFileNames);
  Run(&ResetSendSlot);
  Run(&ResetEvents);
  Run(&ResetWindowState);
  Run(&ResetMainState);
}

} // namespace sk::test
