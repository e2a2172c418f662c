/*
 * Test helpers that run the program's window on a real X server and drive it from outside. Input
 * goes through xdotool and wmctrl subprocesses, and frame geometry is read back with xwininfo and
 * xprop. Every wait goes through WaitUntil, which keeps serving the window, so the script can
 * block while the window still paints and handles the injected events. RunWindow runs the script
 * once the loop starts, then empties the save flag, turns down dialogs and quits. Meanwhile a 500
 * ms timer rejects any dialog left open for 45 s, and a HangGuard thread ends the process if the
 * window never closes.
 */
#include "tests/window_x11/real_window.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/events/message_loop.h"
#include "platform/ui/panel_widget.h"
#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_events.h"
#include "protocol/kvb_bus_api.h"
#include "protocol/protocol_hooks.h"
#include "protocol/settings_file.h"
#include "shell/core/startup.h"
#include "shell/gui/link_supervision.h"
#include "shell/gui/window_callbacks.h"
#include "shell/gui/window_startup.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/common/serve_window.h"
#include "tests/common/test_support.h"
#include "tests/support/bus_wired_window.h"
#include "tests/support/main_window_controls.h"
#include "timeswitch/core/ts_transfer.h"

namespace x11 {
namespace {

using sk::test::Press;
using sk::test::RingIndexOf;

// Path of the simulator binary inside the build tree, used by StartController.
const std::string kSim = std::string(SK_BINARY_DIR) + "/sim/kvb-sim";

// Puts the tool in front as argv[0] and runs it with a 20 s limit. A non-zero exit records a
// non-fatal gtest failure with the tool's stderr and returns false, so callers can chain calls
// with &&.
bool Run(const char *tool, std::vector<std::string> args) {
  args.insert(args.begin(), tool);
  const auto result = sk::test::RunProcess(args, 20s);
  if (result.exitCode != 0) {
    ADD_FAILURE() << tool << " failed (" << result.exitCode << "): " << result.err;
    return false;
  }
  return true;
}

bool Xdo(std::vector<std::string> args) {
  return Run(SK_XDOTOOL, std::move(args));
}

// Where a point of the widget is on the screen, once its window is shown and placed.
std::optional<QPoint> ScreenPoint(QWidget *widget, std::optional<QPoint> at) {
  // Gives up after 10 s, with a recorded failure, when the widget is null or never shown. Without
  // `at` it takes the rect's centre: for a 100x40 widget, QRect::center gives (49,19) in widget
  // coordinates.
  if (widget == nullptr || !WaitUntil([&] { return Shown(widget) && widget->isVisible(); }, 10s)) {
    ADD_FAILURE() << "the widget is not shown";
    return std::nullopt;
  }
  return widget->mapToGlobal(at.value_or(widget->rect().center()));
}

// A window that does not end (a deadlock at quit, a quit that is ignored) would hold the test until
// ctest's time-out and leave no trace: after a long while the stacks of every thread are written out
// (when gdb is there) and the test process ends.
class HangGuard {
public:
  // The thread starts in the member initialiser list, so mThread must stay declared last: the
  // mutex, flag and callback it reads are initialised before it.
  explicit HangGuard(std::function<void()> beforeExit)
      : mBeforeExit(std::move(beforeExit)), mThread([this] { Run(); }) {}
  // Sets the flag under the lock and wakes the thread, so the join returns at once instead of
  // after the next 1 s wait.
  ~HangGuard() {
    {
      std::lock_guard lock(mMutex);
      mDone = true;
    }
    mChanged.notify_all();
    mThread.join();
  }
  HangGuard(const HangGuard &) = delete;
  HangGuard &operator=(const HangGuard &) = delete;
  // Called just before the quit, so the 60 s quit limit starts from there.
  void QuitAsked() {
    std::lock_guard lock(mMutex);
    mQuitAt = std::chrono::steady_clock::now();
  }

private:
  // The deadline is 240 s from the guard's start, or 60 s after QuitAsked if that comes sooner.
  // With a quit at 10 s it is 70 s; with a quit at 200 s it stays 240 s. wait_for releases the
  // lock and re-checks at least once a second.
  void Run() {
    std::unique_lock lock(mMutex);
    const auto start = std::chrono::steady_clock::now();
    while (!mDone) {
      auto deadline = start + 240s;
      if (mQuitAt) {
        deadline = std::min(deadline, *mQuitAt + 60s);
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        std::fprintf(stderr, "the window did not end (%s); its threads:\n",
                     mQuitAt ? "60 s after Quit" : "240 s after its start");
        // gdb's stdout goes to this process's stderr and its own errors are discarded, so only the
        // backtraces show in the log.
        const std::string dump =
            "gdb -p " + std::to_string(getpid()) + " -batch -ex 'thread apply all bt 25' 1>&2 2>/dev/null";
        [[maybe_unused]] const int dumped = std::system(dump.c_str());
        // std::_Exit skips destructors and atexit handlers, so this callback is the only cleanup
        // that runs (RunWindow uses it to stop the simulator).
        mBeforeExit();
        std::_Exit(3);
      }
      mChanged.wait_for(lock, 1s);
    }
  }

