// The question that Esc asks during a log conversion, on a real display: the buttons it names, each
// labelled, answered by a real click or key.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QtGlobal>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "logconv/gui/tab_desktop.h"
#include "tests/window_x11/real_window.h"

namespace {

using namespace x11;
using sk::logconv::CancelAnswer;

// Qt may call a message handler from any thread that logs, so the collected messages are guarded
// by this mutex.
std::mutex gWarningsMutex;
std::vector<std::string> gWarnings;

// Debug and info messages are dropped. Warnings and anything more severe are kept for the
// ButtonRole check.
void CollectWarning(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type != QtDebugMsg && type != QtInfoMsg) {
    std::lock_guard lock(gWarningsMutex);
    gWarnings.push_back(message.toStdString());
  }
}

struct QuestionCase {
  const char *name;
  bool reading; // reading: yes, no and cancel; saving: yes and no
  // A button label to click, or "Escape" to press that key instead.
  const char *press;
  CancelAnswer expected;
};

class ConversionQuestion : public RealWindow, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(ConversionQuestion, ShowsTheNamedButtonsAndTakesTheAnswer) {
  const QuestionCase &c = GetParam();
  std::vector<std::string> labels;
  // Starting from Cancel, the answer is overwritten only if AskCancelQuestion returns.
  CancelAnswer answer = CancelAnswer::Cancel;
  bool asked = false, titleFits = false;
  // The handler is installed before the window runs, so warnings raised while the box is built are
  // caught. The previous handler comes back afterwards.
  const QtMessageHandler previous = qInstallMessageHandler(CollectWarning);
  EXPECT_EQ(RunWindow([&] {
              WhenDialogShows([&](QWidget *dialog) {
                auto *box = qobject_cast<QMessageBox *>(dialog);
                if (box == nullptr) {
                  ADD_FAILURE() << "the question is no message box";
                  return;
                }
                asked = true;
                titleFits = TitleFits(box);
                Screenshot("question");
                QAbstractButton *target = nullptr;
                for (QAbstractButton *button : box->buttons()) {
                  // remove('&') strips mnemonic markers, so "&Yes" compares as "Yes".
                  const std::string label = button->text().remove('&').toStdString();
                  labels.push_back(label);
                  if (label == c.press) {
                    target = button;
                  }
                }
                // If press names no button and is not "Escape", nothing is pressed, and the wait
                // below fails.
                if (target != nullptr) {
                  Click(target);
                } else if (std::string(c.press) == "Escape") {
                  Key("Escape");
                }
                if (!WaitUntil([&] { return !box->isVisible(); }, 10s)) {
                  ADD_FAILURE() << "the answer did not close the question";
                  // reject ends the question's own loop, so AskCancelQuestion returns and the
                  // window can close.
                  box->reject();
                }
              });
              // AskCancelQuestion blocks in the box's loop. That is why the answering handler was
              // registered before this call.
              answer = sk::logconv::desktop::AskCancelQuestion(
                  c.reading ? "12 events have been already read out.\nDo you want to save them ?"
                            : "Events are being saved.\nDo you want to continue ?",
                  c.reading);
            }),
            0);
  qInstallMessageHandler(previous);
  ASSERT_TRUE(asked);
  EXPECT_TRUE(titleFits) << "the title is cut short";
  // Each named button once, each labelled (the order is the desktop style's).
  const std::set<std::string> expected =
      c.reading ? std::set<std::string>{"Yes", "No", "Cancel"} : std::set<std::string>{"Yes", "No"};
  // Set equality alone would accept a label shown twice. The size check below rejects that.
  EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()), expected);
  EXPECT_EQ(labels.size(), expected.size());
  EXPECT_EQ(answer, c.expected);
  std::lock_guard lock(gWarningsMutex);
  for (const auto &warning : gWarnings) {
    // Any warning that mentions ButtonRole fails the case.
    EXPECT_EQ(warning.find("ButtonRole"), std::string::npos) << warning;
  }
}

// Escape maps to Yes while saving and to Cancel while reading.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConversionQuestion,
    ::testing::Values(QuestionCase{"SavingNo", false, "No", CancelAnswer::No},
                      QuestionCase{"SavingYes", false, "Yes", CancelAnswer::Yes},
                      QuestionCase{"SavingEscapeKeepsSaving", false, "Escape", CancelAnswer::Yes},
                      QuestionCase{"ReadingYes", true, "Yes", CancelAnswer::Yes},
                      QuestionCase{"ReadingCancel", true, "Cancel", CancelAnswer::Cancel},
                      QuestionCase{"ReadingEscapeKeepsReading", true, "Escape", CancelAnswer::Cancel}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
