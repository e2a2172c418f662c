#include "platform/ui/panel_widget.h"

#include "platform/ui/display_widgets.h"
#include "platform/ui/key_codes.h"
#include "platform/ui/panel_scroller.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <deque>
#include <functional>
#include <utility>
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

QString Text(const std::string &latin1) {
  return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}
std::string Latin1(const QString &text) {
  return text.toLatin1().toStdString();
}
QColor ToQColor(int64_t rgb) {
  return QColor::fromRgb(static_cast<QRgb>(rgb & 0xFFFFFF));
}

// The colour a progress bar fills with.
constexpr int kProgressFill = VAL_DK_GREEN;

// The smallest a tab control gets when its window shrinks; its pages scroll.
constexpr int kMinTabWidth = 320;
constexpr int kMinTabHeight = 200;
// Room left on the screen for the window manager's frame and title bar.
constexpr int kWindowFrameAllowance = 40;

int IntAttribute(const ControlModel &model, int attribute, int fallback) {
  const auto value = model.GetAttribute(attribute);
  return value ? static_cast<int>(ValueAsInt(*value)) : fallback;
}

bool Indicator(const ControlModel &model) {
  return IntAttribute(model, ATTR_CTRL_MODE, CTRL_MODE_HOT) == CTRL_MODE_INDICATOR;
}

// A lamp: a filled circle in the on or off colour.
class LedWidget final : public QWidget {
public:
  using QWidget::QWidget;
  bool on = false;
  QColor onColour = Qt::green;
  QColor offColour = QColor(0x30, 0x50, 0x30);

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height()) - 2;
    painter.setBrush(on ? onColour : offColour);
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.drawEllipse(1, 1, side, side);
  }
};

// Draws what the program recorded on the canvas; tells clicks with their position.
class CanvasWidget final : public QWidget {
public:
  CanvasWidget(QWidget *parent, std::function<void(int, int, bool)> onClick)
      : QWidget(parent), mOnClick(std::move(onClick)) {}
  std::vector<CanvasOp> ops;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    for (const auto &op : ops) {
      painter.setPen(QPen(ToQColor(op.colour), op.width));
      switch (op.kind) {
      case CanvasOp::Kind::Line:
        painter.drawLine(op.x1, op.y1, op.x2, op.y2);
        break;
      case CanvasOp::Kind::Rect:
        painter.drawRect(op.x1, op.y1, op.x2 - op.x1, op.y2 - op.y1);
        break;
      case CanvasOp::Kind::Text:
        painter.drawText(op.x1, op.y1 + painter.fontMetrics().ascent(), Text(op.text));
        break;
      }
    }
  }
  // The panel reports the double click itself; the second press is no click of its own.
  void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
  void mousePressEvent(QMouseEvent *event) override {
    mOnClick(static_cast<int>(event->position().x()), static_cast<int>(event->position().y()),
             event->button() == Qt::RightButton);
  }

private:
  std::function<void(int, int, bool)> mOnClick;
};

// The cell editor of a table: its text is no longer than the control's ATTR_MAX_LENGTH; a closed
// editor lets the panel show what the program wrote into the cell meanwhile.
class CellDelegate final : public QStyledItemDelegate {
public:
  CellDelegate(QObject *parent, int panel, int control)
      : QStyledItemDelegate(parent), mPanel(panel), mControl(control) {}
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const override {
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    const auto model = FindControl(mPanel, mControl);
    if (auto *line = qobject_cast<QLineEdit *>(editor); line != nullptr && model) {
      line->setMaxLength(IntAttribute(*model, ATTR_MAX_LENGTH, 32767));
    }
    return editor;
  }

private:
  const int mPanel;
  const int mControl;
};

// A table cell with its editor open belongs to the user: no refresh may touch it.
bool CellBeingEdited(QTableWidget *table, int row, int column) {
  return table->indexWidget(table->model()->index(row, column)) != nullptr;
}

constexpr unsigned Bit(Change change) {
  return 1u << static_cast<unsigned>(change);
}