  std::function<void()> mBeforeExit;
  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mDone = false;
  std::optional<std::chrono::steady_clock::time_point> mQuitAt;
  std::thread mThread;
};

} // namespace

bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
  return sk::test::ServeWindowUntil(done, timeout);
}

void Serve(std::chrono::milliseconds time) {
  // The condition is never true, so this always serves for the full time.
  WaitUntil([] { return false; }, time);
}

bool Click(QWidget *widget, std::optional<QPoint> at, int button) {
  const auto point = ScreenPoint(widget, at);
  if (!point) {
    return false;
  }
  // The server handles the move before the click: both travel on xdotool's one connection.
  return Xdo(
      {"mousemove", std::to_string(point->x()), std::to_string(point->y()), "click", std::to_string(button)});
}

// Two clicks of button 1, 60 ms apart, close enough for a double-click.
bool DoubleClick(QWidget *widget, std::optional<QPoint> at) {
  const auto point = ScreenPoint(widget, at);
  if (!point) {
    return false;
  }
  return Xdo({"mousemove", std::to_string(point->x()), std::to_string(point->y()), "click", "--repeat", "2",
              "--delay", "60", "1"});
}

QLineEdit *OpenCellEditorByDoubleClick(QTableWidget *table, const QModelIndex &index) {
  const auto editor = [&] { return qobject_cast<QLineEdit *>(table->indexWidget(index)); };
  // At most three attempts, stopping as soon as an editor exists. There is a 500 ms pause before
  // each retry, and the 5 s wait happens only when the double-click was sent. scrollTo keeps the
  // cell's visualRect inside the viewport before its centre is taken.
  for (int attempt = 0; attempt < 3 && editor() == nullptr; ++attempt) {
    if (attempt > 0) {
      Serve(500ms);
    }
    table->scrollTo(index);
    if (DoubleClick(table->viewport(), table->visualRect(index).center())) {
      WaitUntil([&] { return editor() != nullptr; }, 5s);
    }
  }
  return editor();
}

bool PressAndDrag(QWidget *widget, QPoint by) {
  const auto point = ScreenPoint(widget, std::nullopt);
  if (!point) {
    return false;
  }
  // The midpoint uses integer division: with by = (101,-30) the pointer goes first to +50,-15 and
  // then to +101,-30.
  const QPoint end = *point + by;
  // In steps, as a hand moves: the button sees the pointer leave it before the release.
  return Xdo({"mousemove", std::to_string(point->x()), std::to_string(point->y()), "mousedown", "1", "sleep",
              "0.3", "mousemove", std::to_string(point->x() + by.x() / 2),
              std::to_string(point->y() + by.y() / 2), "sleep", "0.2", "mousemove", std::to_string(end.x()),
              std::to_string(end.y()), "sleep", "0.3", "mouseup", "1"});
}

bool PressOn(QWidget *widget) {
  const auto point = ScreenPoint(widget, std::nullopt);
  // Short-circuits: no xdotool call when the widget never showed.
  return point &&
         Xdo({"mousemove", std::to_string(point->x()), std::to_string(point->y()), "mousedown", "1"});
}

