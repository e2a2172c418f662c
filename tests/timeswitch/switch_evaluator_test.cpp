#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "timeswitch/core/switch_evaluator.h"
#include "timeswitch/core/ts_data.h"

namespace {

constexpr uint8_t A = 1, B = 2;

class SwitchEvaluator : public testing::Test {
protected:
  // A program that runs all year on every day.
  static SwitchProgram Program(uint8_t channels, uint8_t state, int hour, int minute = 0,
                               uint8_t priority = 0) {
    SwitchProgram p{};
    p.channels = channels;
    p.state = state;
    p.hour = static_cast<uint8_t>(hour);
    p.minute = static_cast<uint8_t>(minute);
    p.priority = priority;
    p.startDay = 1;
    p.startMonth = 1;
    p.endDay = 31;
    p.endMonth = 12;
    return p;
  }

  static void Day(int month, int day, int weekday) {
    Ts().datum_zeit.month = static_cast<uint8_t>(month);
    Ts().datum_zeit.day = static_cast<uint8_t>(day);
    Ts().datum_zeit.weekday = weekday;
  }

  static LogicChannelMask At(LogicChannelMask mask, int hour, int minute = 0, int second = 0) {
    Ts().datum_zeit.hour = static_cast<uint8_t>(hour);
    Ts().datum_zeit.minute = static_cast<uint8_t>(minute);
    Ts().datum_zeit.second = static_cast<uint8_t>(second);
    return excuteCurrentSwitchProgram(mask);
  }

