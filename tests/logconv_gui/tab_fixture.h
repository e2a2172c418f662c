/*
 * Gives each test a folder of its own, named after the test, with tmp and out beneath it, and
 * loads the log-conversion panel after registering the tab's callbacks. FakeWindowLoop is the
 * first data member, so the thread that constructs the fixture counts as the user-interface
 * thread, and posted work waits in a queue until RunPending runs it. SetUp routes popups to
 * Answer, and routes the Esc question and the folder opener to lambdas. The deque fields feed
 * answers in order and the vectors collect what was asked. Tests commit controls, pump the queue
 * with WaitForEnd, then read controls, report files and leftover temporaries.
 */
#pragma once
// The log-conversion tab loaded from the real MainGUI.uir without a display. The test thread plays
// the user-interface thread: it runs what the worker posts there (its popups and its end) while it
// waits. Folder and save dialogs, messages, the Esc question and the folder opener answer from a
// script and are recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "logconv/core/log_folder_scan.h"
#include "logconv/gui/log_conv_tab.h"
#include "logconv/gui/tab_controls.h"
#include "platform/ui/runtime/ui.h"
#include "protocol/file_scrambling.h"
#include "protocol/run_settings.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/common/test_support.h"
#include "tests/logconv/conversion_fixture.h"
#include "tests/logconv/log_fixture.h"
#include "tests/platform_workbook/xlsx_reader.h"

namespace sk::logconv::tabtest {

namespace fs = std::filesystem;
using sk::test::Entry;
using sk::test::LogSpec;
using sk::test::Ms;
using sk::test::TimeStamp;

// The same key goes into the run settings and into the log-folder fixture, so the files the
// fixture scrambles and the settings the tab runs with agree.
constexpr std::uint8_t kKey = 0x5A;
// Bound on WaitForEnd's polling; with its 1 ms sleeps that is at most about 120000 passes over the
// queue.
constexpr std::chrono::seconds kRunLimit{120};

// Runs posted work when the test thread asks for it.
class FakeWindowLoop {
public:
  FakeWindowLoop() {
    const auto self = std::this_thread::get_id();
    // Hooks, in order: whether the caller is the constructing thread, a call that drains the queue
    // at once, and a post that queues the work and always reports it accepted.
    ui::SetUiThreadHooks(ui::UiThreadHooks{[self] { return std::this_thread::get_id() == self; },
                                           [this] { RunPending(); },
                                           [this](std::function<void()> work) {
                                             // The worker posts from its own thread while the test
                                             // thread may be swapping the queue in RunPending, so
                                             // both sides take this lock.
                                             const std::lock_guard lock(mutex_);
                                             queue_.push_back(std::move(work));
                                             return true;
                                           }});
  }
  // The hooks capture this, so they are cleared before the queue and mutex they use are destroyed.
  ~FakeWindowLoop() { ui::ClearUiThreadHooks(); }
  FakeWindowLoop(const FakeWindowLoop &) = delete;
  FakeWindowLoop &operator=(const FakeWindowLoop &) = delete;

  // Swaps the queue out under the lock and runs the items without it, so work that posts again
  // neither deadlocks on the mutex nor runs in this pass; it waits for the next call.
  void RunPending() {
    std::deque<std::function<void()>> work;
    {
      const std::lock_guard lock(mutex_);
      work.swap(queue_);
    }
    for (auto &item : work) {
      item();
    }
  }

private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

using fixture::Log;

class LogConvTabTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Relative to the working directory; create_directories below accepts folders already left by
    // an earlier run of the same test.
    base_ = fs::current_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    tmp_ = base_ / "tmp";
    out_ = base_ / "out";
    fs::create_directories(tmp_);
    fs::create_directories(out_);
    // Temporaries then land in tmp_, where LeftoverTemporaries looks; TearDown unsets it again.
    setenv("TMPDIR", tmp_.c_str(), 1);
    Settings().ubEncKeyG = kKey;
    Main().gui = 1;
    // Copied into the working directory before the panel load, overwriting any copy an earlier
    // test left.
    fs::copy_file(std::string(SK_SOURCE_DIR) + "/resources/MainGUI.uir", "MainGUI.uir",
                  fs::copy_options::overwrite_existing);
    RegisterLogConvCallbacks();
    panel_ = ui::LoadPanel(0, kMainGuiFile, PANEL_LOGCONV);
    ASSERT_GT(panel_, 0) << ui::LastLoadError();
    Win().log_conv_handleG = panel_;
    // The fixture's logs live under base_/00012345 and are scrambled with kKey.
    fixture_.emplace(base_ / "00012345", kKey);

