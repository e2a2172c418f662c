#include "timeswitch/core/ts_data.h"

#include "timeswitch/core/program_store.h"

namespace {

std::atomic<TsData *> gCurrent{nullptr};

// Every entry carries its fixed number from the start, so nothing can go out or be saved under 0.
void NumberEntries(PrgStoreEntries &store) {
  for (auto &program : store.g_prgList) {
    for (int f = 0; f < PRG_FIELD_COUNT; ++f) {
      program[f].id = TS_PRG_SELECTOR + f;
    }
  }
  for (int i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
    store.g_logicChannel[i].id = TS_LOGIC_CHANNEL_A + i;
  }
  store.g_tsActivation.id = TS_ACTIVATION;
}

} // namespace

TsData::TsData() : TsData(Idle{}) {
  mBefore = gCurrent.exchange(this);
}

TsData::TsData(Idle) {
  NumberEntries(mStore);
}

TsData::~TsData() {
  TsData *self = this;
  // Only the current one gives way; the idle one was never current.
  gCurrent.compare_exchange_strong(self, mBefore);
}

TsData &Ts() {
  if (TsData *current = gCurrent.load(); current != nullptr) {
    return *current;
  }
  static TsData idle{TsData::Idle{}};
  return idle;
}

std::shared_ptr<TsData> OpenTsData() {
  return std::make_shared<TsData>();
}
