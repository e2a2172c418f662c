// The time-switch transfers' progress, stop toggle and messages on the real tab's controls.
#include <gtest/gtest.h>

#include "protocol/link_clock.h"
#include "state/window_state.h"
#include "tests/fakes/link_harness.h"
#include "tests/timeswitch_gui/ts_panel_fixture.h"
#include "timeswitch/core/ts_transfer.h"
#include "timeswitch/core/ts_transfer_view.h"

namespace {

using tstab::Tab;
using tstab::Visible;

// Reads a control's text through the ui layer so the progress messages can be compared as strings.
std::string Text(int panel, int control) {
  std::string text;
  ui::GetCtrlVal(panel, control, text);
  return text;
}

// Installs the manual clock so that ShowProgressTS's pause after completion moves that clock
// forward, and TearDown clears it so the clock, which dies with the fixture, is not left installed
// for later tests.
class TabTransferViewTest : public ::testing::Test {
protected:
  // The completion message's pause passes on a manual clock.
  void SetUp() override { SetProtocolClock(&clock); }
  void TearDown() override { SetProtocolClock(nullptr); }

  testbed::WindowPanels panels; // installs the tab's view with the window's callbacks
  fake::ManualClock clock;
};

TEST_F(TabTransferViewTest, ProgressOfReadAndWrite) {
  for (const int reading : {1, 0}) {
    SCOPED_TRACE(reading);
    // The loop runs once for reading (1) and once for writing (0); each start resets the bar to 0
    // on a grey background and shows the matching start text.
    InitProgressBarTS(reading);
    EXPECT_TRUE(Visible(Tab(), TS_PROGRESS_BAR));
    EXPECT_TRUE(Visible(Tab(), TS_PROGRESS_TEXT));
    EXPECT_EQ(tstab::Value(Tab(), TS_PROGRESS_BAR), 0);
    EXPECT_EQ(testbed::WindowTestBed::Attribute(Tab(), TS_PROGRESS_BAR, ui::ATTR_TEXT_BGCOLOR), 0xC0C0C0);
    EXPECT_EQ(Text(Tab(), TS_PROGRESS_TEXT), reading ? "Start reading!" : "Start writing!");
    // GetProgressPercentTS(115) gives 23 as asserted; the second argument is the program number
    // put into the text.
    ShowProgressTS(GetProgressPercentTS(115), reading ? 12 : 3, reading);
    EXPECT_EQ(tstab::Value(Tab(), TS_PROGRESS_BAR), 23);
    EXPECT_EQ(Text(Tab(), TS_PROGRESS_TEXT),
              reading ? "Reading Prg.12 from controller" : "Writing Prg.3 to controller");
    const int64_t before = clock.NowMs();
    // A value of 100 shows the completion text and waits 500 ms on the clock, but leaves the bar
    // at its last value.
    ShowProgressTS(100, 0, reading);
    EXPECT_EQ(clock.NowMs() - before, 500) << "the completion message stays for 500 ms";
    EXPECT_EQ(Text(Tab(), TS_PROGRESS_TEXT), reading ? "Reading complete!" : "Writing complete!");
    EXPECT_EQ(tstab::Value(Tab(), TS_PROGRESS_BAR), 23) << "the bar only looks full";
    HideProgressBarTS();
    EXPECT_FALSE(Visible(Tab(), TS_PROGRESS_BAR));
    EXPECT_FALSE(Visible(Tab(), TS_PROGRESS_TEXT));
  }
}

TEST_F(TabTransferViewTest, StopToggleAndWriteStopped) {
  TsTransferView &view = GetTsTransferView();
  // The stop toggle starts hidden; ShowStopToggle shows and hides it, and its value is read and
  // written through the view.
  EXPECT_FALSE(Visible(Tab(), TS_STOP_TOGGLE)) << "hidden until a transfer runs";
  view.ShowStopToggle(true);
  EXPECT_TRUE(Visible(Tab(), TS_STOP_TOGGLE));
  ui::SetCtrlVal(Tab(), TS_STOP_TOGGLE, 1);
  EXPECT_EQ(view.StopToggleValue(), 1);
  view.SetStopToggleValue(0);
  EXPECT_EQ(tstab::Value(Tab(), TS_STOP_TOGGLE), 0);
  view.ShowStopToggle(false);
  EXPECT_FALSE(Visible(Tab(), TS_STOP_TOGGLE));
  view.ShowWriteStopped(true);
  // The write-stopped mark sits on the window's panel, not on the tab.
  EXPECT_TRUE(Visible(Win().handle, 33));
  view.ShowWriteStopped(false);
  EXPECT_FALSE(Visible(Win().handle, 33));
}

TEST_F(TabTransferViewTest, MessagesArePopupsWithTheWindowsTitle) {
  ui::PopupRequest shown;
  // The responder records the request and gives a default answer, so no real dialog opens.
  ui::SetPopupResponder([&](const ui::PopupRequest &request) {
    shown = request;
    return ui::PopupAnswer{};
  });
  GetTsTransferView().ShowMessage("report");
  EXPECT_EQ(shown.title, "KVB Servicekit v1.29");
  EXPECT_EQ(shown.message, "report");
}

} // namespace