bool LetGo() {
  return Xdo({"mouseup", "1"});
}

// 40 ms between keystrokes so the window sees each one separately.
bool Key(const std::string &keys) {
  return Xdo({"key", "--delay", "40", keys});
}

bool Type(const std::string &text) {
  return Xdo({"type", "--delay", "40", text});
}

bool CloseByWindowManager(QWidget *widget) {
  if (widget == nullptr || !WaitUntil([&] { return Shown(widget); }, 10s)) {
    ADD_FAILURE() << "no window to close";
    return false;
  }
  // -i makes wmctrl take the numeric X window id of the widget's top-level window.
  return Run(SK_WMCTRL, {"-i", "-c", std::to_string(widget->window()->winId())});
}

QWidget *PanelWidgetOf(int panel) {
  // Null when the panel's view is not a QWidget.
  return dynamic_cast<QWidget *>(ui::ViewOf(panel));
}

QWidget *ControlWidgetOf(int panel, int control) {
  auto *view = dynamic_cast<ui::PanelWidget *>(ui::ViewOf(panel));
  return view == nullptr ? nullptr : view->ControlWidget(control);
}

QWidget *OpenDialog() {
  // When several dialogs are visible, the first one in Qt's top-level list is the one returned.
  for (QWidget *window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && dynamic_cast<ui::PanelWidget *>(window) == nullptr &&
        qobject_cast<QDialog *>(window) != nullptr) {
      return window;
    }
  }
  return nullptr;
}

void WhenDialogShows(std::function<void(QWidget *)> act, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Parented to the application so it outlives the caller; it polls every 50 ms and acts at most
  // once.
  auto *poll = new QTimer(QCoreApplication::instance());
  QObject::connect(poll, &QTimer::timeout, [poll, end, act = std::move(act)] {
    QWidget *dialog = OpenDialog();
    const bool shown = dialog != nullptr && Shown(dialog);
    if (!shown && std::chrono::steady_clock::now() < end) {
      return;
    }
    // Stops at the first shown dialog or at the deadline. deleteLater is needed because the timer
    // is still inside its own slot here.
    poll->stop();
    poll->deleteLater();
    if (!shown) {
      ADD_FAILURE() << "no dialog was shown";
      return;
    }
    act(dialog);
  });
  poll->start(50);
}

bool CellEditorOpen(QTableWidget *table) {
  return table != nullptr && table->indexWidget(table->currentIndex()) != nullptr;
}

bool Shown(QWidget *widget) {
  // isExposed is checked as well as isVisible, because a window can be visible to Qt before the
  // server maps it.
  QWidget *window = widget == nullptr ? nullptr : widget->window();
  return window != nullptr && window->isVisible() && window->windowHandle() != nullptr &&
         window->windowHandle()->isExposed();
}

std::optional<QRect> FrameOnServer(QWidget *widget) {
  if (widget == nullptr || !Shown(widget)) {
    return std::nullopt;
  }
  const std::string id = std::to_string(widget->window()->winId());
  const auto client = sk::test::RunProcess({SK_XWININFO, "-id", id}, 20s);
  const auto extents = sk::test::RunProcess({SK_XPROP, "-id", id, "_NET_FRAME_EXTENTS"}, 20s);
  // Reads the integer after the first occurrence of the label, so the label must be unique in the
  // xwininfo output. std::stoi throws when no digits follow.
  const auto number = [&](const std::string &text, const std::string &label) -> std::optional<int> {
    const auto at = text.find(label);
    if (at == std::string::npos) {
      return std::nullopt;
    }
    return std::stoi(text.substr(at + label.size()));
  };
  const auto x = number(client.out, "Absolute upper-left X:");
  const auto y = number(client.out, "Absolute upper-left Y:");
  const auto width = number(client.out, "Width:");
  const auto height = number(client.out, "Height:");
  int left = 0, right = 0, top = 0, bottom = 0;
  if (!x || !y || !width || !height ||
      std::sscanf(extents.out.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top,
                  &bottom) != 4) {
    return std::nullopt;
  }
  // The client area is widened by the extents (left, right, top, bottom). A client at 100,80 of
  // 800x600 with extents 1,1,22,4 gives 99,58 802x626.
  return QRect(*x - left, *y - top, *width + left + right, *height + top + bottom);
}

