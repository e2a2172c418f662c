#include "platform/ui/panel_widget.h"

#include "platform/ui/controls/control_adapter.h"
#include "platform/ui/display_widgets.h"
#include "platform/ui/key_codes.h"
#include "platform/ui/panel_scroller.h"
#include "platform/ui/runtime/reading_order.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

namespace ui {
namespace {

// Every panel's widgets live on the window thread, and a control's focus can pass to another panel.
int sFocusPassedOnByDimming = 0;
struct FocusPassedOnByDimming {
  FocusPassedOnByDimming() { ++sFocusPassedOnByDimming; }
  ~FocusPassedOnByDimming() { --sFocusPassedOnByDimming; }
  FocusPassedOnByDimming(const FocusPassedOnByDimming &) = delete;
  FocusPassedOnByDimming &operator=(const FocusPassedOnByDimming &) = delete;
};

// How the focus came last. A window that is active again after a question, or a popup that closes,
// hands the focus back (to the next control when the one that had it is dimmed meanwhile) without the
// user moving it: the page must not jump then.
Qt::FocusReason sLastFocusReason = Qt::OtherFocusReason;
class FocusReasonWatch final : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::FocusIn) {
      sLastFocusReason = static_cast<QFocusEvent *>(event)->reason();
    }
    return QObject::eventFilter(watched, event);
  }
};

void WatchFocusReasons() {
  static QPointer<FocusReasonWatch> watch;
  if (watch.isNull()) {
    watch = new FocusReasonWatch(qApp);
    qApp->installEventFilter(watch);
  }
}

bool FocusMovedByTheUser() {
  return sFocusPassedOnByDimming == 0 && sLastFocusReason != Qt::ActiveWindowFocusReason &&
         sLastFocusReason != Qt::PopupFocusReason;
}

// The smallest a tab control gets when its window shrinks; its pages scroll.
constexpr int kMinTabWidth = 320;
constexpr int kMinTabHeight = 200;
// Room left on the screen for the window manager's frame and title bar.
constexpr int kWindowFrameAllowance = 40;

} // namespace

// Sees the application's key presses and double clicks before the widgets do, so that a key-press
// callback can swallow a key and a double click is reported before a table opens its cell editor.
class PanelWidget::InputRouter final : public QObject {
public:
  explicit InputRouter(PanelWidget *panel) : QObject(panel), mPanel(panel) {}
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *widget = qobject_cast<QWidget *>(watched);
    if (widget == nullptr) {
      return false;
    }
    if (event->type() == QEvent::KeyPress) {
      return mPanel->RouteKey(widget, *static_cast<QKeyEvent *>(event));
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
      mPanel->RouteDoubleClick(widget, *static_cast<QMouseEvent *>(event));
    }
    return false;
  }

private:
  PanelWidget *mPanel;
};

PanelWidget::PanelWidget(int panel) : mPanel(panel) {
  const auto description = DescriptionOf(panel);
  if (!description) {
    return;
  }
  setProperty(kPanelHandleProperty, panel);
  qApp->installEventFilter(new InputRouter(this));
  setWindowTitle(Text(description->title));
  mDesignSize = QSize(std::max(description->width, 100), std::max(description->height, 60));
  resize(mDesignSize);
  setMinimumSize(mDesignSize);
  // Frames first, so that the controls they group are drawn over them.
  for (const auto &control : description->controls) {
    if (control.kind == ControlKind::Frame) {
      mWidgets[control.number] = Create(control);
    }
  }
  for (const auto &control : description->controls) {
    if (control.kind != ControlKind::Frame) {
      mWidgets[control.number] = Create(control);
    }
  }
  for (const auto &[number, widget] : mWidgets) {
    Sync(number, ~0u);
  }
  OrderTabs(description->controls);
  mScroller = new PanelScroller(this, mDesignSize);
  // A control that gets the keyboard focus is scrolled into view.
  WatchFocusReasons();
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
    if (now != nullptr && !mHasTabs && ControlOf(now) != 0 && FocusMovedByTheUser()) {
      mScroller->EnsureVisible(QRect(now->mapTo(this, QPoint(0, 0)), now->size()));
    }
  });
}