// The brush of a cell colour as an item holds it; most cells share one or two colours.
class Brushes {
public:
  const QVariant &Of(int colour) {
    for (const auto &[known, brush] : mKnown) {
      if (known == colour) {
        return brush;
      }
    }
    mKnown.emplace_back(colour, QVariant(QBrush(ToQColor(colour))));
    return mKnown.back().second;
  }

private:
  std::deque<std::pair<int, QVariant>> mKnown; // keeps what Of returned where it is
};

// Sets a header item's text; true when it showed another.
bool SetHeaderText(QTableWidget *table, Qt::Orientation orientation, int section, const QString &text) {
  const bool horizontal = orientation == Qt::Horizontal;
  QTableWidgetItem *item =
      horizontal ? table->horizontalHeaderItem(section) : table->verticalHeaderItem(section);
  if (item == nullptr) {
    item = new QTableWidgetItem(text);
    if (horizontal) {
      table->setHorizontalHeaderItem(section, item);
    } else {
      table->setVerticalHeaderItem(section, item);
    }
    return true;
  }
  if (item->text() == text) {
    return false;
  }
  item->setText(text);
  return true;
}

// Changed sections of a header, first to last.
struct SectionRange {
  int first = -1;
  int last = -1;
  void Add(int section) {
    first = first < 0 ? section : std::min(first, section);
    last = std::max(last, section);
  }
};