    ui::SetPopupResponder([this](const ui::PopupRequest &request) { return Answer(request); });
    // Records each question with its withCancel flag and pops the next scripted answer; with the
    // deque empty it answers Cancel, so an unscripted Esc question declines.
    SetCancelQuestion([this](const std::string &text, bool withCancel) {
      questions.emplace_back(text, withCancel);
      const CancelAnswer answer = cancelAnswers.empty() ? CancelAnswer::Cancel : cancelAnswers.front();
      if (!cancelAnswers.empty()) {
        cancelAnswers.pop_front();
      }
      return answer;
    });
    // Each folder the tab asks to open is recorded; openSucceeds lets a test make the opener
    // report failure.
    SetFolderOpener([this](const std::string &folder) {
      opened.push_back(folder);
      return openSucceeds;
    });
  }

  // The panel is discarded and all thread-pool functions are waited for before the responders are
  // cleared, so no worker still running can call a responder that is gone.
  void TearDown() override {
    ui::DispatchPanelEvent(panel_, EVENT_DISCARD, 0, 0);
    ui::CmtWaitForAllThreadPoolFunctions();
    ui::SetPopupResponder(nullptr);
    SetCancelQuestion(nullptr);
    SetFolderOpener(nullptr);
    unsetenv("TMPDIR");
    Main().gui = 0;
  }

  ui::PopupAnswer Answer(const ui::PopupRequest &request) {
    // Starts default-constructed, which is what a folder dialog gets once folderAnswers has run
    // out.
    ui::PopupAnswer answer;
    switch (request.kind) {
    case ui::PopupRequest::Kind::DirSelect:
      dirDialogs.push_back(request);
      // The hook runs before an answer is taken, so it can still queue one for this very dialog.
      if (onDirDialog) {
        onDirDialog();
      }
      if (!folderAnswers.empty()) {
        // For example, folderAnswers {"/a", ""} gives the first dialog path "/a" with result 1,
        // and the second an empty path with result 0.
        answer.path = folderAnswers.front();
        answer.result = answer.path.empty() ? 0 : 1;
        folderAnswers.pop_front();
      }
      break;
    case ui::PopupRequest::Kind::FileSelect:
      saveDialogs.push_back(request);
      if (onSaveDialog) {
        onSaveDialog();
      }
      // savePath is read, not consumed: every save dialog of a test gets the same answer until the
      // test changes it.
      answer.path = savePath;
      answer.result = savePath.empty() ? ui::VAL_NO_FILE_SELECTED : ui::VAL_NEW_FILE_SELECTED;
      break;
    default:
      // Title and message are joined by a bar, e.g. "T" and "M" give "T|M", so one string
      // comparison checks both.
      messages.push_back(request.title + "|" + request.message);
      if (onMessage) {
        onMessage(request);
      }
      break;
    }
    return answer;
  }

  // LOG logs carry an old file time, so that start-up logs made later sort after them.
  fs::path AddLog(const std::string &sub, std::uint32_t folder, const std::string &name,
                  const LogSpec &logSpec, std::time_t modified = sk::test::LocalTime(2015, 5, 10, 12, 0, 0)) {
    // The file goes into the fixture's LogFolder(sub, folder) as a scrambled PlainLog of logSpec,
    // with modified as its file time.
    return fixture_->AddScrambled(fixture_->LogFolder(sub, folder), name, sk::test::PlainLog(logSpec),
                                  modified);
  }
  void AddIdx(const std::string &sub, std::uint32_t folder, const std::vector<std::string> &lines) {
    fixture_->AddIdx(fixture_->LogFolder(sub, folder), lines);
  }

  // Returns what the control's callback returned for the commit event.
  int Commit(int control) { return ui::DispatchCtrlEvent(panel_, control, ui::EVENT_COMMIT, 0, 0); }
  int Key(int key) { return ui::DispatchPanelEvent(panel_, EVENT_KEYPRESS, key, 0); }

