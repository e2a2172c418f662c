/*
 * Feeds raw reply frames straight into HandleDataFrame and HandleStatusFrame on a LinkTestBed
 * whose responder never answers. Each test then checks what the reply stored (CtrData buffers, the
 * parameter list, the last parameter or write result, or a recording time-switch store) and which
 * event WaitForEvent returns. Most replies signal their event even when they are too short to
 * store anything. An unknown command or a non-status byte signals nothing, so the wait ends with
 * WAIT_TIMEOUT_RESULT.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/para_list.h"
#include "protocol/reply_dispatcher.h"
#include "tests/fakes/link_harness.h"
#include "tests/fakes/recording_views.h"
#include "tests/fakes/scripted_responder.h"

namespace {

// Copies the characters without a terminator, so the dispatcher has to bound the text itself.
std::vector<uint8_t> Bytes(const std::string &text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The parameter number goes first in two little-endian bytes and the value follows with no
// terminator. For example, 0x983 becomes {0x83, 0x09}.
std::vector<uint8_t> Para(int number, const std::string &value) {
  std::vector<uint8_t> data(2 + value.size());
  data[0] = static_cast<uint8_t>(number & 0xFF);
  data[1] = static_cast<uint8_t>(number >> 8);
  std::copy(value.begin(), value.end(), data.begin() + 2);
  return data;
}

// Members are built in declaration order: bed needs silent, and ctr refers into bed, so they must
// stay in this order.
class Dispatcher : public ::testing::Test {
protected:
  // An empty vector passes size 0, and its data pointer may be null.
  void Reply(uint8_t command, const std::vector<uint8_t> &data) {
    HandleDataFrame(command, static_cast<int32_t>(data.size()), data.data());
  }
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed{&silent};
  CtrData &ctr = bed.ctrLink.Data();
};

// count is the expected list size after the reply, and value and status describe entry 0 when
// count is above zero.
struct ParaCase {
  const char *name;
  std::vector<uint8_t> data;
  int32_t count;
  const char *value;
  int32_t status;
  int32_t event;
};

class ParameterReply : public ::testing::TestWithParam<ParaCase> {
protected:
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed{&silent};
};

// Command 0x14 is the parameter reply. numbered becomes true as soon as two bytes carry a number,
// and replies shorter than that still end the wait.
TEST_P(ParameterReply, BuildsTheEntryOrKeepsAShortReplyOutOfTheList) {
  const ParaCase c = GetParam();
  HandleDataFrame(0x14, static_cast<int32_t>(c.data.size()), c.data.data());
  EXPECT_EQ(WaitForEvent(), c.event) << "a short reply ends the wait too";
  EXPECT_EQ(GetLastParaReply().numbered, c.data.size() >= 2);
  ASSERT_EQ(GetCurrentParaCount(), c.count);
  if (c.count > 0) {
    const ParaEntry e = GetParaFromList(0);
    EXPECT_STREQ(e.value, c.value);
    EXPECT_EQ(e.status, c.status);
  }
}

// A twelve-character value is not cut to eleven. It is stored empty with status 5. A zero byte
// ends the value early.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterReply,
    ::testing::Values(ParaCase{"NoValue", Para(0x983, ""), 1, "", 0, EV_PARA},
                      ParaCase{"ElevenCharacters", Para(0x983, "12345678901"), 1, "12345678901", 0, EV_PARA},
                      ParaCase{"TwelveCharactersIsCorrupt", Para(0x983, "123456789012"), 1, "", 5, EV_PARA},
                      ParaCase{"StopsAtZeroByte",
                               Para(0x983, std::string("12\0"
                                                       "34",
                                                       5)),
                               1, "12", 0, EV_PARA},
                      ParaCase{"HalfANumberNamesNoParameter", {0x83}, 0, "", 0, EV_PARA},
                      ParaCase{"NoBytesNameNoParameter", {}, 0, "", 0, EV_PARA}),
    [](const auto &info) { return std::string(info.param.name); });

// The second append is refused by the list's rule against adjacent duplicates, but EV_PARA still
// comes both times.
TEST_F(Dispatcher, RepeatedNumberAddsOneEntryButSignalsTwice) {
  Reply(0x14, Para(0x10, "1"));
  EXPECT_EQ(WaitForEvent(), EV_PARA);
  Reply(0x14, Para(0x10, "1"));
  EXPECT_EQ(WaitForEvent(), EV_PARA);
  EXPECT_EQ(GetCurrentParaCount(), 1);
  EXPECT_FALSE(GetLastParaReply().appended);
}

// While the hooks are installed, parameter replies and write results go to the store and not to
// the list, which stays empty. The store logs numbers in decimal: 0x0C05 is 3077 and 0x0983 is
// 2435. The thirteen-character value arrives empty, and the one-byte reply {0x0C} still reaches
// the store as number 12 with status 3, even though numbered is false.
TEST_F(Dispatcher, TimeSwitchModeHandsParametersAndResultsToTheStore) {
  fake::RecordingTimeSwitch store;
  fake::Installed<TimeSwitchHooks, SetTimeSwitchHooks> installed(&store);
  Reply(0x14, Para(0x0C05, "12"));
  // The transfer learns which number the reply carried, as outside the mode.
  EXPECT_EQ(GetLastParaReply().entry.id, 0x0C05);
  EXPECT_EQ(GetLastParaReply().entry.status, 0);
  EXPECT_FALSE(GetLastParaReply().appended);
  Reply(0x14, Para(0x0983, "7"));
  EXPECT_EQ(GetLastParaReply().entry.id, 0x0983);
  EXPECT_EQ(GetLastParaReply().entry.status, 3);
  Reply(0x14, Para(0x0983, "1234567890123"));
  Reply(0x14, {0x0C});
  EXPECT_FALSE(GetLastParaReply().numbered);
  Reply(0x11, {4});
  EXPECT_EQ(store.Calls(), (std::vector<std::string>{"Para(3077,12,0)", "Para(2435,7,3)", "Para(2435,,3)",
                                                     "Para(12,,3)", "Error(4)"}));
  EXPECT_EQ(GetCurrentParaCount(), 0);
}

// SetWriteIndex picks the entry that receives the 0x11 result. Status 3 lands only in index 1, and
// its value stays the same.
TEST_F(Dispatcher, WriteResultLandsInTheEntryBeingWritten) {
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x10, "1")));
  ASSERT_TRUE(AppendParaToList(MakeParaEntry(0x11, "2")));
  ctr.SetWriteIndex(1);
  Reply(0x11, {3});
  EXPECT_EQ(WaitForEvent(), EV_WRITE_RESULT);
  EXPECT_EQ(GetParaFromList(0).status, 0);
  EXPECT_EQ(GetParaFromList(1).status, 3);
  EXPECT_STREQ(GetParaFromList(1).value, "2");
  EXPECT_EQ(GetLastWriteResult(), std::optional<uint8_t>(3));
  Reply(0x11, {});
  EXPECT_EQ(WaitForEvent(), EV_WRITE_RESULT) << "an empty write result ends the wait";
  EXPECT_EQ(GetLastWriteResult(), std::nullopt) << "and says that it carried no result";
  EXPECT_EQ(GetParaFromList(1).status, 3);
}

// The 20-byte text followed by the 5-byte one checks that a shorter reply does not keep the tail
// of a longer one.
TEST_F(Dispatcher, VersionTextIsTerminatedAndOneOfAHundredBytesIsNotStored) {
  Reply(0x02, Bytes("01234567890123456789"));
  Reply(0x02, Bytes("KD9M1"));
  EXPECT_STREQ(ctr.info_version_ctr, "KD9M1");
  struct Case {
    size_t length;
    bool stored;
  };
  // 99 bytes are still stored. 100 or more leave the previous "KD9M1" untouched.
  for (const Case c : {Case{99, true}, Case{100, false}, Case{150, false}}) {
    SCOPED_TRACE(c.length);
    Reply(0x02, Bytes("KD9M1"));
    Reply(0x02, std::vector<uint8_t>(c.length, 'v'));
    EXPECT_EQ(std::string(ctr.info_version_ctr), c.stored ? std::string(c.length, 'v') : "KD9M1");
    EXPECT_EQ(WaitForEvent(), EV_SW_VERSION) << "the event comes all the same";
  }
}

// In the eight-byte form, the bytes are day 5, month 3, year 0x07EA = 2026 (little-endian), then
// 7, 14 and 9, shown as "14:07:09".
TEST_F(Dispatcher, DateAndTimeNeedEightBytes) {
  std::strcpy(ctr.ctr_date, "old");
  Reply(0xEF, {5, 3, 0xEA, 0x07, 7, 14, 9});
  EXPECT_EQ(WaitForEvent(), EV_DATE_TIME);
  EXPECT_STREQ(ctr.ctr_date, "old") << "seven bytes store nothing";
  Reply(0xEF, {5, 3, 0xEA, 0x07, 7, 14, 9, 0});
  EXPECT_EQ(WaitForEvent(), EV_DATE_TIME);
  EXPECT_STREQ(ctr.ctr_date, "2026-03-05");
  EXPECT_STREQ(ctr.ctr_time, "14:07:09");
  // Every field at its maximum checks that the formatted text still fits its buffer with a
  // terminator.
  Reply(0xEF, {255, 255, 0xFF, 0xFF, 255, 255, 255, 0});
  EXPECT_LT(std::strlen(ctr.ctr_date), sizeof ctr.ctr_date);
  EXPECT_LT(std::strlen(ctr.ctr_time), sizeof ctr.ctr_time);
}

// The buffers are first filled with 0xAA so that untouched bytes show. The ten bytes are split in
// order: five inputs, two outputs, then SSD. Everything after the data is zero-filled up to the
// end of the error memory part (16 bytes), and byte 16 and the third output byte stay 0xAA.
TEST_F(Dispatcher, FullStateSplitsIntoTheBuffersAndZeroFillsAShortReply) {
  std::memset(ctr.aubSSDG, 0xAA, sizeof ctr.aubSSDG);
  std::memset(ctr.aubLcdTextG, 0xAA, sizeof ctr.aubLcdTextG);
  std::memset(ctr.aubErrMemoG, 0xAA, sizeof ctr.aubErrMemoG);
  std::memset(ctr.aubOutputsStateG, 0xAA, sizeof ctr.aubOutputsStateG);
  Reply(0x73, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(WaitForEvent(), EV_FULL_STATE);
  EXPECT_EQ(std::vector<uint8_t>(ctr.aubInputsStateG, ctr.aubInputsStateG + 5),
            (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(std::vector<uint8_t>(ctr.aubOutputsStateG, ctr.aubOutputsStateG + 3),
            (std::vector<uint8_t>{6, 7, 0xAA}));
  EXPECT_EQ(std::vector<uint8_t>(ctr.aubSSDG, ctr.aubSSDG + 4),
            (std::vector<uint8_t>{8, 9, 10, 0}));
  EXPECT_EQ(std::vector<uint8_t>(ctr.aubLcdTextG, ctr.aubLcdTextG + 33),
            std::vector<uint8_t>(33, 0));
  EXPECT_EQ(std::vector<uint8_t>(ctr.aubErrMemoG, ctr.aubErrMemoG + 16),
            std::vector<uint8_t>(16, 0));
  EXPECT_EQ(ctr.aubErrMemoG[16], 0xAA);
}

struct StoreCase {
  const char *name;
  uint8_t command;
  std::vector<uint8_t> data;
  int32_t event;
};

class SimpleReply : public ::testing::TestWithParam<StoreCase> {
protected:
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed{&silent};
};

// Each command reaches its event even with empty or short data. 0x21 ends like an acknowledge.
TEST_P(SimpleReply, SignalsItsEvent) {
  const StoreCase c = GetParam();
  HandleDataFrame(c.command, static_cast<int32_t>(c.data.size()), c.data.data());
  EXPECT_EQ(WaitForEvent(), c.event);
}

INSTANTIATE_TEST_SUITE_P(Table, SimpleReply,
                         ::testing::Values(StoreCase{"Poll", 0x01, {}, EV_POLL},
                                           StoreCase{"Level", 0x16, {3}, EV_PARA_LEVEL},
                                           StoreCase{"LevelEmpty", 0x16, {}, EV_PARA_LEVEL},
                                           StoreCase{"DoorCycles", 0x20, {1, 2, 3, 4}, EV_DOOR_CYCLES},
                                           StoreCase{"DoorCyclesShort", 0x20, {1, 2, 3}, EV_DOOR_CYCLES},
                                           StoreCase{"SetInputsDataEndsLikeAck", 0x21, {0}, EV_ACK},
                                           StoreCase{"Inputs", 0x22, {1, 2, 3, 4, 5, 6, 7}, EV_INPUTS},
                                           StoreCase{"Outputs", 0x23, {1}, EV_OUTPUTS},
                                           StoreCase{"ErrorMemory", 0x24, {1}, EV_ERROR_MEMORY},
                                           StoreCase{"ErrorPage", 0x25, {'E'}, EV_ERROR_MEMORY_PAGE},
                                           StoreCase{"Lcd", 0x70, {'a'}, EV_LCD},
                                           StoreCase{"Ssd", 0x71, {1, 2, 3, 4, 5}, EV_SSD},
                                           StoreCase{"ProdTest", 0xF6, {1, 2, 3, 4}, EV_PROD_TEST},
                                           StoreCase{"ProdTestShort", 0xF6, {1, 2, 3}, EV_PROD_TEST},
                                           StoreCase{"WriteResultEmpty", 0x11, {}, EV_WRITE_RESULT},
                                           StoreCase{"DateTimeShort", 0xEF, {1}, EV_DATE_TIME},
                                           StoreCase{"UnknownReply", 0x30, {1}, WAIT_TIMEOUT_RESULT}),
                         [](const auto &info) { return std::string(info.param.name); });

// Level byte 3 is stored as the text "3". The door count is little-endian: {0x78, 0x56, 0x34,
// 0x12} gives 0x12345678. The production test keeps four of five bytes, so index 4 stays 0.
TEST_F(Dispatcher, StoresOfTheSimpleReplies) {
  Reply(0x16, {3});
  EXPECT_STREQ(ctr.paralevel, "3");
  Reply(0x20, {0x78, 0x56, 0x34, 0x12});
  EXPECT_EQ(ctr.ulDoorCycleCntG, 0x12345678u);
  Reply(0x22, {1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(std::vector<uint8_t>(ctr.aubInputsStateG, ctr.aubInputsStateG + 5),
            (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  Reply(0xF6, {9, 8, 7, 6, 5});
  EXPECT_EQ(std::vector<uint8_t>(ctr.ProductionTestResult, ctr.ProductionTestResult + 5),
            (std::vector<uint8_t>{9, 8, 7, 6, 0}));
}

// An empty level reply clears the old level. Short door-cycle or production-test replies keep the
// earlier values.
TEST_F(Dispatcher, ShortRepliesStoreNothingTheyDoNotCarry) {
  Reply(0x16, {3});
  Reply(0x16, {});
  EXPECT_STREQ(ctr.paralevel, "") << "the level is unknown, not the one read before";
  Reply(0x20, {0x78, 0x56, 0x34, 0x12});
  Reply(0x20, {1, 2, 3});
  EXPECT_EQ(ctr.ulDoorCycleCntG, 0x12345678u);
  Reply(0xF6, {9, 8, 7, 6});
  Reply(0xF6, {1, 2, 3});
  EXPECT_EQ(std::vector<uint8_t>(ctr.ProductionTestResult, ctr.ProductionTestResult + 4),
            (std::vector<uint8_t>{9, 8, 7, 6}));
}

// Each 51-byte page is cut to 39 characters and goes into the next of eight slots. The ninth page,
// 'I', overwrites slot 0, and GetErrMemoExt returns null outside 0 to 7.
TEST_F(Dispatcher, ErrorPagesFillSlotsInTurnAndWrapAfterEight) {
  for (int page = 0; page < 9; ++page) {
    Reply(0x25, Bytes(std::string(1, static_cast<char>('A' + page)) + std::string(50, '.')));
  }
  EXPECT_EQ(std::string(reinterpret_cast<char *>(ctr.GetErrMemoExt(0))),
            "I" + std::string(38, '.'));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(ctr.GetErrMemoExt(7))),
            "H" + std::string(38, '.'));
  EXPECT_EQ(ctr.GetErrMemoExt(8), nullptr);
  EXPECT_EQ(ctr.GetErrMemoExt(-1), nullptr);
}

struct StatusCase {
  uint8_t command;
  int32_t event;
};

class StatusFrame : public ::testing::TestWithParam<StatusCase> {
protected:
  fake::ScriptedResponder silent;
  fake::LinkTestBed bed{&silent};
};

TEST_P(StatusFrame, MapsToItsEvent) {
  HandleStatusFrame(GetParam().command);
  EXPECT_EQ(WaitForEvent(), GetParam().event);
}

// 0x14 is a data command, not a status byte, so no event comes.
INSTANTIATE_TEST_SUITE_P(Table, StatusFrame,
                         ::testing::Values(StatusCase{0xFB, EV_STATUS_FB}, StatusCase{0xFC, EV_STATUS_FC},
                                           StatusCase{0xFD, EV_BUSY}, StatusCase{0xFE, EV_NOT_IN_PARA},
                                           StatusCase{0xFF, EV_NOT_SUPPORTED},
                                           StatusCase{0x14, WAIT_TIMEOUT_RESULT}));

} // namespace
