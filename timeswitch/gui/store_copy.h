#pragma once
// A copy of the whole program store (program fields, logic channels, activation), so that a read or a
// file that does not complete can leave the tab's data as they were.
#include <array>

#include "timeswitch/core/program_store.h"

class StoreCopy {
public:
  StoreCopy();
  void Restore() const;

private:
  std::array<std::array<ParaEntry, PRG_FIELD_COUNT>, PRG_COUNT> mFields{};
  std::array<ParaEntry, LOGIC_CHANNEL_COUNT> mChannels{};
  ParaEntry mActivation{};
};