PanelWidget::~PanelWidget() {
  // Pages of a tab control belong to their own panel; hand them back before Qt deletes children.
  for (const auto &[number, widget] : mWidgets) {
    if (auto *tabs = dynamic_cast<QTabWidget *>(widget)) {
      while (tabs->count() > 0) {
        QWidget *page = tabs->widget(0);
        tabs->removeTab(0);
        page->setParent(nullptr);
      }
    }
  }
}

void PanelWidget::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  FitTabs();
  if (!mHasTabs && mScroller != nullptr) {
    mScroller->Update();
  }
}

void PanelWidget::wheelEvent(QWheelEvent *event) {
  if (mHasTabs || mScroller == nullptr || !mScroller->Wheel(event)) {
    QWidget::wheelEvent(event);
  }
}

// A tab control keeps its margins to the panel's right and bottom edges: it grows with the window.
void PanelWidget::FitTabs() {
  for (const auto &[number, widget] : mWidgets) {
    auto *tabs = qobject_cast<QTabWidget *>(widget);
    const auto control = ControlDescriptionOf(mPanel, number);
    if (tabs == nullptr || !control) {
      continue;
    }
    const int right = mDesignSize.width() - (control->x + control->width);
    const int bottom = mDesignSize.height() - (control->y + control->height);
    tabs->setGeometry(control->x, control->y, std::max(kMinTabWidth, width() - right - control->x),
                      std::max(kMinTabHeight, height() - bottom - control->y));
  }
}

// With a tab control the window may be smaller than its design, down to the other controls and a
// small tab; it opens no larger than the screen.
void PanelWidget::FitWindowToScreen() {
  const auto description = DescriptionOf(mPanel);
  if (!description) {
    return;
  }
  std::vector<QRect> tabs;
  for (const auto &[number, widget] : mWidgets) {
    if (qobject_cast<QTabWidget *>(widget) != nullptr) {
      if (const auto control = ControlDescriptionOf(mPanel, number)) {
        tabs.emplace_back(control->x, control->y, control->width, control->height);
      }
    }
  }
  if (tabs.empty()) {
    return;
  }
  QSize minimum(0, 0);
  for (const auto &control : description->controls) {
    const QRect box(control.x, control.y, control.width, control.height);
    if (std::find(tabs.begin(), tabs.end(), box) != tabs.end()) {
      // The tab control, or the canvas it was made from.
      const int right = mDesignSize.width() - box.right() - 1;
      const int bottom = mDesignSize.height() - box.bottom() - 1;
      minimum = minimum.expandedTo(QSize(box.x() + kMinTabWidth + right, box.y() + kMinTabHeight + bottom));
    } else if (control.kind != ControlKind::Timer) {
      minimum = minimum.expandedTo(QSize(box.right() + 1 + 10, box.bottom() + 1 + 10));
    }
  }
  minimum = minimum.boundedTo(mDesignSize);
  setMinimumSize(minimum);
  if (!isVisible() && parentWidget() == nullptr) {
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
      const QSize room = screen->availableGeometry().size() - QSize(0, kWindowFrameAllowance);
      resize(mDesignSize.boundedTo(room).expandedTo(minimum));
    }
  }
}

// Tab runs through the controls in reading order, whatever order the resource lists them in.
void PanelWidget::OrderTabs(const std::vector<ControlDescription> &controls) {
  QWidget *previous = nullptr;
  for (const int number : ReadingOrder(controls)) {
    QWidget *widget = ControlWidget(number);
    if (widget == nullptr || (widget->focusPolicy() & Qt::TabFocus) == 0) {
      continue;
    }
    if (previous != nullptr) {
      setTabOrder(previous, widget);
    }
    previous = widget;
  }
}

QWidget *PanelWidget::ControlWidget(int control) const {
  const auto it = mWidgets.find(control);
  return it == mWidgets.end() ? nullptr : it->second;
}

void PanelWidget::Commit(int control, int event, int data1, int data2) {
  if (!mSyncing) {
    DispatchCtrlEvent(mPanel, control, event, data1, data2);
  }
}

