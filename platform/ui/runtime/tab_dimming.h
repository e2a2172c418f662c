#pragma once
// The tab dimming of a running transfer: the other tabs are dimmed, so the user stays on the tab that
// started it, and come back when it ends.

namespace ui {

// Dims every page of the tab control but `keptPage`, which is un-dimmed.
void DimTabsExcept(int panel, int tabControl, int keptPage);
// Un-dims every page of the tab control and lets the window show it at once.
void UndimAllTabs(int panel, int tabControl);

} // namespace ui
