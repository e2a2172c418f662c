// The parametrisation tab's table on the window's thread, each time until the table has painted the
// rows it shows: the end of a controller read into an empty table (a read holds at most
// PARA_LIST_SIZE parameters), the same read once more with a few values changed, the list editor's
// close over the set the table shows already (no row added or removed), and the list editor's close
// with a set of the given size into an emptied table (the editor can make the set larger than a read).
// Prints the times; never fails on time.
// Usage: bench_window_table [rows] (default 30000). Run with QT_QPA_PLATFORM=offscreen where there is
// no display.
#include <QApplication>
#include <QPixmap>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/panel_widget.h"
#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/window_locks.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "shell/gui/para_table.h"
#include "shell/gui/param_transfers.h"
#include "shell/gui/window_callbacks.h"
#include "state/main_state.h"
#include "state/window_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kParaTable = 6;
constexpr int kEditorClose = 9; // the list editor's Close button
constexpr int kDefaultEditorRows = 30000;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool LoadWindow() {
  if (!std::filesystem::exists(kMainGuiFile)) {
    std::filesystem::copy_file(std::string(SK_SOURCE_DIR) + "/resources/MainGUI.uir", kMainGuiFile);
  }
  RegisterWindowCallbacks(nullptr);
  Win().handle = ui::LoadPanel(0, kMainGuiFile, PANEL_MAIN);
  Win().paralistedit_handleG = ui::LoadPanel(Win().handle, kMainGuiFile, PANEL_PARALIST_EDIT);
  if (!NewWindowLocks()) {
    return false;
  }
  Win().tabCtrlG = ui::EasyTab_ConvertFromCanvas(Win().handle, 23);
  int adjustor = 0;
  if (Win().handle <= 0 || Win().paralistedit_handleG <= 0 || Win().tabCtrlG <= 0 ||
      ui::EasyTab_LoadPanels(Win().handle, Win().tabCtrlG, kMainGuiFile, {{PANEL_ADJUSTOR, &adjustor}}) !=
          0) {
    return false;
  }
  Win().adjustor_handleG = adjustor;
  ui::DisplayPanel(Win().handle);
  QApplication::processEvents();
  return true;
}

QTableWidget *ParameterTable() {
  auto *tab = dynamic_cast<ui::PanelWidget *>(ui::ViewOf(Win().adjustor_handleG));
  return tab == nullptr ? nullptr : qobject_cast<QTableWidget *>(tab->ControlWidget(kParaTable));
}

// Lets the window take every pending change and paints the table (headers and the visible rows) as
// the screen would; the time until then is what the user waits.
void ShowAndPaint(QTableWidget *table) {
  QApplication::processEvents();
  QApplication::processEvents();
  const QPixmap painted = table->grab();
  if (painted.isNull()) {
    std::fprintf(stderr, "the table painted nothing\n");
  }
}

void FillParaList(int count, int changedEvery) {
  ClearParaList();
  for (int i = 0; i < count; ++i) {
    const bool changed = changedEvery > 0 && i % changedEvery == 0;
    // Distinct numbers, never more than the list holds: each is taken.
    (void)AppendParaToList(MakeParaEntry(i, std::to_string(i % 1000 + (changed ? 1 : 0))));
  }
}

int TableRows() {
  int rows = 0;
  ui::GetNumTableRows(Win().adjustor_handleG, kParaTable, rows);
  return rows;
}

struct Figure {
  double refreshed = 0; // the program's refresh returned
  double painted = 0;   // the table has painted
  int rows = 0;
};

template <typename Refresh> Figure Measure(QTableWidget *table, Refresh &&refresh) {
  Figure figure;
  const Clock::time_point start = Clock::now();
  refresh();
  figure.refreshed = MsSince(start);
  ShowAndPaint(table);
  figure.painted = MsSince(start);
  figure.rows = TableRows();
  return figure;
}

void Print(const std::string &what, const Figure &figure, const char *aim = "") {
  std::printf("%-52s rows %6d  refresh %7.1f ms  painted %7.1f ms%s\n", what.c_str(), figure.rows,
              figure.refreshed, figure.painted, aim);
}

Figure CloseListEditor(QTableWidget *table) {
  return Measure(
      table, [] { ui::DispatchCtrlEvent(Win().paralistedit_handleG, kEditorClose, ui::EVENT_COMMIT, 0, 0); });
}

} // namespace

int main(int argc, char **argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : kDefaultEditorRows;
  if (rows < 1) {
    std::fprintf(stderr, "usage: bench_window_table [rows]   (rows >= 1; default %d)\n", kDefaultEditorRows);
    return 2;
  }
  ui::QtUserInterface window(argc, argv);
  if (!LoadWindow()) {
    std::fprintf(stderr, "the window could not be built: %s\n", ui::LastLoadError().c_str());
    return 1;
  }
  QTableWidget *table = ParameterTable();
  if (table == nullptr) {
    std::fprintf(stderr, "the parameter table has no widget\n");
    return 1;
  }
  const int read = std::min(rows, static_cast<int>(PARA_LIST_SIZE));
  SetHeaderText(Files().info_version_pc, "KD9M V3.12");
  std::printf("list editor set: %d rows; a read holds at most %d parameters\n", rows,
              static_cast<int>(PARA_LIST_SIZE));

  FillParaList(read, 0);
  const Figure first = Measure(table, [] { HandleDisplayRefreshAfterRead(0); });
  Print("read: " + std::to_string(read) + " rows into an empty table", first,
        read == PARA_LIST_SIZE ? "  (aim: painted under 300 ms)" : "");

  FillParaList(read, 100);
  const Figure again = Measure(table, [] { HandleDisplayRefreshAfterRead(0); });
  Print("read again: same rows, every 100th value new", again);

  // The editor closed over the set the table shows: every row written again, none added.
  const Figure unchanged = CloseListEditor(table);
  Print("list editor closed, set as shown (adds no row)", unchanged);

  // The editor's set emptied, then grown by created parameters as CreateParamForApp makes them.
  FreeList(Lists().appListG);
  const Figure emptied = CloseListEditor(table);
  for (int i = 0; i < rows; ++i) {
    AppendNode(Lists().appListG, MakeParaEntry(static_cast<ParaNumber>(i), "0", 0));
  }
  const Figure built = CloseListEditor(table);
  Print("list editor closed: " + std::to_string(rows) + " rows into an empty table", built);

  const bool complete = first.rows == read && again.rows == read && unchanged.rows == read &&
                        emptied.rows == 0 && built.rows == rows;
  if (!complete) {
    std::fprintf(stderr, "the table does not show every row\n");
  }
  return complete ? 0 : 1;
}