  static std::vector<int> Selection() {
    uint8_t indexes[PRG_COUNT] = {};
    uint8_t count = 0;
    getSelectedSwitchPrg(indexes, &count);
    return {indexes, indexes + count};
  }
};

TEST_F(SwitchEvaluator, NoMatchingProgramLeavesTheMaskAlone) {
  Ts().Para[0] = Program(A, 1, 8);
  Ts().Para[0].days = 1; // Sunday only
  Day(5, 17, 6);
  selectSwitchProgram();
  EXPECT_TRUE(Selection().empty());
  EXPECT_EQ(At(B, 0), B);
  EXPECT_EQ(At(B, 23, 59, 59), B);
}

TEST_F(SwitchEvaluator, AStrongerProgramDropsWeakerOnesOnEveryChannel) {
  Ts().Para[2] = Program(A, 1, 8, 0, 0);
  Ts().Para[6] = Program(B, 1, 9, 0, 2);
  Day(5, 17, 6);
  selectSwitchProgram();
  EXPECT_EQ(Selection(), std::vector<int>{6});
  EXPECT_EQ(At(0, 8, 30), 0);
  EXPECT_EQ(At(0, 23), B);
}

TEST_F(SwitchEvaluator, ProgramsOfOneTime) {
  struct Case {
    const char *name;
    uint8_t ch3, state3, ch7, state7;
    LogicChannelMask before, after;
  };
  const Case cases[] = {
      // 7 (off) applies first and closes the time: 3 has no effect.
      {"on 3, off 7", A, 1, A, 0, 0, 0},
      // 7 switches A on, then 3 switches it off.
      {"off 3, on 7", A, 0, A, 1, 0, 0},
      // 7 clears A; 3 is consumed without effect, so B is not switched on.
      {"on B 3, off A 7", B, 1, A, 0, A, 0},
      // Two on programs: both apply.
      {"on B 3, on A 7", B, 1, A, 1, 0, A | B},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TsData fresh; // each case on a time switch of its own
    Ts().Para[2] = Program(c.ch3, c.state3, 10);
    Ts().Para[6] = Program(c.ch7, c.state7, 10);
    Day(6, 1, 3);
    selectSwitchProgram();
    EXPECT_EQ(Selection(), (std::vector<int>{2, 6})); // equal times keep index order; 6 is taken first
    EXPECT_EQ(At(c.before, 10), c.after);
    EXPECT_TRUE(Selection().empty());
  }
}

TEST_F(SwitchEvaluator, DateWindows) {
  struct Case {
    int startMonth, startDay, endMonth, endDay, month, day;
    bool runs;
  };
  const Case cases[] = {
      {12, 1, 1, 31, 12, 15, true},  {12, 1, 1, 31, 1, 10, true}, {12, 1, 1, 31, 2, 1, false},
      {12, 1, 1, 31, 11, 30, false}, {3, 1, 3, 31, 3, 1, true},   {3, 1, 3, 31, 3, 31, true},
      {3, 1, 3, 31, 2, 28, false},   {3, 1, 3, 31, 4, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.startMonth << "/" << c.startDay << "-" << c.endMonth << "/"
                                    << c.endDay << " on " << c.month << "/" << c.day);
    const TsData fresh; // each case on a time switch of its own
    Ts().Para[0] = Program(A, 1, 0);
    Ts().Para[0].startMonth = static_cast<uint8_t>(c.startMonth);
    Ts().Para[0].startDay = static_cast<uint8_t>(c.startDay);
    Ts().Para[0].endMonth = static_cast<uint8_t>(c.endMonth);
    Ts().Para[0].endDay = static_cast<uint8_t>(c.endDay);
    Day(c.month, c.day, 2);
    selectSwitchProgram();
    EXPECT_EQ(!Selection().empty(), c.runs);
  }
}

TEST_F(SwitchEvaluator, DaySelectors) {
  struct Case {
    DaySelector days;
    std::vector<int> weekdays; // the weekdays 1 to 7 on which it runs
  };
  const Case cases[] = {
      {0, {1, 2, 3, 4, 5, 6, 7}},
      {1, {1}},
      {4, {4}},
      {7, {7}},
      {8, {2, 3, 4, 5, 6}},
      {9, {1, 7}},
      {10, {}},
      {-1, {}},
      {100, {}},
  };
  for (const Case &c : cases) {
    for (int weekday = 1; weekday <= 7; ++weekday) {
      SCOPED_TRACE(testing::Message() << "days " << c.days << " weekday " << weekday);
      const TsData fresh; // each case on a time switch of its own
      Ts().Para[0] = Program(A, 1, 0);
      Ts().Para[0].days = c.days;
      Day(5, 5, weekday);
      selectSwitchProgram();
      const bool expected = std::find(c.weekdays.begin(), c.weekdays.end(), weekday) != c.weekdays.end();
      EXPECT_EQ(!Selection().empty(), expected);
    }
  }
}

TEST_F(SwitchEvaluator, MidnightProgramAppliesAtOnceAndAppliedProgramsAreGone) {
  Ts().Para[0] = Program(A, 1, 0);
  Ts().Para[1] = Program(A, 0, 12);
  Day(1, 1, 1);
  selectSwitchProgram();
  EXPECT_EQ(At(0, 0, 0, 0), A);
  EXPECT_EQ(Selection(), std::vector<int>{1});
  EXPECT_EQ(At(A, 12), 0);
  // Back to an earlier time: nothing is left to apply.
  EXPECT_EQ(At(B, 0), B);
}

// The time key comes from hour, minute and second, in that order of weight.
TEST_F(SwitchEvaluator, TimeKeyWeighsHourOverMinuteOverSecond) {
  Ts().Para[0] = Program(A, 1, 1, 0);
  Ts().Para[0].second = 59;
  Ts().Para[1] = Program(B, 1, 0, 59);
  Ts().Para[1].second = 58;
  Day(1, 1, 1);
  selectSwitchProgram();
  EXPECT_EQ(Selection(), (std::vector<int>{0, 1}));
  EXPECT_EQ(At(0, 0, 59, 59), B);
  EXPECT_EQ(At(B, 1, 0, 58), B);
  EXPECT_EQ(At(B, 1, 0, 59), A | B);
}

// An oracle written from the rules: candidates, strongest priority, groups of equal time in ascending
// time, each group from the highest index down, an off program closing the rest of its group.
struct Oracle {
  static bool Matches(const SwitchProgram &p, int month, int day, int weekday) {
    if (p.channels == 0) {
      return false;
    }
    bool dayOk = p.days == 0 || p.days == weekday || (p.days == 8 && weekday >= 2 && weekday <= 6) ||
                 (p.days == 9 && (weekday == 1 || weekday == 7));
    const int date = month * 256 + day;
    const int start = p.startMonth * 256 + p.startDay;
    const int end = p.endMonth * 256 + p.endDay;
    const bool dateOk = start <= end ? (date >= start && date <= end) : (date >= start || date <= end);
    return dayOk && dateOk;
  }