void PanelWidget::MarkEdited(int control) {
  mEdited.insert(control);
  mEditing.insert(control);
}

void PanelWidget::WatchFocus(QWidget *widget, int control) {
  widget->installEventFilter(this);
  mFocusWatch[widget] = control;
}

void PanelWidget::AddCaption(int control, QWidget *label) {
  mCaptions[control] = label;
}

void PanelWidget::SyncLater(int control) {
  QTimer::singleShot(0, this, [this, control] { Sync(control, ~0u); });
}

QWidget *PanelWidget::Create(const ControlDescription &control) {
  const int number = control.number;
  if (QWidget *device = CreateDeviceDisplay(control, this)) {
    device->setGeometry(control.x, control.y, std::max(control.width, 1), std::max(control.height, 1));
    device->setObjectName(QString("control%1").arg(number));
    return device;
  }
  const QRect box(control.x, control.y, std::max(control.width, 10), std::max(control.height, 10));
  const ControlAdapter &adapter = AdapterFor(control.kind);
  QWidget *widget = adapter.Create(control, *this);
  adapter.Place(widget, box);
  widget->setObjectName(QString("control%1").arg(number));
  if (adapter.Captioned() && !control.label.empty()) {
    auto *label = new QLabel(Text(control.label), this);
    label->setGeometry(box.x(), box.y() - 18, std::max(box.width(), 60), 16);
    mCaptions[number] = label;
  }
  return widget;
}

void PanelWidget::Refresh(int control, unsigned changes) {
  if (mWidgets.count(control) == 0) {
    const auto description = ControlDescriptionOf(mPanel, control);
    if (!description) {
      return;
    }
    QWidget *widget = Create(*description);
    mWidgets[control] = widget;
    widget->show();
    // Made while the panel is scrolled: it moves with the others.
    const QPoint offset = mScroller != nullptr ? mScroller->Offset() : QPoint();
    widget->move(widget->pos() - offset);
    if (const auto caption = mCaptions.find(control); caption != mCaptions.end()) {
      caption->second->move(caption->second->pos() - offset);
    }
    if (description->kind == ControlKind::Tab) {
      mHasTabs = true;
      FitWindowToScreen();
      FitTabs();
    }
  }
  Sync(control, changes);
  if ((changes & (1u << static_cast<unsigned>(Change::Focus))) != 0) {
    ControlWidget(control)->setFocus(Qt::OtherFocusReason);
  }
}

void PanelWidget::Sync(int control, unsigned changes) {
  const auto model = FindControl(mPanel, control);
  QWidget *widget = ControlWidget(control);
  if (!model || widget == nullptr) {
    return;
  }
  mSyncing = true;
  const bool dimmed = model->Dimmed();
  const bool visible = model->Visible() && model->Kind() != ControlKind::Timer;
  {
    // A dimmed or hidden control hands its focus on to the next one; the page must not jump to it.
    const FocusPassedOnByDimming passing;
    widget->setEnabled(!dimmed);
    widget->setVisible(visible);
  }
  if (const auto caption = mCaptions.find(control); caption != mCaptions.end()) {
    caption->second->setVisible(visible);
    caption->second->setEnabled(!dimmed);
    if (const auto label = model->GetAttribute(ATTR_LABEL_TEXT)) {
      static_cast<QLabel *>(caption->second)->setText(Text(ValueAsText(*label)));
    }
  }
  if (SyncDeviceDisplay(widget, *model)) {
    mSyncing = false;
    return;
  }
  QString style;
  if (const auto colour = model->GetAttribute(ATTR_TEXT_COLOR)) {
    style += QString("color: %1;").arg(ToQColor(ValueAsInt(*colour)).name());
  }
  if (const auto colour = model->GetAttribute(ATTR_TEXT_BGCOLOR)) {
    style += QString("background-color: %1;").arg(ToQColor(ValueAsInt(*colour)).name());
  }
  if (const auto font = model->GetAttribute(ATTR_TEXT_FONT)) {
    style += QString("font-family: \"%1\";").arg(Text(ValueAsText(*font)).remove('"'));
  }
  SyncState state;
  state.changes = changes;
  state.beingEdited = BeingEdited(control);
  state.style = style;
  state.dimmed = dimmed;
  AdapterFor(model->Kind()).Sync(widget, *model, state);
  mSyncing = false;
}

