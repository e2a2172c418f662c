#pragma once
// Message boxes and questions as wide as their titles need.

class QMessageBox;

namespace ui {

// A message box is as narrow as its text; the window manager would cut its title short.
void WideEnoughForItsTitle(QMessageBox &box);

} // namespace ui
