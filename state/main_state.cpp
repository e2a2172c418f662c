#include "state/main_state.h"

#include <mutex>
#include <utility>

std::atomic<int32_t> gui{1};
std::atomic<int32_t> quiet{0};
std::atomic<int32_t> ser_comport{1};
std::atomic<int32_t> ctr_present{0};
std::atomic<int32_t> ctr_comm{0};
std::atomic<int32_t> ctr_comm_was{CTR_COMM_NONE};
std::atomic<int32_t> winevent{WINEVENT_NONE};
std::atomic<int32_t> kvb_timer_tab{1};
std::atomic<int32_t> log_conv_tab{1};
std::atomic<int32_t> mobilenetwork{0};
std::atomic<int32_t> prodTest_tab{0};
std::atomic<int32_t> subscribed{0};
std::atomic<int32_t> cnop{0};

namespace {
std::mutex gTimerSwitchLock;
std::function<void(int32_t)> gTimerSwitch;
} // namespace

int32_t isGui() {
  return gui.load();
}
int32_t isQuiet() {
  return quiet.load();
}
int32_t GetComPort() {
  return ser_comport.load();
}
void SetComPort(int32_t port) {
  ser_comport.store(port);
}
int32_t isCtrPresent() {
  return ctr_present.load();
}
void SetCtrPresent(int32_t present) {
  ctr_present.store(present);
}
int32_t isCtrComm() {
  return ctr_comm.load();
}
void SetCtrComm(int32_t busy) {
  ctr_comm.store(busy);
}
void SetCtrCommWas(int32_t request) {
  ctr_comm_was.store(request);
}
int32_t getWinEvent() {
  return winevent.load();
}

void setWinEvent(int32_t mode) {
  if (mode != WINEVENT_NONE) {
    ctr_comm.store(1);
  } else if (winevent.load() != WINEVENT_NONE) {
    ctr_comm.store(0);
  }
  // Both 0: ctr_comm stays as it is, so a queued transfer that set it is not disturbed.
  winevent.store(mode);
}

int32_t isEnabledTS() {
  return kvb_timer_tab.load();
}
void EnableTS(int32_t on) {
  kvb_timer_tab.store(on);
}
int32_t isEnabledLC() {
  return log_conv_tab.load();
}
void EnableLC(int32_t on) {
  log_conv_tab.store(on);
}
int32_t isEnabledMobilenetwork() {
  return mobilenetwork.load();
}
void EnableMobilenetwork(int32_t on) {
  mobilenetwork.store(on);
}
int32_t isEnabledProdTest() {
  return prodTest_tab.load();
}
void EnableProdTest(int32_t on) {
  prodTest_tab.store(on);
}

void SetTimerSwitch(std::function<void(int32_t)> timerSwitch) {
  std::lock_guard lock(gTimerSwitchLock);
  gTimerSwitch = std::move(timerSwitch);
}

void TimerCTR(int32_t on) {
  std::function<void(int32_t)> timerSwitch;
  {
    std::lock_guard lock(gTimerSwitchLock);
    timerSwitch = gTimerSwitch;
  }
  if (timerSwitch) {
    timerSwitch(on);
  }
}

void ResetMainState() {
  gui = 1;
  quiet = 0;
  ser_comport = 1;
  ctr_present = 0;
  ctr_comm = 0;
  ctr_comm_was = CTR_COMM_NONE;
  winevent = WINEVENT_NONE;
  kvb_timer_tab = 1;
  log_conv_tab = 1;
  mobilenetwork = 0;
  prodTest_tab = 0;
  subscribed = 0;
  cnop = 0;
}