  void SelectFolder(const fs::path &folder) {
    // Queued before the commit, since the folder dialog that the commit opens is answered from
    // this deque.
    folderAnswers.push_back(folder.string());
    Commit(kSelectFolderButton);
  }

  // Starts a conversion and serves the window until its end has been handled.
  void ConvertAndWait() {
    Commit(kConvertButton);
    WaitForEnd();
  }
  // A loaded machine takes many times a run's few seconds: the limit only ends a run that never ends.
  void WaitForEnd() {
    const auto limit = std::chrono::steady_clock::now() + kRunLimit;
    // Each pass runs what the worker posted, its popups and its end; without it the run could not
    // finish.
    while (ConversionRunning() && std::chrono::steady_clock::now() < limit) {
      loop_.RunPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A failed ASSERT here returns only from this helper; the calling test carries on unless it
    // checks for a fatal failure.
    ASSERT_FALSE(ConversionRunning()) << "the conversion did not end";
  }

  std::string Text(int control) const {
    std::string text;
    ui::GetCtrlVal(panel_, control, text);
    return text;
  }
  int Int(int control) const {
    // Starts at -1, so a read that leaves it untouched shows as -1; Attribute does the same.
    int value = -1;
    ui::GetCtrlVal(panel_, control, value);
    return value;
  }
  int Attribute(int control, int attribute) const {
    int value = -1;
    ui::GetCtrlAttribute(panel_, control, attribute, value);
    return value;
  }
  std::string Label(int control) const {
    ui::Value value;
    ui::GetCtrlAttribute(panel_, control, ui::ATTR_LABEL_TEXT, value);
    return ui::ValueAsText(value);
  }
  // Dimmed needs exactly 1, while Visible accepts any nonzero value, so a failed read (-1) counts
  // as not dimmed but visible.
  bool Dimmed(int control) const { return Attribute(control, ui::ATTR_DIMMED) == 1; }
  bool Visible(int control) const { return Attribute(control, ui::ATTR_VISIBLE) != 0; }

  std::vector<std::string> OutputFiles(const std::string &extension) const {
    std::vector<std::string> names;
    // A missing report folder gives an empty list instead of an error from directory_iterator.
    if (fs::exists(out_ / "report")) {
      for (const auto &entry : fs::directory_iterator(out_ / "report")) {
        // extension() includes the dot, so callers pass e.g. ".xlsx".
        if (entry.path().extension() == extension) {
          names.push_back(entry.path().filename().string());
        }
      }
    }
    // Sorted so that tests can compare against a fixed list whatever the directory order.
    std::sort(names.begin(), names.end());
    return names;
  }
  sk::test::XlsxSheet Sheet(const std::string &name) const {
    sk::test::XlsxSheet sheet;
    // EXPECT rather than ASSERT, so a failed load is recorded and the sheet is still returned.
    EXPECT_TRUE(sheet.Load((out_ / "report" / name).string())) << sheet.Error();
    return sheet;
  }
  // Temporary files other than the index.
  std::vector<std::string> LeftoverTemporaries() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(tmp_)) {
      // Whole path strings are compared, so the index is skipped only if TemporaryIndexPath()
      // spells its path inside tmp_ the same way; the result is left in directory order.
      if (entry.path().string() != TemporaryIndexPath()) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }

  // Declared first, so its hooks are in place before SetUp and are removed only after every other
  // member has been destroyed.
  FakeWindowLoop loop_;
  fs::path base_, tmp_, out_;
  int panel_ = 0;
  // Optional because its folder depends on the test's name, which is known only in SetUp.
  std::optional<sk::test::LogFolderFixture> fixture_;

  std::deque<std::string> folderAnswers; // empty text cancels; none left cancels
  std::string savePath;                  // empty cancels
  std::function<void()> onDirDialog;
  std::function<void()> onSaveDialog;
  std::function<void(const ui::PopupRequest &)> onMessage;
  std::deque<CancelAnswer> cancelAnswers;
  bool openSucceeds = true;

  // Filled by Answer, the Esc question and the folder opener; tests compare them after acting.
  std::vector<ui::PopupRequest> dirDialogs, saveDialogs;
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, bool>> questions;
  std::vector<std::string> opened;
};

} // namespace sk::logconv::tabtest
