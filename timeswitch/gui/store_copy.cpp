#include "timeswitch/gui/store_copy.h"

StoreCopy::StoreCopy() {
  for (int32_t p = 0; p < PRG_COUNT; ++p) {
    for (int32_t f = 0; f < PRG_FIELD_COUNT; ++f) {
      GetParaFromPrgList(&fields_[static_cast<size_t>(p)][static_cast<size_t>(f)], p, f);
    }
  }
  for (int32_t i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
    channels_[static_cast<size_t>(i)] = GetParaLogicChannel(i);
  }
  activation_ = GetParaTimeSwitchActivation();
}

void StoreCopy::Restore() const {
  for (int32_t p = 0; p < PRG_COUNT; ++p) {
    for (int32_t f = 0; f < PRG_FIELD_COUNT; ++f) {
      const ParaEntry &entry = fields_[static_cast<size_t>(p)][static_cast<size_t>(f)];
      SetParaInPrgList(p, f, ParaValueText(entry), entry.status);
    }
  }
  for (const ParaEntry &channel : channels_) {
    SetParaLogicChannel(channel);
  }
  SetParaTimeSwitchActivation(activation_);
}
