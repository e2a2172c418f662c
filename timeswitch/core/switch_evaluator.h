#pragma once
// A PC model of how the controller's time switch decides which programs run on one day and what they do
// to the logic channels. Reads Para and datum_zeit of the current TsData and keeps
// its selection there between calls: one selection and its evaluations finish, under the TsData's
// TakeEvaluator, before another starts.
#include <cstdint>

#include "timeswitch/core/switch_program.h"

// Selects the programs that run on the date and weekday of datum_zeit: the strongest priority among the
// programs that pass the day and date tests, latest time first. Replaces any earlier selection.
void selectSwitchProgram();

// Applies, earliest first, every selected program whose time is not later than the time of datum_zeit
// to the mask and returns the new mask. Applied programs leave the selection.
LogicChannelMask excuteCurrentSwitchProgram(LogicChannelMask mask);

// The programs still in the selection (latest time first): their count and indexes. Either may be null.
void getSelectedSwitchPrg(uint8_t *programIndexes, uint8_t *count);
