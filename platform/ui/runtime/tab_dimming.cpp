/*
 * Dims every tab page but one, or un-dims them all, through EasyTab_Pages and
 * EasyTab_SetTabDimmed.
 */
#include "platform/ui/runtime/tab_dimming.h"

#include "platform/ui/runtime/ui.h"

namespace ui {

void DimTabsExcept(int panel, int tabControl, int keptPage) {
  for (const int page : EasyTab_Pages(panel, tabControl)) {
    EasyTab_SetTabDimmed(panel, tabControl, page, page != keptPage);
  }
}

void UndimAllTabs(int panel, int tabControl) {
  for (const int page : EasyTab_Pages(panel, tabControl)) {
    EasyTab_SetTabDimmed(panel, tabControl, page, false);
  }
  ProcessSystemEvents();
}

} // namespace ui
