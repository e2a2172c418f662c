/*
 * Defines TsData's run-object storage, its numbered initial store and a factory for fresh
 * instances.
 */
#include "timeswitch/core/ts_data.h"

#include "timeswitch/core/program_store.h"

RUN_OBJECT_STORAGE(TsData)

PrgStoreEntries TsData::NumberedStore() {
  // Values and statuses start at zero. Field f is given the number 0xC10 + f, the channels 0xC0A
  // to 0xC0D, and the activation 0xC1F.
  PrgStoreEntries store;
  for (auto &program : store.g_prgList) {
    for (int f = 0; f < PRG_FIELD_COUNT; ++f) {
      program[f].id = TS_PRG_SELECTOR + f;
    }
  }
  for (int i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
    store.g_logicChannel[i].id = TS_LOGIC_CHANNEL_A + i;
  }
  store.g_tsActivation.id = TS_ACTIVATION;
  return store;
}

std::shared_ptr<TsData> OpenTsData() {
  return std::make_shared<TsData>();
}
