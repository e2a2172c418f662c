/*
 * Checks the program store: 50 programs of 10 text fields each, four logic-channel entries and one
 * activation entry, all addressed by fixed ids. Fields move between the text store and the
 * Ts().Para structs in both directions. SetPrgListFromPara marks every field pending with status
 * 255. GetNextParaFromPrgList then walks the fields by status, starting again after a call with a
 * null entry pointer. SetCurrentIndexes picks the field that SetCurrentParaInPrgList and
 * SetCurrentParaError write to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "timeswitch/core/program_store.h"

namespace {

class ProgramStore : public testing::Test {
protected:
  // Copies the entry at (prg, field) into a zeroed entry and ignores whether the read succeeded,
  // so a refused index comes back with id 0.
  static ParaEntry Field(int prg, int field) {
    ParaEntry e{};
    GetParaFromPrgList(&e, prg, field);
    return e;
  }
};

TEST_F(ProgramStore, EveryEntryCarriesItsFixedNumberFromTheStart) {
  for (int p = 0; p < PRG_COUNT; ++p) {
    for (int f = 0; f < PRG_FIELD_COUNT; ++f) {
      // Field f of every program has id 0xC10 + f, for example field 8 has 0xC18, whatever the
      // program.
      ASSERT_EQ(Field(p, f).id, 0xC10 + f);
    }
  }
  for (int i = 0; i < 4; ++i) {
    // The four logic channels have ids 0xC0A to 0xC0D in index order.
    EXPECT_EQ(GetParaLogicChannel(i).id, 0xC0A + i);
  }
  EXPECT_EQ(GetParaTimeSwitchActivation().id, 0xC1F);
  // The activation keeps its number whatever it is given.
  SetParaTimeSwitchActivation(MakeParaEntry(0, "1"));
  EXPECT_EQ(GetParaTimeSwitchActivation().id, 0xC1F);
  EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), "1");
}

TEST_F(ProgramStore, PendingFieldsComeProgramMajorWithOneBasedNumbers) {
  SetPrgListFromPara();
  // A call with a null entry pointer rewinds the walk and consumes nothing, so the loop below
  // still starts at program 1, field 1.
  ASSERT_EQ(GetNextParaFromPrgList(nullptr, nullptr, nullptr, 255), 1);
  int count = 0;
  ParaEntry e{};
  int32_t prg = 0, field = 0;
  while (GetNextParaFromPrgList(&e, &prg, &field, 255) == 1) {
    // The count runs through the fields program by program; for example count 23 gives program 3,
    // field 4, id 0xC13.
    ASSERT_EQ(prg, count / 10 + 1);
    ASSERT_EQ(field, count % 10 + 1);
    ASSERT_EQ(e.id, 0xC10 + count % 10);
    ASSERT_EQ(e.status, 255);
    ++count;
  }
  // The total is 50 programs times 10 fields.
  EXPECT_EQ(count, 500);
  EXPECT_EQ(GetNextParaFromPrgList(&e, &prg, &field, 255), 0); // stays at the end until a rewind
  GetNextParaFromPrgList(nullptr, nullptr, nullptr, 0);
  // The rewind was made in mode 0, yet the walk in mode 255 finds pending fields again, so a
  // rewind does not depend on the mode.
  EXPECT_EQ(GetNextParaFromPrgList(&e, nullptr, nullptr, 255), 1);
}

TEST_F(ProgramStore, FailedModeSkipsGoodAndPendingFields) {
  // Statuses 255 and 0 are skipped in mode 0; 2 and 7 are delivered as one-based (2, 5) and (50,
  // 10).
  SetParaInPrgList(0, 3, "x", 255);
  SetParaInPrgList(1, 4, "x", 2);
  SetParaInPrgList(2, 0, "x", 0);
  SetParaInPrgList(49, 9, "x", 7);
  GetNextParaFromPrgList(nullptr, nullptr, nullptr, 0);
  std::vector<std::pair<int, int>> found;
  ParaEntry e{};
  int32_t prg = 0, field = 0;
  while (GetNextParaFromPrgList(&e, &prg, &field, 0) == 1) {
    found.emplace_back(prg, field);
    EXPECT_EQ(GetCurrentParaError(), e.status); // the delivered field is the current one
  }
  EXPECT_EQ(found, (std::vector<std::pair<int, int>>{{2, 5}, {50, 10}}));
  GetNextParaFromPrgList(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(GetNextParaFromPrgList(&e, nullptr, nullptr, 17), 0); // other modes match nothing
}

// The current field (3, 4), with id 0xC14, starts each case as "old" with status 0. A reply
// carrying that id stores its value. A field id other than the current one, including the next
// field's id 0xC15, leaves the value and sets status 4, as does a different group number such as
// 0x983. Logic-channel and activation ids go to their own entries. A reply with a nonzero status
// changes only the current field's status.
TEST_F(ProgramStore, RepliesLandByRoutingRules) {
  struct Case {
    const char *name;
    ParaEntry reply;
    int32_t currentStatus;     // of field (3, 4) afterwards
    std::string currentValue;  // of field (3, 4) afterwards
    std::string channelBValue; // logic channel B afterwards
    std::string activationValue;
  };
  const Case cases[] = {
      {"expected field", MakeParaEntry(0xC14, "17"), 0, "17", "", ""},
      {"next field", MakeParaEntry(0xC15, "17"), 4, "old", "", ""},
      {"other group number", MakeParaEntry(0x983, "17"), 4, "old", "", ""},
      {"logic channel", MakeParaEntry(0xC0B, "5"), 0, "old", "5", ""},
      {"activation", MakeParaEntry(0xC1F, "1"), 0, "old", "", "1"},
      {"status marks only the current field", MakeParaEntry(0xC0B, "5", 3), 3, "old", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TsData fresh; // each case on a time switch of its own
    SetParaInPrgList(3, 4, "old", 0);
    ASSERT_TRUE(SetCurrentIndexes(3, 4));
    SetCurrentParaInPrgList(c.reply);
    const ParaEntry field = Field(3, 4);
    EXPECT_EQ(field.id, 0xC14);
    EXPECT_EQ(field.status, c.currentStatus);
    EXPECT_EQ(ParaValueText(field), c.currentValue);
    EXPECT_EQ(ParaValueText(GetParaLogicChannel(1)), c.channelBValue);
    EXPECT_EQ(ParaValueText(GetParaTimeSwitchActivation()), c.activationValue);
  }
}

TEST_F(ProgramStore, OutOfRangeIndexesAreRefused) {
  // Logic-channel ids outside 0xC0A to 0xC0D are rejected and reported with 0.
  EXPECT_EQ(SetParaLogicChannel(MakeParaEntry(0xC0E, "1")), 0);
  EXPECT_EQ(SetParaLogicChannel(MakeParaEntry(0xC09, "1")), 0);
  EXPECT_EQ(GetParaLogicChannel(4).id, 0);
  EXPECT_EQ(GetParaLogicChannel(-1).id, 0);
  // Programs run from 0 to 49 and fields from 0 to 9; a negative index is also refused.
  EXPECT_FALSE(SetCurrentIndexes(50, 0));
  EXPECT_FALSE(SetCurrentIndexes(0, 10));
  EXPECT_FALSE(SetCurrentIndexes(-1, 0));
  EXPECT_FALSE(SetParaInPrgList(50, 0, "1", 0));
  ParaEntry e = MakeParaEntry(1, "x");
  // The entry starts with id 1, so the id of 0 after the call shows that a refused read clears the
  // destination.
  EXPECT_FALSE(GetParaFromPrgList(&e, 0, -1));
  EXPECT_EQ(e.id, 0);
  EXPECT_EQ(GetIfaceSwPrg(50), nullptr);
  EXPECT_EQ(GetIPrgStrVal(50, 1), "");
  SetIPrgStrVal(-1, 1, "5", false); // no effect, no crash
}

TEST_F(ProgramStore, FieldTextsParseIntoPara) {
  struct Case {
    int field;
    std::string text;
    bool reset;
    std::string textAfter; // GetIPrgStrVal afterwards
  };
  // Numeric fields skip leading spaces, take an optional sign and stop at the first non-digit, so
  // "Low" gives 0. Hour 300 wraps to 44, since 300 - 256 = 44. Dates need four MMDD digits and
  // fall back to 0101 or 1231 when malformed or reset. The spaced " 7 5" still yields 0705. A
  // reset gives the field's default whatever the text.
  const Case cases[] = {
      {PRG_CHANNELS, "15", false, "15"},     {PRG_CHANNELS, "----", false, "0"},
      {PRG_CHANNELS, "7", true, "0"},        {PRG_STATE, "1", false, "1"},
      {PRG_STATE, "Low", false, "0"},        {PRG_STATE, "High", false, "0"},
      {PRG_DAYS, "  -3x", false, "-3"},      {PRG_DAYS, "-2147483648", false, "-2147483648"},
      {PRG_HOUR, "23", false, "23"},         {PRG_HOUR, "300", false, "44"}, // kept in 8 bits
      {PRG_MINUTE, "+59", false, "59"},      {PRG_SECOND, "", false, "0"},
      {PRG_PRIORITY, "9", false, "9"},       {PRG_START_DATE, "0315", false, "0315"},
      {PRG_START_DATE, "", false, "0101"},   {PRG_START_DATE, "0315", true, "0101"},
      {PRG_START_DATE, "03", false, "0101"}, {PRG_START_DATE, "ab15", false, "0101"},
      {PRG_END_DATE, "", false, "1231"},     {PRG_END_DATE, "0705", false, "0705"},
      {PRG_END_DATE, " 7 5", false, "0705"}, {PRG_END_DATE, "0705", true, "1231"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << " text '" << c.text << "'"
                                    << (c.reset ? " reset" : ""));
    const TsData fresh; // each case on a time switch of its own
    SetIPrgStrVal(6, c.field, c.text, c.reset);
    EXPECT_EQ(GetIPrgStrVal(6, c.field), c.textAfter);
  }
  // The program number is derived from the index plus one, not stored text.
  EXPECT_EQ(GetIPrgStrVal(49, PRG_NUMBER), "50");
  EXPECT_EQ(GetIPrgStrVal(0, PRG_NUMBER), "1");
  // Field index 10 is past the last field and reads as empty text.
  EXPECT_EQ(GetIPrgStrVal(0, 10), "");
}

TEST_F(ProgramStore, ParaFromStoreWithAndWithoutReset) {
  // A fresh store gives empty programs with the whole-year window, numbered 1 to 50.
  SetParaFromPrgList(false);
  EXPECT_EQ(Ts().Para[0].channels, 0);
  EXPECT_EQ(GetIPrgStrVal(0, PRG_START_DATE), "0101");
  EXPECT_EQ(GetIPrgStrVal(0, PRG_END_DATE), "1231");
  EXPECT_EQ(ParaValueText(Field(49, 0)), "50");

  SetParaInPrgList(4, PRG_CHANNELS, "3", 0);
  SetParaInPrgList(4, PRG_HOUR, "7", 0);
  SetParaInPrgList(4, PRG_END_DATE, "0630", 0);
  // Logic channel 0 is given a value here so that the reset below shows that it gets cleared.
  SetParaLogicChannel(MakeParaEntry(0xC0A, "2"));
  SetParaFromPrgList(false);
  EXPECT_EQ(Ts().Para[4].channels, 3);
  EXPECT_EQ(Ts().Para[4].hour, 7);
  EXPECT_EQ(GetIPrgStrVal(4, PRG_END_DATE), "0630");

  // A reset rebuilds Para with defaults instead of parsing the store. It empties the logic-channel
  // values but keeps their ids.
  SetParaFromPrgList(true);
  EXPECT_EQ(Ts().Para[4].channels, 0);
  EXPECT_EQ(Ts().Para[4].hour, 0);
  EXPECT_EQ(GetIPrgStrVal(4, PRG_END_DATE), "1231");
  EXPECT_EQ(ParaValueText(Field(4, PRG_CHANNELS)), "3"); // the store keeps its values
  EXPECT_EQ(ParaValueText(GetParaLogicChannel(0)), "");
  EXPECT_EQ(GetParaLogicChannel(0).id, 0xC0A);
}

TEST_F(ProgramStore, ParaToStoreMarksEveryFieldPending) {
  Ts().Para[2].channels = 5;
  Ts().Para[2].days = 8;
  Ts().Para[2].startMonth = 12;
  Ts().Para[2].startDay = 1;
  SetPrgListFromPara();
  // Formatting writes the program number as index + 1. Dates are written as zero-padded MMDD, so
  // month 12 day 1 becomes 1201.
  EXPECT_EQ(ParaValueText(Field(2, PRG_NUMBER)), "3");
  EXPECT_EQ(ParaValueText(Field(2, PRG_CHANNELS)), "5");
  EXPECT_EQ(ParaValueText(Field(2, PRG_DAYS)), "8");
  EXPECT_EQ(ParaValueText(Field(2, PRG_START_DATE)), "1201");
  // Every field written from Para is left pending, with status 255.
  EXPECT_EQ(Field(2, PRG_START_DATE).status, 255);
  EXPECT_EQ(Field(2, PRG_START_DATE).id, 0xC18);
}

TEST_F(ProgramStore, CurrentFieldTakesStatus) {
  SetCurrentIndexes(10, 2);
  // The error status is written into the field chosen by SetCurrentIndexes, here program 10, field
  // 2.
  SetCurrentParaError(7);
  EXPECT_EQ(GetCurrentParaError(), 7);
  EXPECT_EQ(Field(10, 2).status, 7);
  SetFlagTS(1);
  EXPECT_EQ(GetFlagTS(), 1);
}

} // namespace