bool TitleFits(QWidget *window) {
  // The icon and three buttons of openbox's title bar with their margins, measured on its screenshots.
  constexpr int kTitleBarRoom = 120;
  QFont bold = QApplication::font();
  bold.setBold(true);
  const auto frame = FrameOnServer(window);
  // The title is measured in the bold application font against the frame's width on the server.
  return frame &&
         frame->width() >= QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + kTitleBarRoom;
}

std::string Screenshot(const std::string &name) {
  // Pending paints are processed before the grab so the picture shows the latest state.
  QApplication::processEvents();
  const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string file = (test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "shot") +
                     "_" + name + ".png";
  std::replace(file.begin(), file.end(), '/', '_'); // parameterised tests' names
  const char *folder = std::getenv("SK_SHOT_DIR");
  const std::filesystem::path path =
      folder != nullptr ? std::filesystem::path(folder) / file : std::filesystem::current_path() / file;
  QScreen *screen = QGuiApplication::primaryScreen();
  // grabWindow(0) captures the root window, which is the whole screen.
  if (screen == nullptr || !screen->grabWindow(0).save(QString::fromStdString(path.string()), "PNG")) {
    ADD_FAILURE() << "no screenshot " << path;
  }
  return path.string();
}

void RealWindow::SetUp() {
  // Fails at once when not under the xcb platform.
  ASSERT_EQ(QString(std::getenv("QT_QPA_PLATFORM")), "xcb") << "run through on_xvfb.sh";
  // As the program is installed: the controller model pictures lie beside the resource.
  const std::filesystem::path resources = std::filesystem::path(SK_SOURCE_DIR) / "resources";
  for (const auto &entry : std::filesystem::directory_iterator(resources)) {
    const std::string name = entry.path().filename().string();
    // Only the UI resource file and controller_*.png pictures are copied, into the current folder
    // and over older copies.
    if (name == "MainGUI.uir" || (name.starts_with("controller_") && entry.path().extension() == ".png")) {
      std::filesystem::copy_file(entry.path(), name, std::filesystem::copy_options::overwrite_existing);
    }
  }
}

void RealWindow::TearDown() {
  sim.reset();
}

bool RealWindow::StartController() {
  sk::test::WriteFileBytes("controller.xml", kControllerParameters);
  sim = sk::test::StartSimulatedController(kSim, "controller.xml");
  return sim != nullptr;
}

