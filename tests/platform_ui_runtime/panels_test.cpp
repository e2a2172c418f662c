/*
 * Tests the panel runtime against a small resource file written to disk. It covers loading panels
 * and their controls, binding callbacks by name, events reaching callbacks, a tab control made
 * from a canvas, tab dimming, resource parse errors, skipping refreshes for unchanged writes, and
 * scripted popups. SetUp rewrites MainGUI.uir from kUir and registers every callback name the file
 * uses before any LoadPanel, since loading fails on an unregistered name. The callbacks record
 * their arguments in the global gSeen, which tests read after dispatching.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/runtime/tab_dimming.h"
#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/user_interface_run.h"
#include "tests/common/fifo_feeder.h"

namespace ui {
namespace {

// Panel 1 holds a dimmed ring with two items, a canvas that later becomes a tab control, a numeric
// spanning the unsigned 32-bit range and starting at 5, and a two-column table of two rows; panels
// 2 and 3 serve as tab pages.
constexpr const char *kUir = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<uir>
  <panel number="1" title="Main" width="400" height="300" callback="OnMainPanel">
    <control number="3" kind="ring" label="Port" callback="OnPort" dimmed="1">
      <item label="COM1" value="0"/>
      <item label="COM2" value="1"/>
    </control>
    <control number="23" kind="canvas" callback="OnTab"/>
    <control number="37" kind="numeric" min="0" max="4294967295" value="5"/>
    <control number="40" kind="table" columns="Number;Value" rows="2"/>
  </panel>
  <panel number="2" title="Page A"/>
  <panel number="3" title="Page B"/>
</uir>)";

// Arguments of the most recent control callback plus a running call count; SetUp resets it for
// each test.
struct Seen {
  int panel = 0, control = 0, event = 0, data1 = 0, data2 = 0, calls = 0;
};
Seen gSeen;

int OnPort(int panel, int control, int event, void *, int data1, int data2) {
  // calls carries over from the previous value so repeated events can be counted.
  gSeen = Seen{panel, control, event, data1, data2, gSeen.calls + 1};
  return 0;
}
// The tab canvas reports through the same recorder, so tab-change events land in gSeen as well.
int OnTab(int panel, int control, int event, void *, int data1, int data2) {
  return OnPort(panel, control, event, nullptr, data1, data2);
}
int OnMainPanel(int, int, void *, int, int) {
  return 0;
}

class Panels : public ::testing::Test {
protected:
  void SetUp() override {
    gSeen = {};
    // Rewritten before every test, because one test replaces the file with a FIFO of the same
    // name.
    std::ofstream("MainGUI.uir") << kUir;
    RegisterCtrlCallback("OnPort", OnPort);
    RegisterCtrlCallback("OnTab", OnTab);
    RegisterPanelCallback("OnMainPanel", OnMainPanel);
  }
};

TEST_F(Panels, LoadsControlsWithTheirInitialState) {
  // A positive result is a panel handle; PanelNumber maps it back to the resource's panel number,
  // 1.
  const int main = LoadPanel(0, "MainGUI.uir", 1);
  ASSERT_GT(main, 0) << LastLoadError();
  EXPECT_EQ(PanelNumber(main), 1);
  int dimmed = 0;
  ASSERT_EQ(GetCtrlAttribute(main, 3, ATTR_DIMMED, dimmed), UI_OK);
  EXPECT_EQ(dimmed, 1);
  int items = 0;
  GetNumListItems(main, 3, items);
  EXPECT_EQ(items, 2);
  unsigned serial = 0;
  // The numeric's range reaches 2^32-1, so it is read into an unsigned; here it holds its initial
  // 5.
  GetCtrlVal(main, 37, serial);
  EXPECT_EQ(serial, 5u);
  int rows = 0;
  GetNumTableRows(main, 40, rows);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(CtrlCallbackName(main, 3), "OnPort");
  // An unknown control number and an unknown panel handle are told apart by different error codes.
  EXPECT_EQ(SetCtrlVal(main, 99, 1), UI_ERR_NO_CONTROL);
  EXPECT_EQ(SetCtrlVal(main + 100, 3, 1), UI_ERR_NO_PANEL);
}

TEST_F(Panels, LoadFailuresAreReported) {
  // A missing file and a panel number absent from the file fail with different codes.
  EXPECT_EQ(LoadPanel(0, "Missing.uir", 1), UI_ERR_FILE);
  EXPECT_EQ(LoadPanel(0, "MainGUI.uir", 9), UI_ERR_NOT_IN_FILE);
  // The fixture's registrations do not carry over to the fresh run, so only two of the three
  // callbacks are bound again.
  const UserInterfaceRun fresh; // without the fixture's bindings
  RegisterCtrlCallback("OnPort", OnPort);
  RegisterPanelCallback("OnMainPanel", OnMainPanel);
  EXPECT_EQ(LoadPanel(0, "MainGUI.uir", 1), UI_ERR_NO_CALLBACK) << "OnTab is not registered";
  EXPECT_NE(LastLoadError().find("OnTab"), std::string::npos);
}

TEST_F(Panels, AResourceThatIsNoRegularFileIsRefusedWithoutBlocking) {
  std::filesystem::remove("MainGUI.uir");
  // The regular file has been removed and a FIFO of the same name holds the text; the test expects
  // LoadPanel to refuse it by file type and return instead of waiting on the pipe.
  sk::test::FifoFeeder fifo("MainGUI.uir", kUir);
  ASSERT_TRUE(fifo.Made());
  EXPECT_EQ(LoadPanel(0, "MainGUI.uir", 1), UI_ERR_FILE);
  EXPECT_NE(LastLoadError().find("not a regular file"), std::string::npos) << LastLoadError();
}

TEST_F(Panels, EventsReachTheBoundCallback) {
  const int main = LoadPanel(0, "MainGUI.uir", 1);
  ASSERT_GT(main, 0);
  // A commit on the ring should reach OnPort exactly once, carrying the loaded panel's handle
  // rather than its number in the file.
  DispatchCtrlEvent(main, 3, EVENT_COMMIT, 0, 0);
  EXPECT_EQ(gSeen.calls, 1);
  EXPECT_EQ(gSeen.panel, main);
  EXPECT_EQ(gSeen.control, 3);
  EXPECT_EQ(gSeen.event, EVENT_COMMIT);
}

TEST_F(Panels, TabControlMadeOfTheCanvasReportsChangesWithBothPages) {
  const int main = LoadPanel(0, "MainGUI.uir", 1);
  ASSERT_GT(main, 0);
  // A positive result is the tab control's handle. Its pages are panels 2 and 3 from the same
  // file, with their handles written through the given pointers.
  const int tab = EasyTab_ConvertFromCanvas(main, 23);
  ASSERT_GT(tab, 0);
  int pageA = 0, pageB = 0;
  ASSERT_EQ(EasyTab_LoadPanels(main, tab, "MainGUI.uir", {{2, &pageA}, {3, &pageB}}), UI_OK);
  // Pages keep the order in which they were given, and the first page starts out active.
  EXPECT_EQ(EasyTab_Pages(main, tab), (std::vector<int>{pageA, pageB}));
  int active = 0;
  EasyTab_GetActivePanel(main, tab, active);
  EXPECT_EQ(active, pageA);

  // A user's tab switch reaches OnTab with EVENT_TAB_CHANGED, the new page in data1 and the
  // previous one in data2.
  UserChangedTab(main, tab, pageB);
  EXPECT_EQ(gSeen.event, EVENT_TAB_CHANGED);
  EXPECT_EQ(gSeen.data1, pageB);
  EXPECT_EQ(gSeen.data2, pageA);

  // Removing a page only detaches it. Discarding the host also discards the pages still attached,
  // so pageB's handle stops resolving while pageA stays loaded.
  ASSERT_EQ(EasyTab_RemovePanel(main, tab, pageA), UI_OK);
  EXPECT_EQ(EasyTab_Pages(main, tab), (std::vector<int>{pageB}));
  EXPECT_EQ(PanelNumber(pageA), 2) << "a removed page stays loaded";
  ASSERT_EQ(DiscardPanel(main), UI_OK);
  EXPECT_EQ(PanelNumber(pageB), UI_ERR_NO_PANEL) << "pages go with their host";
}

// DimTabsExcept dims every page but the kept one and lights the kept one again if an earlier call
// dimmed it; UndimAllTabs clears dimming on all pages.
TEST_F(Panels, TabDimmingKeepsOnePageAndUndimsAllAfterwards) {
  const int main = LoadPanel(0, "MainGUI.uir", 1);
  ASSERT_GT(main, 0);
  const int tab = EasyTab_ConvertFromCanvas(main, 23);
  int pageA = 0, pageB = 0;
  ASSERT_EQ(EasyTab_LoadPanels(main, tab, "MainGUI.uir", {{2, &pageA}, {3, &pageB}}), UI_OK);
  const auto dimmed = [&](int page) {
    bool on = false;
    EXPECT_EQ(EasyTab_GetTabDimmed(main, tab, page, on), UI_OK);
    return on;
  };

  DimTabsExcept(main, tab, pageB);
  EXPECT_TRUE(dimmed(pageA));
  EXPECT_FALSE(dimmed(pageB));
  DimTabsExcept(main, tab, pageA);
  EXPECT_FALSE(dimmed(pageA)) << "the kept page comes back when another transfer keeps it";
  EXPECT_TRUE(dimmed(pageB));
  UndimAllTabs(main, tab);
  EXPECT_FALSE(dimmed(pageA));
  EXPECT_FALSE(dimmed(pageB));

  ASSERT_EQ(EasyTab_RemovePanel(main, tab, pageA), UI_OK);
  // The kept page is no longer part of the tab, so no remaining page is exempt and pageB is
  // dimmed.
  DimTabsExcept(main, tab, pageA);
  EXPECT_TRUE(dimmed(pageB)) << "a kept page that was removed keeps no other page lit";
}

// Each case pairs malformed resource text with a fragment the UirError message must contain;
// not_xml expects the file name even though the text is parsed directly.
struct UirErrorCase {
  const char *name;
  const char *text;
  const char *mentions;
};

class UirErrors : public ::testing::TestWithParam<UirErrorCase> {};

TEST_P(UirErrors, NameTheProblem) {
  const auto parsed = ParseUirText(GetParam().text);
  ASSERT_TRUE(std::holds_alternative<UirError>(parsed));
  EXPECT_NE(std::get<UirError>(parsed).message.find(GetParam().mentions), std::string::npos)
      << std::get<UirError>(parsed).message;
}

// bad_number puts a non-numeric number attribute on a panel; the duplicate cases repeat a number
// within its scope; closectrl names a control the panel lacks.
INSTANTIATE_TEST_SUITE_P(
    Cases, UirErrors,
    ::testing::Values(
        UirErrorCase{"not_xml", "<uir><panel", "MainGUI.uir"},
        UirErrorCase{"no_root", "<other/>", "no <uir>"},
        UirErrorCase{"bad_number", R"(<uir><panel number="x"/></uir>)", "not a number"},
        UirErrorCase{"duplicate_panel", R"(<uir><panel number="1"/><panel number="1"/></uir>)", "twice"},
        UirErrorCase{
            "duplicate_control",
            R"(<uir><panel number="1"><control number="2" kind="led"/><control number="2" kind="led"/></panel></uir>)",
            "twice"},
        UirErrorCase{"unknown_kind",
                     R"(<uir><panel number="1"><control number="2" kind="dial"/></panel></uir>)",
                     "unknown kind"},
        UirErrorCase{
            "close_control_missing",
            R"(<uir><panel number="1" closectrl="9"><control number="2" kind="command"/></panel></uir>)",
            "closectrl 9"}),
    [](const auto &info) { return info.param.name; });

// Counts what the window is asked to show; posted work runs when the test says so.
class CountingView final : public PanelView {
public:
  // Refreshes are tallied per control number, with key 0 counting whole-panel changes; the map is
  // owned by the test.
  explicit CountingView(std::map<int, int> &refreshes) : mRefreshes(refreshes) {}
  void Refresh(int control, unsigned) override { ++mRefreshes[control]; }
  void PanelChanged() override { ++mRefreshes[0]; }

private:
  std::map<int, int> &mRefreshes;
};

TEST_F(Panels, WritingWhatAControlHoldsRefreshesNothing) {
  std::vector<std::function<void()>> posted;
  std::map<int, int> refreshes;
  // The three hooks answer whether the caller is on the window's thread (always yes), process
  // pending work (nothing here), and post work into posted, reporting acceptance.
  SetUiThreadHooks(UiThreadHooks{[] { return true; }, [] {},
                                 [&](std::function<void()> work) {
                                   posted.push_back(std::move(work));
                                   return true;
                                 }});
  // Every loaded panel gets a CountingView, so refreshes are counted instead of drawn.
  SetViewFactory([&](int) { return std::make_unique<CountingView>(refreshes); });
  const int main = LoadPanel(0, "MainGUI.uir", 1);
  ASSERT_GT(main, 0) << LastLoadError();
  const auto runPosted = [&] {
    // The queue is moved out before running and the moved-from vector is cleared, so jobs that
    // post more work add to a fresh queue for the next round.
    auto work = std::move(posted);
    posted.clear();
    for (auto &job : work) {
      job();
    }
  };
  // Work posted during loading is run and its refreshes are dropped, so counts start at zero.
  runPosted();
  refreshes.clear();

  // What a periodic refresh writes again and again: the same dimming, value, cell and colours.
  const auto writeAll = [&](int dimmed, int64_t value, const std::string &cell) {
    SetCtrlAttribute(main, 40, ATTR_DIMMED, dimmed);
    SetCtrlVal(main, 37, value);
    SetTableCellVal(main, 40, {2, 1}, cell);
    SetTableCellColours(main, 40, {2, 1}, VAL_BLACK, VAL_WHITE);
    SetPanelAttribute(main, ATTR_DIMMED, Value(int64_t{0}));
    runPosted();
  };
  // The first round changes the table's dimming and cell, the numeric's value and the panel. The
  // test expects one refresh per touched control and one panel change, even though control 40 is
  // written three times.
  writeAll(1, 7, "222");
  EXPECT_EQ(refreshes[40], 1);
  EXPECT_EQ(refreshes[37], 1);
  EXPECT_EQ(refreshes[0], 1);
  refreshes.clear();
  // Repeating identical writes twice must not reach the view at all.
  writeAll(1, 7, "222");
  writeAll(1, 7, "222");
  EXPECT_TRUE(refreshes.empty()) << "nothing changed, nothing is refreshed";
  writeAll(0, 8, "223");
  EXPECT_EQ(refreshes[40], 1) << "a change is shown";
  EXPECT_EQ(refreshes[37], 1);

  // The view factory and thread hooks are process-wide, so they are reset for later tests.
  SetViewFactory(nullptr);
  ClearUiThreadHooks();
}

TEST(Popups, ScriptedResponderAnswersFromAnyThread) {
  std::vector<PopupRequest> asked;
  // Every popup is answered here in place of a window, on whichever thread asked; each request is
  // recorded for the checks below.
  SetPopupResponder([&](const PopupRequest &request) {
    asked.push_back(request);
    PopupAnswer answer;
    // File selection answers VAL_NEW_FILE_SELECTED and anything else answers 1; both carry the
    // same path.
    answer.result = request.kind == PopupRequest::Kind::FileSelect ? VAL_NEW_FILE_SELECTED : 1;
    answer.path = "/tmp/list.xml";
    return answer;
  });
  std::string path;
  int confirmed = 0, selected = 0;
  std::thread worker([&] {
    confirmed = ConfirmPopup("KVB Servicekit v1.29", "Overwrite?");
    // The final true asks for a save dialog, which shows up as asked[1].save.
    selected = FileSelectPopup("/tmp", "list.xml", "*.xml;*.par", "Save", true, path);
  });
  worker.join();
  EXPECT_EQ(confirmed, 1);
  EXPECT_EQ(selected, VAL_NEW_FILE_SELECTED);
  EXPECT_EQ(path, "/tmp/list.xml");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, "KVB Servicekit v1.29");
  EXPECT_TRUE(asked[1].save);
  // With the responder cleared and no window, ConfirmPopup answers 0.
  SetPopupResponder(nullptr);
  EXPECT_EQ(ConfirmPopup("t", "without a window nobody can say yes"), 0);
}

} // namespace
} // namespace ui
