/*
 * Drives the main window's visibility passes from the shared Main(), Win() and Link() state and
 * checks what the panels show. HandleVisibilityCTR picks a model picture from the controller's
 * version text, or resets the serial fields and shows the port ring when there is no controller.
 * HandleVisibilityADJ dims the parametrisation controls by presence, held set and busy flags, and
 * copies a new set into the table once. Other tests cover tab dimming, the library version read
 * without its library, and the order of the port ring. Several tests reset the flags at the end so
 * later tests start with no controller and no set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/wait_cursor.h"
#include "protocol/ctr_link.h"
#include "protocol/para_list.h"
#include "shell/gui/main_window.h"
#include "shell/gui/para_table.h"
#include "shell/gui/window_views.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "tests/shell_window/window_fixture.h"

namespace {

// version is the controller's version text; picture is the control number expected to be visible.
struct PictureCase {
  const char *version;
  int picture; // the one control of 8, 12, 14, 16, 28, 29, 30 that shows
};

class ModelPictures : public PanelsFixture, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(ModelPictures, FirstMatchingCodeShowsItsPicture) {
  Main().ctr_present = 1;
  // strncpy copies at most size-1 bytes, so the buffer's last byte is never written.
  std::strncpy(Link().Data().info_version_ctr, GetParam().version, sizeof Link().Data().info_version_ctr - 1);
  HandleVisibilityCTR();
  for (const int picture : {8, 12, 14, 16, 28, 29, 30}) {
    EXPECT_EQ(Visible(Win().handle, picture), picture == GetParam().picture ? 1 : 0) << picture;
  }
  std::string label;
  ui::Value value;
  ui::GetCtrlAttribute(Win().handle, 36, ui::ATTR_LABEL_TEXT, value);
  // With a controller present, control 36 reads "Disconnect".
  EXPECT_EQ(ui::ValueAsText(value), "Disconnect");
  // Reset so later tests start without a controller.
  Main().ctr_present = 0;
}

// Codes sharing a prefix still select different pictures (29 and 30), and "XY1", which matches no
// code, falls back to control 8.
INSTANTIATE_TEST_SUITE_P(Codes, ModelPictures,
                         ::testing::Values(PictureCase{"KA7 V1.2", 14}, PictureCase{"KD9M KB8", 29},
                                           PictureCase{"KCxW", 16}, PictureCase{"KE5", 12},
                                           PictureCase{"KF6", 28}, PictureCase{"KD9M 3.1", 30},
                                           PictureCase{"XY1", 8}));

TEST_F(PanelsFixture, WithoutControllerTheSerialFieldIsResetAndThePortRingShown) {
  Main().ctr_present = 0;
  // Serial state is set to a non-zero value first, so the reset can be seen.
  Win().ulSerNumG = 4711;
  ui::SetCtrlVal(Win().handle, 37, 4711);
  ui::SetCtrlVal(Win().handle, 7, "KA7");
  HandleVisibilityCTR();
  unsigned serial = 1;
  ui::GetCtrlVal(Win().handle, 37, serial);
  EXPECT_EQ(serial, 0u);
  EXPECT_EQ(Win().ulSerNumG.load(), 0u);
  // Without a controller, control 3, the port ring, is shown and control 37, the serial field, is
  // hidden.
  EXPECT_EQ(Visible(Win().handle, 3), 1);
  EXPECT_EQ(Visible(Win().handle, 37), 0);
  std::string version;
  ui::GetCtrlVal(Win().handle, 7, version);
  EXPECT_EQ(version, "");
}

struct AdjCase {
  const char *name;
  // present, held and busy set ctr_present, pcok and ctr_comm; the other fields are the expected
  // states of controls 4, 2, 6 and 3 (dimmed) and 7 (shown).
  int present, held, busy;
  int dimRead, dimWrite, dimTable, dimLoad, showStop;
};

class AdjDimming : public PanelsFixture, public ::testing::WithParamInterface<AdjCase> {};

TEST_P(AdjDimming, FollowsPresenceSetAndBusy) {
  const AdjCase c = GetParam();
  Main().ctr_present = c.present;
  Win().pcok = c.held;
  Main().ctr_comm = c.busy;
  HandleVisibilityADJ();
  EXPECT_EQ(Dimmed(Win().adjustor_handleG, 4), c.dimRead);
  EXPECT_EQ(Dimmed(Win().adjustor_handleG, 2), c.dimWrite);
  EXPECT_EQ(Dimmed(Win().adjustor_handleG, 6), c.dimTable);
  EXPECT_EQ(Dimmed(Win().adjustor_handleG, 3), c.dimLoad);
  EXPECT_EQ(Visible(Win().adjustor_handleG, 7), c.showStop);
  EXPECT_EQ(Dimmed(Win().handle, 36), c.busy) << "Connect is dimmed while busy";
  EXPECT_EQ(ui::WaitCursorOn(), c.busy == 1) << "the wait cursor shows while busy";
  // The flags are reset and the pass runs again, so the wait cursor is off for later tests.
  Main().ctr_present = 0;
  Win().pcok = 0;
  Main().ctr_comm = 0;
  HandleVisibilityADJ();
  EXPECT_FALSE(ui::WaitCursorOn());
}

// For example, set_only (no controller, a held set) dims read and write but leaves the table
// usable, and busy dims everything and shows the stop control.
INSTANTIATE_TEST_SUITE_P(Flags, AdjDimming,
                         ::testing::Values(AdjCase{"nothing", 0, 0, 0, 1, 1, 1, 0, 0},
                                           AdjCase{"controller", 1, 0, 0, 0, 1, 1, 0, 0},
                                           AdjCase{"controller_and_set", 1, 1, 0, 0, 0, 0, 0, 0},
                                           AdjCase{"busy", 1, 1, 1, 1, 1, 1, 1, 1},
                                           AdjCase{"set_only", 0, 1, 0, 1, 1, 0, 0, 0}),
                         [](const auto &info) { return info.param.name; });

TEST_F(PanelsFixture, NewSetIsCopiedIntoTheTableOnce) {
  ClearParaList();
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x0001, "5")));
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0xA002, "7")));
  Win().pcok = 1;
  Win().new_pc_data = 1;
  HandleVisibilityADJ();
  EXPECT_EQ(Rows(Win().adjustor_handleG, 6), 2);
  EXPECT_EQ(RowLabel(Win().adjustor_handleG, 6, 2), "A.002");
  // The copy clears new_pc_data, which is why the second pass adds no rows.
  EXPECT_EQ(Win().new_pc_data.load(), 0);
  EXPECT_EQ(Lists().appListG.size(), 2u);
  HandleVisibilityADJ();
  EXPECT_EQ(Rows(Win().adjustor_handleG, 6), 2) << "no second copy without new data";
  Win().pcok = 0;
  HandleVisibilityADJ();
  EXPECT_EQ(GetCurrentParaCount(), 0) << "without a held set the list is cleared";
  EXPECT_EQ(Rows(Win().adjustor_handleG, 6), 0);
  // Freed so the next test starts with an empty app list.
  FreeList(Lists().appListG);
}

TEST_F(PanelsFixture, OneTabActiveDimsTheOthersAndAllUndims) {
  // Only the time-switch page should stay undimmed.
  AktivateOneTabs(Win().timeswitch_handleG);
  for (const int page : ui::EasyTab_Pages(Win().handle, Win().tabCtrlG)) {
    bool dimmed = false;
    ui::EasyTab_GetTabDimmed(Win().handle, Win().tabCtrlG, page, dimmed);
    EXPECT_EQ(dimmed, page != Win().timeswitch_handleG);
  }
  AktivateAllTabs();
  for (const int page : ui::EasyTab_Pages(Win().handle, Win().tabCtrlG)) {
    bool dimmed = true;
    ui::EasyTab_GetTabDimmed(Win().handle, Win().tabCtrlG, page, dimmed);
    EXPECT_FALSE(dimmed);
  }
}

TEST(DllVersion, WithoutTheLibraryLoadedAllNumbersAre48) {
  uint16_t version[4] = {1, 2, 3, 4};
  // With the library not loaded, the call returns 1 and overwrites all four preset numbers with
  // 48.
  EXPECT_EQ(GetDllVersion(version), 1);
  for (const uint16_t number : version) {
    EXPECT_EQ(number, 48);
  }
}

} // namespace

namespace {

// The port ring lists "No port", then the ports by number however they were found (the library's
// ids follow the order of finding: a port of KVB_PORTS.ini may come first); the chosen port stays
// chosen when a lower one is added.
TEST_F(PanelsFixture, PortRingListsNoPortThenThePortsInNumberOrder) {
  // Ports are added out of number order, and the first one is chosen before the lower ones arrive.
  WindowLinkView view;
  view.AddPortToRing("COM10", 0);
  view.AddPortToRing("COM33 FT232R A50285BI", 1);
  view.SelectPortInRing(0);
  view.AddPortToRing("COM2", 2);
  view.AddPortToRing("COM1", 3);
  std::vector<std::string> labels;
  int count = 0;
  ui::GetNumListItems(Win().handle, 3, count);
  for (int index = 0; index < count; ++index) {
    std::string label;
    ui::GetLabelFromIndex(Win().handle, 3, index, label);
    labels.push_back(label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"No port", "COM1", "COM2", "COM10", "COM33 FT232R A50285BI"}));
  ui::Value chosen;
  int index = 0;
  ui::GetCtrlIndex(Win().handle, 3, index);
  // The chosen item's value is the id it was added with, 0 for COM10.
  ui::GetValueFromIndex(Win().handle, 3, index, chosen);
  EXPECT_EQ(ui::ValueAsInt(chosen), 0) << "COM10 stays chosen";
}

} // namespace
