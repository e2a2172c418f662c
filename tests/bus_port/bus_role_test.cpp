// Where a bus search begins for each bus type asked for, and the order in which it goes on.
#include <gtest/gtest.h>

#include "bus/src/bus_role.h"

namespace kvb {
namespace {

// Each row pairs a requested type with the phase a search starts at: None and Slave start at
// Phase1, the DES types at 9600 at Phase3, those at 19200 at Phase2, and any other type starts as
// itself.
TEST(BusRole, ABusSearchBeginsWithThePhaseThatListensForTheTypeAskedFor) {
  const struct {
    BusType requested;
    BusType first;
  } cases[] = {
      {BusType::None, BusType::Phase1},
      {BusType::Slave, BusType::Phase1},
      {BusType::DesA9600, BusType::Phase3},
      {BusType::DesB9600, BusType::Phase3},
      {BusType::DesA19200, BusType::Phase2},
      {BusType::DesB19200, BusType::Phase2},
      {BusType::Master, BusType::Master},
      {BusType::Phase2, BusType::Phase2},
      {BusType::Master9600E, BusType::Master9600E},
  };
  for (const auto &c : cases) {
    // Tags any failure with the requested type as an integer, so the failing row can be seen.
    SCOPED_TRACE(ToInt(c.requested));
    EXPECT_EQ(BusRole(c.requested, true).Type(), c.first);
    EXPECT_EQ(BusRole(c.requested, false).Type(), c.requested) << "without a search the type stays";
  }
}

// After Phase3 the next phase wraps to Phase1, so a search goes 1, 2, 3 and round again.
TEST(BusRole, ASearchGoesThroughThePhasesInTurn) {
  BusRole role(BusType::Slave, true);
  EXPECT_EQ(role.NextSearchPhase(), BusType::Phase2);
  role.SetType(BusType::Phase2);
  EXPECT_EQ(role.NextSearchPhase(), BusType::Phase3);
  role.SetType(BusType::Phase3);
  EXPECT_EQ(role.NextSearchPhase(), BusType::Phase1);
}

// The flag follows the role's type, not the search argument: Master with a search still gives
// false.
TEST(BusRole, DetectionIsAskedForByTypesZeroAndBelow) {
  EXPECT_TRUE(BusRole(BusType::None, false).AutoDetect());
  EXPECT_TRUE(BusRole(BusType::Phase1, false).AutoDetect());
  EXPECT_FALSE(BusRole(BusType::Slave, false).AutoDetect());
  EXPECT_FALSE(BusRole(BusType::Master, true).AutoDetect());
}

} // namespace
} // namespace kvb
