// What a time switch holds is its own: a fresh one starts empty with its entries numbered, and what the
// program's functions change in the current one never reaches another.
#include <gtest/gtest.h>

#include "timeswitch/core/program_store.h"
#include "timeswitch/core/switch_evaluator.h"
#include "timeswitch/core/ts_data.h"

namespace {

// What each part of a time switch holds, changed through the program's own functions.
void Fill() {
  SetFlagTS(1);
  SetParaInPrgList(2, PRG_HOUR, "7", PRG_STATUS_PENDING);
  SetParaLogicChannel(MakeParaEntry(TS_LOGIC_CHANNEL_A + 1, "3"));
  SetParaTimeSwitchActivation(MakeParaEntry(TS_ACTIVATION, "1"));
  ASSERT_TRUE(SetCurrentIndexes(4, PRG_MINUTE));
  SetIPrgStrVal(2, PRG_CHANNELS, "5", false);
  SetIPrgStrVal(2, PRG_END_DATE, "1231", false);
  Ts().ubAmountProgLoadedG = 3;
  Ts().datum_zeit.month = 1;
  Ts().datum_zeit.day = 1;
  Ts().datum_zeit.weekday = 1;
  selectSwitchProgram();
}

TEST(TsData, AFreshOneStartsEmptyAndTheOneBeforeKeepsItsOwn) {
  TsData outer;
  Fill();
  uint8_t selected = 0;
  getSelectedSwitchPrg(nullptr, &selected);
  ASSERT_EQ(selected, 1);
  {
    TsData inner;
    EXPECT_EQ(GetFlagTS(), 0);
    ParaEntry field{};
    ASSERT_TRUE(GetParaFromPrgList(&field, 2, PRG_HOUR));
    EXPECT_EQ(field.id, PrgFieldNumber(PRG_HOUR)) << "a fresh store numbers its entries";
    EXPECT_EQ(ParaValueText(field), "");
    EXPECT_EQ(field.status, PRG_STATUS_GOOD);
    EXPECT_EQ(GetParaLogicChannel(1).id, TS_LOGIC_CHANNEL_A + 1);
    EXPECT_EQ(ParaValueText(GetParaLogicChannel(1)), "");
    EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), "");
    EXPECT_EQ(GetCurrentParaError(), PRG_STATUS_GOOD);
    EXPECT_EQ(Ts().Para[2].channels, 0);
    EXPECT_EQ(Ts().ubAmountProgLoadedG, 0);
    getSelectedSwitchPrg(nullptr, &selected);
    EXPECT_EQ(selected, 0) << "the fresh one saw the last one's selection";
    Fill();
  }
  ParaEntry field{};
  ASSERT_TRUE(GetParaFromPrgList(&field, 2, PRG_HOUR));
  EXPECT_EQ(ParaValueText(field), "7");
  EXPECT_EQ(field.status, PRG_STATUS_PENDING);
  SetCurrentParaError(9);
  ASSERT_TRUE(GetParaFromPrgList(&field, 4, PRG_MINUTE));
  EXPECT_EQ(field.status, 9) << "the current field was lost";
  EXPECT_EQ(GetFlagTS(), 1);
  EXPECT_EQ(Ts().Para[2].channels, 5);
  EXPECT_EQ(Ts().ubAmountProgLoadedG, 3);
  getSelectedSwitchPrg(nullptr, &selected);
  EXPECT_EQ(selected, 1);
}

} // namespace