  // (hour, minute, second) -> program indexes of that time, ascending
  static std::map<std::tuple<int, int, int>, std::vector<int>> Groups(int month, int day, int weekday) {
    int best = -1;
    for (const SwitchProgram &p : Ts().Para) {
      if (Matches(p, month, day, weekday)) {
        best = std::max(best, int{p.priority});
      }
    }
    std::map<std::tuple<int, int, int>, std::vector<int>> groups;
    for (int i = 0; i < PRG_COUNT; ++i) {
      if (Matches(Ts().Para[i], month, day, weekday) && Ts().Para[i].priority == best) {
        groups[{Ts().Para[i].hour, Ts().Para[i].minute, Ts().Para[i].second}].push_back(i);
      }
    }
    return groups;
  }

  static uint8_t ApplyGroup(uint8_t mask, const std::vector<int> &indexes) {
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
      const SwitchProgram &p = Ts().Para[*it];
      if (p.state != 0) {
        mask |= p.channels;
      } else {
        mask &= static_cast<uint8_t>(~p.channels);
        break;
      }
    }
    return mask;
  }
};

TEST_F(SwitchEvaluator, AgreesWithAnOracleOnRandomProgramSets) {
  std::mt19937 random(20260101);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 3000; ++round) {
    const TsData fresh; // each case on a time switch of its own
    const int used = pick(0, PRG_COUNT);
    for (int i = 0; i < used; ++i) {
      SwitchProgram &p = Ts().Para[pick(0, PRG_COUNT - 1)];
      p.channels = static_cast<uint8_t>(pick(0, 15));
      p.state = static_cast<uint8_t>(pick(0, 2));
      p.days = pick(-1, 10);
      p.hour = static_cast<uint8_t>(pick(0, 3));
      p.minute = static_cast<uint8_t>(pick(0, 2) * 30);
      p.second = static_cast<uint8_t>(pick(0, 1));
      p.priority = static_cast<uint8_t>(pick(0, 3));
      p.startMonth = static_cast<uint8_t>(pick(0, 13));
      p.startDay = static_cast<uint8_t>(pick(0, 32));
      p.endMonth = static_cast<uint8_t>(pick(0, 13));
      p.endDay = static_cast<uint8_t>(pick(0, 32));
    }
    const int month = pick(1, 12), day = pick(1, 31), weekday = pick(0, 8);
    SCOPED_TRACE(testing::Message() << "round " << round);
    Day(month, day, weekday);
    selectSwitchProgram();
    const auto groups = Oracle::Groups(month, day, weekday);

    // The selection: latest time first, equal times in ascending index.
    std::vector<int> expectedSelection;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
      expectedSelection.insert(expectedSelection.end(), it->second.begin(), it->second.end());
    }
    ASSERT_EQ(Selection(), expectedSelection);

    // Evaluate at rising times; each step applies the groups that have come due.
    uint8_t mask = static_cast<uint8_t>(pick(0, 15));
    uint8_t expected = mask;
    auto next = groups.begin();
    for (int now = 0; now < 4 * 3600; now += pick(1, 3) * 900 + pick(0, 1)) {
      const std::tuple<int, int, int> time{now / 3600, now / 60 % 60, now % 60};
      while (next != groups.end() && next->first <= time) {
        expected = Oracle::ApplyGroup(expected, next->second);
        ++next;
      }
      mask =
          At(mask, static_cast<int>(now / 3600), static_cast<int>(now / 60 % 60), static_cast<int>(now % 60));
      ASSERT_EQ(mask, expected) << "at " << now;
    }
  }
}

TEST_F(SwitchEvaluator, GetSelectionAcceptsNullDestinations) {
  Ts().Para[4] = Program(A, 1, 5);
  Day(1, 1, 1);
  selectSwitchProgram();
  uint8_t count = 0;
  getSelectedSwitchPrg(nullptr, &count);
  EXPECT_EQ(count, 1);
  uint8_t indexes[PRG_COUNT] = {};
  getSelectedSwitchPrg(indexes, nullptr);
  EXPECT_EQ(indexes[0], 4);
}

} // namespace
