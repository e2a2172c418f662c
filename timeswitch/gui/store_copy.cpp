/*
 * Snapshots the whole program store when constructed and writes it back with Restore. Every
 * program field, every logic channel and the activation pass through the store's getters. Restore
 * passes the same entries to the matching setters, so what was taken at construction is put back.
 */
#include "timeswitch/gui/store_copy.h"

StoreCopy::StoreCopy() {
  for (int32_t p = 0; p < PRG_COUNT; ++p) {
    for (int32_t f = 0; f < PRG_FIELD_COUNT; ++f) {
      GetParaFromPrgList(&mFields[static_cast<size_t>(p)][static_cast<size_t>(f)], p, f);
    }
  }
  for (int32_t i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
    mChannels[static_cast<size_t>(i)] = GetParaLogicChannel(i);
  }
  mActivation = GetParaTimeSwitchActivation();
}

void StoreCopy::Restore() const {
  for (int32_t p = 0; p < PRG_COUNT; ++p) {
    for (int32_t f = 0; f < PRG_FIELD_COUNT; ++f) {
      const ParaEntry &entry = mFields[static_cast<size_t>(p)][static_cast<size_t>(f)];
      // Each field goes back as its value text together with its stored status.
      SetParaInPrgList(p, f, ParaValueText(entry), entry.status);
    }
  }
  for (const ParaEntry &channel : mChannels) {
    SetParaLogicChannel(channel);
  }
  SetParaTimeSwitchActivation(mActivation);
}
