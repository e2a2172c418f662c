#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <utility>

#include "platform/ui/controls/control_kinds.h"

namespace ui {
namespace {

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

  // A text that Latin-1 cannot hold is refused with a message: the cell keeps its value.
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override {
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
      std::string row;
      (void)GetTableRowLabel(mPanel, mControl, index.row() + 1, row);
      if (!UserLatin1(line->text(), mPanel, mControl, row)) {
        return;
      }
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

  // Tab and Shift+Tab leave the table also from an open editor (the item view would open the next
  // cell's): what was typed is committed first, through the table's checks, as Return commits it.
  bool eventFilter(QObject *object, QEvent *event) override {
    auto *editor = qobject_cast<QWidget *>(object);
    if (editor == nullptr || event->type() != QEvent::KeyPress) {
      return QStyledItemDelegate::eventFilter(object, event);
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) {
      return QStyledItemDelegate::eventFilter(object, event);
    }
    const QPointer<QWidget> guarded(editor);
    const QPointer<QAbstractItemView> table(qobject_cast<QAbstractItemView *>(parent()));
    const int keyCode = key->key();
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    emit commitData(editor);
    // A refusal's message box may already have closed the editor.
    if (guarded != nullptr) {
      emit closeEditor(guarded, NoHint);
    }
    if (table != nullptr && table->hasFocus()) {
      QKeyEvent leave(QEvent::KeyPress, keyCode, modifiers);
      QCoreApplication::sendEvent(table, &leave);
    }
    return true;
  }

private:
  const int mPanel;
  const int mControl;
};

// A table cell with its editor open belongs to the user: no refresh may touch it.
bool CellBeingEdited(QTableWidget *table, int row, int column) {
  return table->indexWidget(table->model()->index(row, column)) != nullptr;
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
  table->verticalHeader()->setVisible(hasRowLabels);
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

class Table final : public ControlAdapter {
public:
  QWidget *Create(const ControlDescription &control, ControlHost &host) const override {
    ControlHost *panel = &host;
    const int number = control.number;
    auto *table = new QTableWidget(host.Surface());
    table->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Tab and Shift+Tab leave the table, as in desktop programs; the arrow keys move between cells.
    table->setTabKeyNavigation(false);
    QObject::connect(table, &QTableWidget::itemSelectionChanged, host.Surface(), [panel, number, table] {
      if (panel->Syncing()) {
        return;
      }
      const auto ranges = table->selectedRanges();
      auto model = FindControl(panel->Panel(), number);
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
    auto *delegate = new CellDelegate(table, host.Panel(), number);
    table->setItemDelegate(delegate);
    // Writes held back while the editor was open show once it closes.
    QObject::connect(delegate, &QAbstractItemDelegate::closeEditor, host.Surface(),
                     [panel, number] { panel->SyncLater(number); });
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
    QObject::connect(table, &QTableWidget::itemChanged, host.Surface(),
                     [panel, number](QTableWidgetItem *item) {
                       if (panel->Syncing()) {
                         return;
                       }
                       const CellPoint cell{item->column() + 1, item->row() + 1};
                       if (auto model = FindControl(panel->Panel(), number)) {
                         model->SetCell(cell, Latin1(item->text()));
                       }
                       panel->Commit(number, EVENT_VAL_CHANGED, cell.row, cell.column);
                       panel->Commit(number, EVENT_COMMIT, cell.row, cell.column);
                     });
    QObject::connect(table, &QTableWidget::currentCellChanged, host.Surface(),
                     [panel, number](int row, int column, int, int) {
                       if (!panel->Syncing() && row >= 0 && column >= 0) {
                         if (auto model = FindControl(panel->Panel(), number)) {
                           model->SetActiveCell({column + 1, row + 1});
                         }
                       }
                     });
    QObject::connect(table, &QTableWidget::cellPressed, host.Surface(), [panel, number](int row, int column) {
      panel->Commit(number, EVENT_LEFT_CLICK, row + 1, column + 1);
    });
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(table, &QTableWidget::customContextMenuRequested, host.Surface(),
                     [panel, number, table](const QPoint &at) {
                       const QModelIndex index = table->indexAt(at);
                       panel->Commit(number, EVENT_RIGHT_CLICK, index.row() + 1, index.column() + 1);
                     });
    host.WatchFocus(table, number);
    return table;
  }
  bool Captioned() const override { return true; }
  void Sync(QWidget *widget, const ControlModel &model, const SyncState &state) const override {
    SyncTable(static_cast<QTableWidget *>(widget), model, state.changes);
  }
};

} // namespace

const ControlAdapter &TableAdapter() {
  return OneOf<Table>();
}

} // namespace ui