void PanelWidget::PanelChanged() {
  Value title;
  if (GetPanelAttribute(mPanel, ATTR_TITLE, title) == UI_OK) {
    setWindowTitle(Text(ValueAsText(title)));
  }
  Value dimmed;
  GetPanelAttribute(mPanel, ATTR_DIMMED, dimmed);
  {
    const FocusPassedOnByDimming passing;
    setEnabled(ValueAsInt(dimmed) == 0);
  }
  if (TabHostOf(mPanel).first != 0) {
    return; // a page: the tab control shows and hides it
  }
  if (ParentPanel(mPanel) != 0 && parentWidget() == nullptr) {
    if (auto *host = dynamic_cast<QWidget *>(ViewOf(ParentPanel(mPanel)))) {
      setParent(host, Qt::Window); // a child panel floats over its parent window
    }
  }
  const bool visible = PanelVisible(mPanel);
  const Qt::WindowModality modality = PanelIsPopup(mPanel) ? Qt::ApplicationModal : Qt::NonModal;
  if (!visible) {
    // Hidden with the modality it was shown with, so that the window system takes the block away.
    hide();
    setWindowModality(Qt::NonModal);
    return;
  }
  if (isVisible() && windowModality() == modality) {
    if (QGuiApplication::platformName() != "offscreen") {
      raise();
    }
    return;
  }
  hide(); // a shown window's modality cannot change
  setWindowModality(modality);
  if (parentWidget() != nullptr) {
    CentreOver(parentWidget()->window());
  }
  show();
  if (QGuiApplication::platformName() != "offscreen") {
    raise();
    activateWindow();
  }
}

void PanelWidget::CentreOver(QWidget *host) {
  const QRect over = host->frameGeometry();
  QRect mine(QPoint(), frameGeometry().size().expandedTo(size()));
  mine.moveCenter(over.center());
  if (const QScreen *screen = host->screen()) {
    const QRect area = screen->availableGeometry();
    mine.moveLeft(std::max(area.left(), std::min(mine.left(), area.right() - mine.width())));
    mine.moveTop(std::max(area.top(), std::min(mine.top(), area.bottom() - mine.height())));
  }
  move(mine.topLeft());
}

bool PanelWidget::event(QEvent *event) {
  if (event->type() == QEvent::ParentChange) {
    // A page put into a tab control joins another window's focus chain in an order of its own.
    if (const auto description = DescriptionOf(mPanel)) {
      OrderTabs(description->controls);
    }
  }
  if (event->type() == QEvent::WindowActivate) {
    DispatchPanelEvent(mPanel, EVENT_GOT_FOCUS, 0, 0);
  } else if (event->type() == QEvent::WindowDeactivate) {
    DispatchPanelEvent(mPanel, EVENT_LOST_FOCUS, 0, 0);
  }
  return QWidget::event(event);
}

void PanelWidget::closeEvent(QCloseEvent *event) {
  // The program decides what closing means (the main window does not quit on it).
  event->ignore();
  CloseByUser();
}

void PanelWidget::CloseByUser() {
  const auto description = DescriptionOf(mPanel);
  if (description && description->closeControl != 0) {
    DispatchCtrlEvent(mPanel, description->closeControl, EVENT_COMMIT, 0, 0);
  } else {
    DispatchPanelEvent(mPanel, EVENT_CLOSE, 0, 0);
  }
}