// Writes into the table only what differs from what it shows, so that a refresh of thousands of rows
// that changes a few touches a few items, and one that changes nothing touches none. The model stays
// quiet meanwhile (the program's writes are no user edits); the view repaints once.
void SyncTable(QTableWidget *table, const ControlModel &model, unsigned changes) {
  const bool editable = !Indicator(model);
  const QVariant shownEditable = table->property("cellsEditable");
  const bool editableChanged = !shownEditable.isValid() || shownEditable.toBool() != editable;
  if ((changes & (Bit(Change::Table) | Bit(Change::Value) | Bit(Change::Everything))) == 0 &&
      !editableChanged) {
    return; // dimming, visibility or focus: the cells are as they were
  }
  table->setProperty("cellsEditable", editable);
  const TableContents contents = model.Table();
  const int rows = static_cast<int>(contents.cells.size());
  const int columns = contents.columns;
  table->setUpdatesEnabled(false);
  if (table->columnCount() != columns) {
    table->setColumnCount(columns);
  }
  if (table->rowCount() != rows) {
    table->setRowCount(rows);
  }
  SectionRange columnLabels, rowLabels;
  bool cellsChanged = false;
  {
    const QSignalBlocker quiet(table->model());
    for (int c = 0; c < columns; ++c) {
      if (SetHeaderText(table, Qt::Horizontal, c, Text(contents.columnLabels[static_cast<size_t>(c)]))) {
        columnLabels.Add(c);
      }
    }
    Brushes brushes;
    for (int r = 0; r < rows; ++r) {
      if (SetHeaderText(table, Qt::Vertical, r, Text(contents.rowLabels[static_cast<size_t>(r)]))) {
        rowLabels.Add(r);
      }
      const auto &cells = contents.cells[static_cast<size_t>(r)];
      for (int c = 0; c < columns; ++c) {
        const TableCell &cell = cells[static_cast<size_t>(c)];
        const QString text = Text(ValueAsText(cell.value));
        const QVariant &foreground = brushes.Of(cell.textColour);
        const QVariant &background = brushes.Of(cell.backColour);
        QTableWidgetItem *item = table->item(r, c);
        if (item == nullptr) {
          item = new QTableWidgetItem(text);
          item->setData(Qt::ForegroundRole, foreground);
          item->setData(Qt::BackgroundRole, background);
          item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
          table->setItem(r, c, item);
          cellsChanged = true;
          continue;
        }
        if (CellBeingEdited(table, r, c)) {
          continue;
        }
        if (item->text() != text) {
          item->setText(text);
          cellsChanged = true;
        }
        if (item->data(Qt::ForegroundRole) != foreground) {
          item->setData(Qt::ForegroundRole, foreground);
          cellsChanged = true;
        }
        if (item->data(Qt::BackgroundRole) != background) {
          item->setData(Qt::BackgroundRole, background);
          cellsChanged = true;
        }
        const Qt::ItemFlags flags =
            editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable;
        if (flags != item->flags()) {
          item->setFlags(flags);
          cellsChanged = true;
        }
      }
    }
  }
  // What the quiet model did not tell its views.
  if (columnLabels.last >= 0) {
    table->horizontalHeader()->headerDataChanged(Qt::Horizontal, columnLabels.first, columnLabels.last);
  }
  if (rowLabels.last >= 0) {
    table->verticalHeader()->headerDataChanged(Qt::Vertical, rowLabels.first, rowLabels.last);
  }
  if (cellsChanged) {
    table->viewport()->update();
  }
  // A grid without labels (a display) shows no headers and shares its width among the cells.
  const auto labelled = [](const std::vector<std::string> &labels) {
    return std::any_of(labels.begin(), labels.end(), [](const std::string &l) { return !l.empty(); });
  };
  const bool hasColumnLabels = labelled(contents.columnLabels);
  const bool hasRowLabels = labelled(contents.rowLabels);
  table->horizontalHeader()->setVisible(hasColumnLabels);
  table->horizontalHeader()->setSectionResizeMode(hasColumnLabels ? QHeaderView::Interactive
                                                                  : QHeaderView::Stretch);
  table->verticalHeader()->setVisible(hasRowLabels || hasColumnLabels);
  if (table->indexWidget(table->currentIndex()) != nullptr) {
    table->setUpdatesEnabled(true); // moving the current cell would close the user's editor
    return;
  }
  const CellPoint active = model.ActiveCell();
  if (rows > 0 && columns > 0 && editable) {
    table->setCurrentCell(active.row - 1, active.column - 1);
  } else {
    table->setCurrentCell(-1, -1);
  }
  const auto [firstSelected, selectedCount] = model.SelectedRows();
  table->clearSelection();
  if (selectedCount > 0 && columns > 0) {
    table->setRangeSelected(
        QTableWidgetSelectionRange(firstSelected - 1, 0, firstSelected + selectedCount - 2, columns - 1),
        true);
  }
  table->setUpdatesEnabled(true);
}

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
  mScroller = new PanelScroller(this, mDesignSize);
  // A control that gets the keyboard focus is scrolled into view.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
    if (now != nullptr && !mHasTabs && ControlOf(now) != 0 && sFocusPassedOnByDimming == 0) {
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

QWidget *PanelWidget::ControlWidget(int control) const {
  const auto it = mWidgets.find(control);
  return it == mWidgets.end() ? nullptr : it->second;
}

void PanelWidget::Commit(int control, int event, int data1, int data2) {
  if (!mSyncing) {
    DispatchCtrlEvent(mPanel, control, event, data1, data2);
  }
}

QWidget *PanelWidget::Create(const ControlDescription &control) {
  const int number = control.number;
  const QRect box(control.x, control.y, std::max(control.width, 10), std::max(control.height, 10));
  if (QWidget *device = CreateDeviceDisplay(control, this)) {
    device->setGeometry(control.x, control.y, std::max(control.width, 1), std::max(control.height, 1));
    device->setObjectName(QString("control%1").arg(number));
    return device;
  }
  QWidget *widget = nullptr;
  bool caption = false;
  switch (control.kind) {
  case ControlKind::Command: {
    auto *button = new QPushButton(Text(control.label), this);
    connect(button, &QPushButton::pressed, this, [this, number] { Commit(number, EVENT_LEFT_CLICK); });
    connect(button, &QPushButton::clicked, this, [this, number] { Commit(number, EVENT_COMMIT); });
    widget = button;
    break;
  }
  case ControlKind::Toggle: {
    auto *check = new QCheckBox(Text(control.label), this);
    connect(check, &QCheckBox::toggled, this, [this, number](bool on) {
      if (mSyncing) {
        return;
      }
      if (auto model = FindControl(mPanel, number)) {
        model->SetValue(int64_t{on ? 1 : 0});
      }
      Commit(number, EVENT_VAL_CHANGED);
      Commit(number, EVENT_COMMIT);
    });
    widget = check;
    break;
  }
  case ControlKind::Led: {
    auto *led = new LedWidget(this);
    led->setGeometry(box.x(), box.y(), box.height(), box.height());
    auto *label = new QLabel(Text(control.label), this);
    label->setGeometry(box.x() + box.height() + 4, box.y(), std::max(box.width() - box.height() - 4, 40),
                       box.height());
    mCaptions[number] = label;
    widget = led;
    break;
  }
  case ControlKind::Numeric: {
    auto *spin = new QDoubleSpinBox(this);
    spin->setRange(-DBL_MAX, DBL_MAX);
    spin->setKeyboardTracking(true);
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, number](double value) {
      if (mSyncing) {
        return;
      }
      mEdited.insert(number);
      mEditing.insert(number);
      if (auto model = FindControl(mPanel, number)) {
        model->SetValue(value);
      }
      Commit(number, EVENT_VAL_CHANGED);
    });
    connect(spin->findChild<QLineEdit *>(), &QLineEdit::returnPressed, this,
            [this, number] { CommitEdit(number); });
    spin->installEventFilter(this);
    mFocusWatch[spin] = number;
    widget = spin;
    caption = true;
    break;
  }
  case ControlKind::String: {
    auto *edit = new QLineEdit(this);
    connect(edit, &QLineEdit::textEdited, this, [this, number](const QString &text) {
      mEdited.insert(number);
      mEditing.insert(number);
      if (auto model = FindControl(mPanel, number)) {
        model->SetValue(Latin1(text));
      }
      Commit(number, EVENT_VAL_CHANGED);
    });
    connect(edit, &QLineEdit::returnPressed, this, [this, number] { CommitEdit(number); });
    edit->installEventFilter(this);
    mFocusWatch[edit] = number;
    widget = edit;
    caption = true;
    break;
  }
  case ControlKind::TextBox: {
    auto *text = new QPlainTextEdit(this);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(text, &QPlainTextEdit::textChanged, this, [this, number, text] {
      if (mSyncing) {
        return;
      }
      if (auto model = FindControl(mPanel, number)) {
        model->SetValue(Latin1(text->toPlainText()));
      }
      Commit(number, EVENT_VAL_CHANGED);
    });
    widget = text;
    caption = true;
    break;
  }
  case ControlKind::TextMessage: {
    auto *label = new QLabel(this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    widget = label;
    break;
  }
  case ControlKind::Ring: {
    auto *combo = new QComboBox(this);
    connect(combo, &QComboBox::activated, this, [this, number](int index) {
      if (auto model = FindControl(mPanel, number)) {
        model->SetIndex(index);
      }
      Commit(number, EVENT_VAL_CHANGED);
      Commit(number, EVENT_COMMIT);
    });
    widget = combo;
    caption = true;
    break;
  }
  case ControlKind::Table: {
    auto *table = new QTableWidget(this);
    table->setSelectionMode(QAbstractItemView::ContiguousSelection);
    connect(table, &QTableWidget::itemSelectionChanged, this, [this, number, table] {
      if (mSyncing) {
        return;
      }
      const auto ranges = table->selectedRanges();
      auto model = FindControl(mPanel, number);
      if (!model) {
        return;
      }
      if (ranges.isEmpty()) {
        model->SetSelectedRows(0, 0);
      } else {
        model->SetSelectedRows(ranges.first().topRow() + 1, ranges.first().rowCount());
      }
    });
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    auto *delegate = new CellDelegate(table, mPanel, number);
    table->setItemDelegate(delegate);
    // Writes held back while the editor was open show once it closes.
    connect(delegate, &QAbstractItemDelegate::closeEditor, this,
            [this, number] { QTimer::singleShot(0, this, [this, number] { Sync(number, ~0u); }); });
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setStretchLastSection(true);
    // Optional geometry from the resource: fixed row height (a calendar that lines up with a canvas)
    // and a column width.
    if (const auto it = control.attributes.find("rowheight"); it != control.attributes.end()) {
      const int height = std::max(8, std::atoi(it->second.c_str()));
      table->verticalHeader()->setMinimumSectionSize(height);
      table->verticalHeader()->setDefaultSectionSize(height);
      table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
      QFont font = table->font();
      font.setPixelSize(std::max(7, height - 3));
      table->setFont(font);
      table->horizontalHeader()->setFixedHeight(18);
    }
    if (const auto it = control.attributes.find("colwidth"); it != control.attributes.end()) {
      table->horizontalHeader()->setDefaultSectionSize(std::max(10, std::atoi(it->second.c_str())));
    }
    connect(table, &QTableWidget::itemChanged, this, [this, number](QTableWidgetItem *item) {
      if (mSyncing) {
        return;
      }
      const CellPoint cell{item->column() + 1, item->row() + 1};
      if (auto model = FindControl(mPanel, number)) {
        model->SetCell(cell, Latin1(item->text()));
      }
      Commit(number, EVENT_VAL_CHANGED, cell.row, cell.column);
      Commit(number, EVENT_COMMIT, cell.row, cell.column);
    });
    connect(table, &QTableWidget::currentCellChanged, this, [this, number](int row, int column, int, int) {
      if (!mSyncing && row >= 0 && column >= 0) {
        if (auto model = FindControl(mPanel, number)) {
          model->SetActiveCell({column + 1, row + 1});
        }
      }
    });
    connect(table, &QTableWidget::cellPressed, this,
            [this, number](int row, int column) { Commit(number, EVENT_LEFT_CLICK, row + 1, column + 1); });
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QTableWidget::customContextMenuRequested, this, [this, number, table](const QPoint &at) {
      const QModelIndex index = table->indexAt(at);
      Commit(number, EVENT_RIGHT_CLICK, index.row() + 1, index.column() + 1);
    });
    table->installEventFilter(this);
    mFocusWatch[table] = number;
    widget = table;
    caption = true;
    break;
  }
  case ControlKind::ProgressBar: {
    auto *bar = new QProgressBar(this);
    bar->setRange(0, 100);
    widget = bar;
    caption = true;
    break;
  }
  case ControlKind::Picture: {
    auto *picture = new QLabel(this);
    picture->setScaledContents(true);
    widget = picture;
    break;
  }
  case ControlKind::Canvas: {
    widget = new CanvasWidget(this, [this, number](int x, int y, bool right) {
      Commit(number, right ? EVENT_RIGHT_CLICK : EVENT_LEFT_CLICK, y, x);
    });
    break;
  }
  case ControlKind::Timer: {
    auto *holder = new QWidget(this);
    holder->hide();
    auto *timer = new QTimer(holder);
    timer->setObjectName("timer");
    connect(timer, &QTimer::timeout, this, [this, number] { Commit(number, EVENT_TIMER_TICK); });
    widget = holder;
    break;
  }
  case ControlKind::Frame: {
    auto *frame = new QGroupBox(Text(control.label), this);
    widget = frame;
    break;
  }
  case ControlKind::Tab: {
    auto *tabs = new QTabWidget(this);
    connect(tabs, &QTabWidget::currentChanged, this, [this, number, tabs](int index) {
      if (mSyncing || index < 0) {
        return;
      }
      if (auto *page = dynamic_cast<PanelWidget *>(tabs->widget(index))) {
        UserChangedTab(mPanel, number, page->Handle());
      }
    });
    widget = tabs;
    break;
  }
  }
  if (control.kind != ControlKind::Led) {
    widget->setGeometry(box);
  }
  widget->setObjectName(QString("control%1").arg(number));
  if (caption && !control.label.empty()) {
    auto *label = new QLabel(Text(control.label), this);
    label->setGeometry(box.x(), box.y() - 18, std::max(box.width(), 60), 16);
    mCaptions[number] = label;
  }
  if (control.kind == ControlKind::Frame) {
    widget->lower();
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

void PanelWidget::SyncTabs(QTabWidget *tabs, const ControlModel &model) {
  const auto items = model.Items();
  // Drop pages that are no longer listed (their panels stay loaded, just off the tab control).
  for (int i = tabs->count() - 1; i >= 0; --i) {
    auto *page = dynamic_cast<PanelWidget *>(tabs->widget(i));
    const bool listed = page != nullptr && std::any_of(items.begin(), items.end(), [&](const ListItem &item) {
                          return ValueAsInt(item.value) == page->Handle();
                        });
    if (!listed) {
      QWidget *gone = tabs->widget(i);
      tabs->removeTab(i);
      gone->hide();
      gone->setParent(nullptr);
    }
  }
  for (size_t i = 0; i < items.size(); ++i) {
    auto *page = dynamic_cast<PanelWidget *>(ViewOf(static_cast<int>(ValueAsInt(items[i].value))));
    if (page == nullptr) {
      continue;
    }
    if (tabs->indexOf(page) < 0) {
      // A page larger than its tab scrolls (its own scroll bars) instead of being cut off.
      page->setMinimumSize(0, 0);
      // The tab control shows only the current page; showing a page here would lay every page over it.
      tabs->insertTab(static_cast<int>(i), page, Text(items[i].label));
    }
    tabs->setTabEnabled(tabs->indexOf(page), !items[i].dimmed);
  }
  const int active = model.GetIndex();
  if (active >= 0 && active < tabs->count()) {
    tabs->setCurrentIndex(active);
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
  const Value value = model->GetValue();
  switch (model->Kind()) {
  case ControlKind::Command:
    if (const auto label = model->GetAttribute(ATTR_LABEL_TEXT)) {
      static_cast<QPushButton *>(widget)->setText(Text(ValueAsText(*label)));
    }
    break;
  case ControlKind::Toggle: {
    auto *check = static_cast<QCheckBox *>(widget);
    check->setChecked(ValueAsInt(value) != 0);
    if (const auto label = model->GetAttribute(ATTR_LABEL_TEXT)) {
      check->setText(Text(ValueAsText(*label)));
    }
    check->setAttribute(Qt::WA_TransparentForMouseEvents, Indicator(*model));
    break;
  }
  case ControlKind::Led: {
    auto *led = static_cast<LedWidget *>(widget);
    led->on = ValueAsInt(value) != 0;
    led->onColour = ToQColor(IntAttribute(*model, ATTR_ON_COLOR, VAL_GREEN));
    led->offColour = ToQColor(IntAttribute(*model, ATTR_OFF_COLOR, 0x305030));
    led->update();
    break;
  }
  case ControlKind::Numeric: {
    auto *spin = static_cast<QDoubleSpinBox *>(widget);
    spin->setDecimals(IntAttribute(*model, ATTR_PRECISION, 0));
    const auto min = model->GetAttribute(ATTR_MIN_VALUE);
    const auto max = model->GetAttribute(ATTR_MAX_VALUE);
    spin->setRange(min ? ValueAsDouble(*min) : -1e15, max ? ValueAsDouble(*max) : 1e15);
    spin->setReadOnly(Indicator(*model));
    spin->setButtonSymbols(Indicator(*model) ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
    if (!BeingEdited(control) && spin->value() != ValueAsDouble(value)) {
      spin->setValue(ValueAsDouble(value));
    }
    if (spin->styleSheet() != style) {
      spin->setStyleSheet(style);
    }
    break;
  }
  case ControlKind::String: {
    auto *edit = static_cast<QLineEdit *>(widget);
    const QString text = Text(ValueAsText(value));
    if (!BeingEdited(control) && edit->text() != text) {
      edit->setText(text);
    }
    edit->setMaxLength(IntAttribute(*model, ATTR_MAX_LENGTH, 32767));
    edit->setEchoMode(IntAttribute(*model, ATTR_PASSWORD_MODE, 0) != 0 ? QLineEdit::Password
                                                                       : QLineEdit::Normal);
    edit->setReadOnly(Indicator(*model));
    if (edit->styleSheet() != style) {
      edit->setStyleSheet(style);
    }
    break;
  }
  case ControlKind::TextBox: {
    auto *text = static_cast<QPlainTextEdit *>(widget);
    const QString content = Text(ValueAsText(value));
    if (text->toPlainText() != content) {
      text->setPlainText(content);
      text->moveCursor(QTextCursor::End);
    }
    text->setReadOnly(Indicator(*model));
    text->setStyleSheet(style);
    break;
  }
  case ControlKind::TextMessage: {
    auto *label = static_cast<QLabel *>(widget);
    label->setText(Text(ValueAsText(value)));
    label->setStyleSheet(style);
    break;
  }
  case ControlKind::Ring: {
    auto *combo = static_cast<QComboBox *>(widget);
    const auto items = model->Items();
    bool same = combo->count() == static_cast<int>(items.size());
    for (int i = 0; same && i < combo->count(); ++i) {
      same = combo->itemText(i) == Text(items[i].label);
    }
    if (!same) {
      combo->clear();
      for (const auto &item : items) {
        combo->addItem(Text(item.label));
      }
    }
    combo->setCurrentIndex(model->GetIndex());
    combo->setAttribute(Qt::WA_TransparentForMouseEvents, Indicator(*model));
    break;
  }
  case ControlKind::Table:
    SyncTable(static_cast<QTableWidget *>(widget), *model, changes);
    break;
  case ControlKind::ProgressBar: {
    // The bar's background shows past its value; painted in the fill colour, the bar is full (a
    // finished transfer), whatever its value.
    auto *bar = static_cast<QProgressBar *>(widget);
    const auto background = model->GetAttribute(ATTR_TEXT_BGCOLOR);
    const bool full = background && (ValueAsInt(*background) & 0xFFFFFF) == kProgressFill;
    bar->setValue(full ? bar->maximum() : std::clamp(static_cast<int>(ValueAsInt(value)), 0, bar->maximum()));
    bar->setStyleSheet(
        background ? QString("QProgressBar { background-color: %1; border: 1px solid gray; "
                             "text-align: center; } QProgressBar::chunk { background-color: %2; }")
                         .arg(ToQColor(ValueAsInt(*background)).name(), ToQColor(kProgressFill).name())
                   : QString());
    break;
  }
  case ControlKind::Picture: {
    auto *picture = static_cast<QLabel *>(widget);
    const std::string path = FindResourceFile(ValueAsText(value));
    picture->setPixmap(path.empty() ? QPixmap() : QPixmap(QString::fromLocal8Bit(path.c_str())));
    break;
  }
  case ControlKind::Canvas:
    if (!model->InBatch()) {
      auto *canvas = static_cast<CanvasWidget *>(widget);
      canvas->ops = model->CanvasOps();
      canvas->update();
    }
    break;
  case ControlKind::Timer: {
    auto *timer = widget->findChild<QTimer *>("timer");
    const auto interval = model->GetAttribute(ATTR_INTERVAL);
    timer->setInterval(static_cast<int>((interval ? ValueAsDouble(*interval) : 1.0) * 1000.0));
    const bool enabled = IntAttribute(*model, ATTR_ENABLED, 1) != 0 && !dimmed;
    if (enabled && !timer->isActive()) {
      timer->start();
    } else if (!enabled) {
      timer->stop();
    }
    break;
  }
  case ControlKind::Frame:
    if (const auto label = model->GetAttribute(ATTR_LABEL_TEXT)) {
      static_cast<QGroupBox *>(widget)->setTitle(Text(ValueAsText(*label)));
    }
    break;
  case ControlKind::Tab:
    SyncTabs(static_cast<QTabWidget *>(widget), *model);
    break;
  }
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
  if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
    model->SetValue(Latin1(edit->text()));
  } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(widget)) {
    spin->interpretText();
    model->SetValue(spin->value());
  }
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
