#include "platform/ui/message_box_width.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace ui {

void WideEnoughForItsTitle(QMessageBox &box) {
  // Room for the window manager's icon and buttons on the title bar.
  constexpr int kTitleBarButtons = 120;
  const int width =
      QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle()) * 6 / 5 + kTitleBarButtons;
  if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(),
                  0, 1, grid->columnCount());
  }
}

} // namespace ui
