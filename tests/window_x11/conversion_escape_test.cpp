// Esc during a log conversion on a real display: one Esc asks one question, whether the question is
// answered by the mouse or by a key, and a keyboard answer is taken as given.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "logconv/gui/log_conv_tab.h"
#include "logconv/gui/tab_controls.h"
#include "platform/ui/runtime/ui.h"
#include "protocol/file_scrambling.h"
#include "protocol/run_settings.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/logconv/log_fixture.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;
namespace fs = std::filesystem;
using sk::logconv::CONV_IDLE;
using sk::logconv::CONV_READING;
using sk::logconv::CONV_SAVING;

constexpr std::uint8_t kKey = 0x5A;
constexpr int kLogs = 4;
constexpr int kEventsPerLog = 30000;
constexpr const char *kQuestionTitle = "Cancel conversion !";

QMessageBox *OpenQuestion() {
  auto *box = qobject_cast<QMessageBox *>(OpenDialog());
  return box != nullptr && box->windowTitle() == kQuestionTitle && Shown(box) ? box : nullptr;
}

struct EscapeCase {
  const char *name;
  std::uint32_t phase; // the state in which Esc is pressed
  const char *statusAtEnd;
};

class ConversionEscape : public RealWindow, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(ConversionEscape, OneEscAsksOneQuestionAndReturnAnswersIt) {
  const EscapeCase &c = GetParam();
  const fs::path controller = fs::current_path() / "00012345";
  sk::test::LogFolderFixture logs(controller, kKey);
  std::vector<std::string> names;
  for (int log = 0; log < kLogs; ++log) {
    names.push_back("l" + std::to_string(log) + ".log");
    logs.AddScrambled(
        logs.LogFolder("LOG", 1), names.back(),
        sk::test::PlainLog(sk::test::GeneratedLog(2015, 5, 10 + log, sk::test::Ms(8, 0, 0), kEventsPerLog)),
        sk::test::LocalTime(2015, 5, 10, 12, 0, 0));
  }
  logs.AddIdx(logs.LogFolder("LOG", 1), names);
  const fs::path out = fs::current_path() / "out";
  fs::create_directories(out);
  Settings().ubEncKeyG = kKey;
  // The folder and save dialogs answer from the script; the question is the real one.
  ui::SetPopupResponder([&](const ui::PopupRequest &request) {
    ui::PopupAnswer answer;
    if (request.kind == ui::PopupRequest::Kind::DirSelect) {
      answer.path = controller.string();
      answer.result = 1;
    } else if (request.kind == ui::PopupRequest::Kind::FileSelect) {
      answer.path = (out / "report.xlsx").string();
      answer.result = ui::VAL_NEW_FILE_SELECTED;
    }
    return answer;
  });

  int questions = 0;
  bool open = false, answered = false, ended = false;
  std::string status;
  EXPECT_EQ(RunWindow([&] {
              const int panel = Win().log_conv_handleG;
              if (!ShowTab(panel)) {
                return;
              }
              ui::DispatchCtrlEvent(panel, sk::logconv::kSelectFolderButton, ui::EVENT_COMMIT, 0, 0);
              // Every question that opens is counted; the first is answered with Return below, any
              // further one is closed as the user would, with its mouse.
              QTimer watch;
              QObject::connect(&watch, &QTimer::timeout, [&] {
                QMessageBox *box = OpenQuestion();
                if (box == nullptr) {
                  open = false;
                  return;
                }
                if (!open) {
                  open = true;
                  ++questions;
                }
                if (questions > 1) {
                  Screenshot("question_again");
                  QTimer::singleShot(0, box, &QMessageBox::reject); // as Esc would: the run goes on
                }
              });
              watch.start(20);
              Click(ControlWidgetOf(panel, sk::logconv::kConvertButton));
              if (!WaitUntil([&] { return sk::logconv::LogConversion().state.load() == c.phase; }, 60s)) {
                ADD_FAILURE() << "the conversion never reached the state " << c.phase;
                return;
              }
              // The question runs its own loop: it is answered from there, as the user would, with Return.
              WhenDialogShows([&](QWidget *dialog) {
                auto *box = qobject_cast<QMessageBox *>(dialog);
                if (box == nullptr || box->windowTitle() != kQuestionTitle) {
                  ADD_FAILURE() << "another dialog than the question";
                  return;
                }
                WaitUntil([&] { return QApplication::activeWindow() == box; }, 10s);
                Screenshot("question");
                Key("Return");
                answered = WaitUntil([&] { return !box->isVisible(); }, 10s);
              });
              Key("Escape");
              WaitUntil([&] { return answered; }, 40s);
              // A question that comes back does so at once: the Esc is handled again when the first
              // one closes.
              Serve(2s);
              ended = WaitUntil([] { return !sk::logconv::ConversionRunning(); }, 120s);
              ui::GetCtrlVal(panel, sk::logconv::kStatusText, status);
              Screenshot("ended");
              watch.stop();
            }),
            0);
  ui::SetPopupResponder(nullptr);
  EXPECT_TRUE(answered) << "Return did not answer the question";
  EXPECT_EQ(questions, 1) << "one Esc, one question";
  EXPECT_TRUE(ended);
  EXPECT_EQ(status, c.statusAtEnd) << "Return keeps the run going to its end";
}

INSTANTIATE_TEST_SUITE_P(Phases, ConversionEscape,
                         ::testing::Values(EscapeCase{"Reading", CONV_READING, "Events have been converted."},
                                           EscapeCase{"Saving", CONV_SAVING, "Events have been converted."}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
