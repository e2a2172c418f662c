/*
 * Tests the fixed-size parameter list that the free functions share. The fixture empties it before
 * and after each test, entries are built with MakeParaEntry and appended, and they are read back
 * by index or through Ids. The checks cover out-of-range indices, refusal of an id equal to the
 * last one, a full list, removal from an empty list, value truncation and the text form that
 * FormatParaNumber gives a number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "protocol/para_list.h"

namespace {

class ParaList : public ::testing::Test {
protected:
  // The list is global state, so each test must start empty and leave nothing for the next one.
  void SetUp() override { ClearParaList(); }
  void TearDown() override { ClearParaList(); }

  // Reads only up to GetCurrentParaCount, so a comparison sees live entries and not what Clear
  // left behind.
  static std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < GetCurrentParaCount(); ++i) {
      ids.push_back(GetParaFromList(i).id);
    }
    return ids;
  }
};

// This is what GetParaFromList returns for any index outside the live part of the list.
void ExpectAllZero(const ParaEntry &e) {
  EXPECT_EQ(e.id, 0);
  EXPECT_STREQ(e.value, "");
  EXPECT_EQ(e.status, 0);
}

TEST_F(ParaList, ClearHidesOldContents) {
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x983, "42")));
  ClearParaList();
  EXPECT_EQ(GetCurrentParaCount(), 0);
  ExpectAllZero(GetParaFromList(0));
}

TEST_F(ParaList, IndexOutsideTheListGivesZeroEntryAndIsNotWritten) {
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x10, "a")));
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x11, "b")));
  ExpectAllZero(GetParaFromList(-1));
  ExpectAllZero(GetParaFromList(2));
  SetParaInList(-1, MakeParaEntry(0x99, "x"));
  SetParaInList(2, MakeParaEntry(0x99, "x"));
  EXPECT_EQ(Ids(), (std::vector<int32_t>{0x10, 0x11}));
  SetParaInList(1, MakeParaEntry(0x11, "c", 4));
  EXPECT_STREQ(GetParaFromList(1).value, "c");
  EXPECT_EQ(GetParaFromList(1).status, 4);
}

// The duplicate check looks only at the last entry: 0x10 after 0x11 is accepted, which gives
// {0x10, 0x11, 0x10}.
TEST_F(ParaList, EqualNumbersNeverStandNextToEachOther) {
  EXPECT_TRUE(AppendParaToList(MakeParaEntry(0x10, "1")));
  EXPECT_FALSE(AppendParaToList(MakeParaEntry(0x10, "2")));
  EXPECT_TRUE(AppendParaToList(MakeParaEntry(0x11, "3")));
  EXPECT_TRUE(AppendParaToList(MakeParaEntry(0x10, "4")));
  EXPECT_EQ(Ids(), (std::vector<int32_t>{0x10, 0x11, 0x10}));
  EXPECT_STREQ(GetParaFromList(0).value, "1") << "the skipped duplicate must not overwrite";
}

// An empty list has no last entry, so id 0 is not taken as a duplicate of the zeroed slots.
TEST_F(ParaList, NumberZeroIsStoredInAnEmptyList) {
  EXPECT_TRUE(AppendParaToList(MakeParaEntry(0, "0")));
  EXPECT_EQ(GetCurrentParaCount(), 1);
}

// Ids 0 to PARA_LIST_SIZE-1 never repeat next to each other, so only the size bound can refuse the
// final append.
TEST_F(ParaList, FullListRefusesAndKeepsItsBound) {
  for (int32_t i = 0; i < PARA_LIST_SIZE; ++i) {
    ASSERT_TRUE(AppendParaToList(MakeParaEntry(i, "v")));
  }
  EXPECT_FALSE(AppendParaToList(MakeParaEntry(PARA_LIST_SIZE, "v")));
  EXPECT_EQ(GetCurrentParaCount(), PARA_LIST_SIZE);
  EXPECT_EQ(GetParaFromList(PARA_LIST_SIZE - 1).id, PARA_LIST_SIZE - 1);
}

TEST_F(ParaList, RemoveOnEmptyListChangesNothing) {
  EXPECT_FALSE(RemoveLastParaFromList());
  EXPECT_EQ(GetCurrentParaCount(), 0);
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(1, "x")));
  EXPECT_TRUE(RemoveLastParaFromList());
  EXPECT_EQ(GetCurrentParaCount(), 0);
}

// "123456789012345" keeps its first eleven characters, "12345678901".
TEST(MakeParaEntry, CutsValueToElevenCharacters) {
  const ParaEntry e = MakeParaEntry(1, "123456789012345");
  EXPECT_STREQ(e.value, "12345678901");
}

struct FormatCase {
  int32_t number;
  const char *text;
};

class FormatNumber : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatNumber, UsesGroupLetterAndUpperCaseHex) {
  EXPECT_EQ(FormatParaNumber(GetParam().number), GetParam().text);
}

// The letter comes from the top digit: 0x0983 gives "P.983", 0xA001 gives "A.001", 0x4010 gives
// "T.010". Numbers such as 0x1234 get "?." and all four hex digits.
INSTANTIATE_TEST_SUITE_P(Table, FormatNumber,
                         ::testing::Values(FormatCase{0x0983, "P.983"}, FormatCase{0x0027, "P.027"},
                                           FormatCase{0x0000, "P.000"}, FormatCase{0x0C1F, "P.C1F"},
                                           FormatCase{0xA001, "A.001"}, FormatCase{0x4010, "T.010"},
                                           FormatCase{0x4FFF, "T.FFF"}, FormatCase{0x1234, "?.1234"},
                                           FormatCase{0x5ABC, "?.5ABC"}, FormatCase{0xFFFF, "?.FFFF"},
                                           FormatCase{0x0012, "P.012"}));

} // namespace
