/*
 * Gives each run's MainState its storage and a factory, and wraps its flags in free accessors that
 * each read or write one atomic of Main() in one step. setWinEvent and TimerCTR go through members
 * instead: the first keeps winevent and ctr_comm consistent under mWinEventLock, the second
 * fetches the registered timer switch under mTimerSwitchLock and calls it.
 */
#include "state/main_state.h"

#include <utility>

RUN_OBJECT_STORAGE(MainState)

std::shared_ptr<MainState> OpenMainState() {
  return std::make_shared<MainState>();
}

void MainState::SetWinEvent(int32_t mode) {
  std::lock_guard lock(mWinEventLock);
  // Any waiting mode marks an exchange as running; a return to WINEVENT_NONE from a waiting mode
  // clears it. Mode 2 set while winevent is 0 sets ctr_comm to 1; mode 0 after that sets it back
  // to 0.
  if (mode != WINEVENT_NONE) {
    ctr_comm.store(1);
  } else if (winevent.load() != WINEVENT_NONE) {
    ctr_comm.store(0);
  }
  // Both 0: ctr_comm stays as it is, so a queued transfer that set it is not disturbed.
  winevent.store(mode);
}

void MainState::SetTimerSwitch(std::function<void(int32_t)> timerSwitch) {
  std::lock_guard lock(mTimerSwitchLock);
  mTimerSwitch = std::move(timerSwitch);
}

void MainState::SwitchTimer(int32_t on) {
  std::function<void(int32_t)> timerSwitch;
  {
    std::lock_guard lock(mTimerSwitchLock);
    // Copied under the lock, so a concurrent SetTimerSwitch cannot replace it while it runs; it
    // stays empty until the shell registers one.
    timerSwitch = mTimerSwitch;
  }
  // Called outside the lock: the switch may register another.
  if (timerSwitch) {
    timerSwitch(on);
  }
}

int32_t isGui() {
  return Main().gui.load();
}
int32_t isQuiet() {
  return Main().quiet.load();
}
int32_t GetComPort() {
  return Main().ser_comport.load();
}
void SetComPort(int32_t port) {
  Main().ser_comport.store(port);
}
int32_t isCtrPresent() {
  return Main().ctr_present.load();
}
void SetCtrPresent(int32_t present) {
  Main().ctr_present.store(present);
}
int32_t isCtrComm() {
  return Main().ctr_comm.load();
}
void SetCtrComm(int32_t busy) {
  Main().ctr_comm.store(busy);
}
void SetCtrCommWas(int32_t request) {
  Main().ctr_comm_was.store(request);
}
int32_t getWinEvent() {
  return Main().winevent.load();
}
void setWinEvent(int32_t mode) {
  Main().SetWinEvent(mode);
}
int32_t isEnabledTS() {
  return Main().kvb_timer_tab.load();
}
void EnableTS(int32_t on) {
  Main().kvb_timer_tab.store(on);
}
int32_t isEnabledLC() {
  return Main().log_conv_tab.load();
}
void EnableLC(int32_t on) {
  Main().log_conv_tab.store(on);
}
int32_t isEnabledMobilenetwork() {
  return Main().mobilenetwork.load();
}
void EnableMobilenetwork(int32_t on) {
  Main().mobilenetwork.store(on);
}
int32_t isEnabledProdTest() {
  return Main().prodTest_tab.load();
}
void EnableProdTest(int32_t on) {
  Main().prodTest_tab.store(on);
}

void SetTimerSwitch(std::function<void(int32_t)> timerSwitch) {
  Main().SetTimerSwitch(std::move(timerSwitch));
}
void TimerCTR(int32_t on) {
  Main().SwitchTimer(on);
}