int RealWindow::RunWindow(const std::function<void()> &script, std::optional<std::string> parameterFile) {
  // Kept static so they outlive the window object that receives them.
  static int argc = 1;
  static char name[] = "test_window_x11";
  static char *argv[] = {name, nullptr};
  ui::QtUserInterface window(argc, argv);
  // Destroyed when RunWindow returns, which stops its watch thread.
  HangGuard hang([this] { sim.reset(); });
  sk::test::WireToTheBusLibrary(window);
  // A dialog nobody answers would hold the test for good: after a long while it is turned down and
  // reported.
  std::map<QWidget *, std::chrono::steady_clock::time_point> seen;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&seen] {
    auto *dialog = qobject_cast<QDialog *>(OpenDialog());
    if (dialog == nullptr) {
      seen.clear();
      return;
    }
    // Each dialog pointer is stamped on first sight, and the map is emptied whenever no dialog is
    // open. A dialog first seen at 0 s is rejected at the first tick after 45 s, about 45.5 s.
    const auto [it, first] = seen.try_emplace(dialog, std::chrono::steady_clock::now());
    if (!first && std::chrono::steady_clock::now() - it->second > 45s) {
      auto *box = qobject_cast<QMessageBox *>(dialog);
      ADD_FAILURE() << "a dialog stayed open: " << (box != nullptr ? box->text().toStdString() : "");
      seen.erase(it);
      dialog->reject();
    }
  });
  guard.start(500);
  // A zero single-shot fires only once the event loop in RunWindowMode runs.
  QTimer::singleShot(0, [&] {
    // The main window is shown, placed by the window manager and has the focus before any input.
    QWidget *main = PanelWidgetOf(Win().handle);
    if (!WaitUntil([&] { return Shown(main) && QApplication::activeWindow() == main; }, 20s)) {
      ADD_FAILURE() << "the main window was not shown and activated";
    } else {
      // A short pause after activation before the script's first input.
      Serve(200ms);
      script();
    }
    // No question may hold the quit: unsaved data is the test's own, and a popup the script left
    // open, or one the quit raises, is turned down.
    Win().needtosave = 0;
    // This timer lives only until this callback returns, and rejects any dialog every 100 ms in
    // the meantime.
    QTimer refuser;
    QObject::connect(&refuser, &QTimer::timeout, [] {
      if (auto *dialog = qobject_cast<QDialog *>(OpenDialog())) {
        dialog->reject();
      }
    });
    refuser.start(100);
    // Quit is ignored while a transfer still ends on the timer thread (after it showed as ended).
    WaitUntil([] { return !QueuedTransferRunning(); }, 60s);
    hang.QuitAsked();
    // Quits as the button's commit event would, on control 5 of the main panel.
    HandleQuitButton(Win().handle, 5, ui::EVENT_COMMIT, nullptr, 0, 0);
  });
  WindowStartArgs args;
  args.parameterFile = std::move(parameterFile);
  // A shut-down cannot fail.
  args.shutdownLibrary = [] { (void)KVB_startEventHandling(nullptr, 0); };
  // Blocks until the window's loop ends. The event loop and time-switch hooks are cleared after
  // it, so nothing still refers to this window once it is destroyed.
  const int code = RunWindowMode(args);
  sk::events::SetCurrentLoop(nullptr);
  SetTimeSwitchHooks(nullptr);
  return code;
}

bool RealWindow::Connect() {
  int index = -1;
  // Index 0 is not accepted as COM99's position.
  if (!WaitUntil([&] { return (index = RingIndexOf("COM99")) > 0; }, 10s)) {
    return false;
  }
  // As a user would: when the port cannot be opened (the simulator's terminal not ready yet on a busy
  // machine), the message is closed and the port chosen again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A fresh closer per attempt: every 100 ms it rejects a shown dialog, such as a failed-open
    // message. It is stopped before the 1 s pause so a late message of a failed attempt is not
    // missed by the wait.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (auto *dialog = qobject_cast<QDialog *>(OpenDialog()); dialog != nullptr && Shown(dialog)) {
        dialog->reject();
      }
    });
    closer.start(100);
    ui::SetCtrlIndex(Win().handle, 3, index);
    Press(Win().handle, 3);
    // A version request that goes unanswered is asked again at a later tick.
    if (WaitUntil(
            [] {
              std::string version;
              ui::GetCtrlVal(Win().handle, 7, version);
              // Connected means the controller is marked present and control 7 shows a non-empty
              // version.
              return Main().ctr_present == 1 && !version.empty();
            },
            20s)) {
      return true;
    }
    closer.stop();
    Serve(1s);
  }
  return false;
}

bool RealWindow::ReadFromController() {
  // The read must first start (ctr_comm 1) and then finish with pcok set. The second wait uses the
  // default 30 s.
  Press(Win().adjustor_handleG, 4);
  return WaitUntil([] { return Main().ctr_comm == 1; }, 10s) &&
         WaitUntil([] { return Main().ctr_comm == 0 && Win().pcok == 1; });
}

bool ShowTab(int pagePanel) {
  auto *tabs = qobject_cast<QTabWidget *>(ControlWidgetOf(Win().handle, Win().tabCtrlG));
  QWidget *page = PanelWidgetOf(pagePanel);
  if (tabs == nullptr || page == nullptr || tabs->indexOf(page) < 0) {
    ADD_FAILURE() << "no tab for panel " << pagePanel;
    return false;
  }
  const int index = tabs->indexOf(page);
  // The tab is clicked with real input at its tab-bar rectangle's centre, then the helper waits
  // until it becomes current.
  return Click(tabs->tabBar(), tabs->tabBar()->tabRect(index).center()) &&
         WaitUntil([&] { return tabs->currentIndex() == index; }, 10s);
}

} // namespace x11
