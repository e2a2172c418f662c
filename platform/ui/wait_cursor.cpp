#include "platform/ui/wait_cursor.h"

#include <QApplication>

#include <atomic>

#include "platform/ui/runtime/ui_thread.h"

namespace ui {
namespace {

std::atomic<bool> gWanted{false};
bool gShown = false; // the window's thread only

// Brings the cursor to the state last asked for; the refreshes ask many times a second.
void Apply() {
  const bool wanted = gWanted.load();
  if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr || wanted == gShown) {
    return;
  }
  if (wanted) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
  gShown = wanted;
}

} // namespace

void SetWaitCursor(int on) {
  if (gWanted.exchange(on != 0) == (on != 0)) {
    return;
  }
  if (IsUiThread()) {
    Apply();
  } else {
    (void)PostToUiThread(Apply); // without a window there is no cursor to change
  }
}

bool WaitCursorOn() {
  return gWanted.load();
}

} // namespace ui
