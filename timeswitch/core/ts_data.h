#pragma once
// What the program knows of its time switch: Para, the program store and its mode, the evaluator's day
// and selection, the count of programs the last file began and where transfers show their progress.
// The program makes one for its run; a test makes a fresh one for what it checks (run_object.h).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/run/run_object.h"
#include "protocol/para_list.h"
#include "timeswitch/core/switch_program.h"
#include "timeswitch/core/ts_transfer_view.h"

inline constexpr int LOGIC_CHANNEL_COUNT = 4;

// The controller's image of its time switch as parameter entries.
struct PrgStoreEntries {
  std::array<std::array<ParaEntry, PRG_FIELD_COUNT>, PRG_COUNT> g_prgList{};
  std::array<ParaEntry, LOGIC_CHANNEL_COUNT> g_logicChannel{};
  ParaEntry g_tsActivation{};
  int32_t g_prgIndex = 0; // the current field
  int32_t g_paraIndex = 0;
  int32_t g_prgCursor = 0; // the next field GetNextParaFromPrgList examines
  int32_t g_paraCursor = 0;
};

class TsData : public RunObject<TsData> {
public:
  TsData() = default;
  explicit TsData(IdleTag tag) : RunObject(tag) {}

  // The 50 programs, index 0 to 49 (program number = index + 1): the master copy. The window's thread
  // edits them only while no transfer runs, and a transfer's thread reads them only while it runs.
  SwitchProgram Para[PRG_COUNT] = {};

  // The evaluator's day and time and its selection between calls: one evaluation at a time, each under
  // TakeEvaluator.
  RTC_DateTime datum_zeit = {};
  uint8_t aubSelectedPrgG[PRG_COUNT] = {};
  int8_t ubSelectedPrgCntG = 0;
  [[nodiscard]] std::unique_lock<std::mutex> TakeEvaluator() { return std::unique_lock(mEvaluatorLock); }

  // Time-switch mode: on when not 0.
  std::atomic<int32_t> g_peFlag{0};
  // The number of programs that the last program file read began; 0 when it began none.
  std::atomic<uint8_t> ubAmountProgLoadedG{0};
  // Where the transfers show their progress (ts_transfer_view.h); null: the silent view.
  std::atomic<TsTransferView *> transferView{nullptr};

  // The store is shared by the thread that runs a transfer and the one that dispatches replies: it is
  // only reached under its lock.
  template <typename Access> auto WithStore(Access access) {
    std::lock_guard lock(mStoreLock);
    return access(mStore);
  }

private:
  // Every entry carries its fixed number from the start, so nothing can go out or be saved under 0.
  static PrgStoreEntries NumberedStore();

  std::mutex mEvaluatorLock;
  std::mutex mStoreLock;
  PrgStoreEntries mStore = NumberedStore();
};
RUN_OBJECT_DECLARE(TsData);

// The current time switch.
inline TsData &Ts() {
  return TsData::Current();
}

// A fresh time switch for a caller that cannot name the type (the test main makes one for each test).
[[nodiscard]] std::shared_ptr<TsData> OpenTsData();