void PanelWidget::keyPressEvent(QKeyEvent *event) {
  // Esc that no control of a popup took closes the popup, as its close box does.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && PanelIsPopup(mPanel) &&
      isWindow()) {
    event->accept();
    CloseByUser();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PanelWidget::mousePressEvent(QMouseEvent *event) {
  DispatchPanelEvent(mPanel, event->button() == Qt::RightButton ? EVENT_RIGHT_CLICK : EVENT_LEFT_CLICK,
                     static_cast<int>(event->position().y()), static_cast<int>(event->position().x()));
  QWidget::mousePressEvent(event);
}

bool PanelWidget::BeingEdited(int control) const {
  return mEditing.count(control) != 0;
}

void PanelWidget::TakeWidgetValue(int control) {
  const auto model = FindControl(mPanel, control);
  QWidget *widget = ControlWidget(control);
  if (!model || widget == nullptr) {
    return;
  }
  // The field shows the user's text; the program may have written the model meanwhile.
  AdapterFor(model->Kind()).TakeValue(widget, *model);
}

void PanelWidget::CommitEdit(int control) {
  TakeWidgetValue(control);
  // Until the user types again, the field shows what the program makes of the value.
  mEditing.erase(control);
  mEdited.erase(control);
  Commit(control, EVENT_COMMIT);
  Sync(control, ~0u);
}

int PanelWidget::ControlOf(QWidget *widget) const {
  // Only widgets of this panel itself: a tab page is a panel of its own.
  for (QWidget *w = widget; w != nullptr && w != this; w = w->parentWidget()) {
    if (dynamic_cast<PanelWidget *>(w) != nullptr) {
      return 0;
    }
    for (const auto &[number, control] : mWidgets) {
      if (control == w) {
        return number;
      }
    }
  }
  return 0;
}

bool PanelWidget::RouteKey(QWidget *target, const QKeyEvent &key) {
  // A key that its widget leaves climbs to the parents, each delivery passing here again (for every
  // panel): act on its first delivery only.
  static const QKeyEvent *lastKey = nullptr;
  static QPointer<QWidget> lastTarget;
  if (&key == lastKey && lastTarget != nullptr && target->isAncestorOf(lastTarget)) {
    return false;
  }
  lastKey = &key;
  lastTarget = target;
  if (mSyncing) {
    return false;
  }
  const int control = ControlOf(target);
  const int code = KeyCodeOf(key);
  if (control == 0 || code == 0) {
    return false;
  }
  return DispatchCtrlEvent(mPanel, control, EVENT_KEYPRESS, code, 0) == 1;
}

void PanelWidget::RouteDoubleClick(QWidget *target, const QMouseEvent &mouse) {
  const int control = ControlOf(target);
  const auto model = FindControl(mPanel, control);
  if (control == 0 || !model || mouse.button() != Qt::LeftButton || mSyncing) {
    return;
  }
  QWidget *widget = ControlWidget(control);
  const bool canvas = model->Kind() == ControlKind::Canvas && target == widget;
  auto *table = qobject_cast<QTableWidget *>(widget);
  if (!canvas && (table == nullptr || target != table->viewport())) {
    return; // a header, a scroll bar or an open cell editor
  }
  const QPoint onPanel = target->mapTo(this, mouse.position().toPoint());
  DispatchCtrlEvent(mPanel, control, EVENT_LEFT_DOUBLE_CLICK, onPanel.y(), onPanel.x());
}

bool PanelWidget::eventFilter(QObject *watched, QEvent *event) {
  const auto it = mFocusWatch.find(watched);
  if (it != mFocusWatch.end() && !mSyncing) {
    const int control = it->second;
    if (event->type() == QEvent::FocusIn) {
      mEditing.insert(control);
      DispatchCtrlEvent(mPanel, control, EVENT_GOT_FOCUS, 0, 0);
    } else if (event->type() == QEvent::FocusOut) {
      const auto model = FindControl(mPanel, control);
      // A text the user changed and left is committed, as on Return.
      if (mEdited.count(control) != 0 && model && model->Kind() == ControlKind::String) {
        CommitEdit(control);
      } else if (mEdited.count(control) != 0) {
        TakeWidgetValue(control);
      }
      mEditing.erase(control);
      mEdited.erase(control);
      DispatchCtrlEvent(mPanel, control, EVENT_LOST_FOCUS, 0, 0);
      Sync(control, ~0u); // what the program wrote while the field was edited
    }
  }
  return QWidget::eventFilter(watched, event);
}

} // namespace ui
