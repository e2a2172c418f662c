#pragma once
// The main module's flags for one run (the program's, or a test's fresh one): run mode, port in use,
// controller presence, the busy state of the window's exchanges, the queued transfer, the window-event
// mode and the tab/link settings. Each is one 32-bit word written and read whole by several threads,
// hence atomic; setWinEvent changes two of them under the state's own lock. Other modules use the
// accessors; the main module itself (start-up, timer, window callbacks, bus-event callback) may use the
// members through Main().
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/run/run_object.h"

// The transfer that the window queues for the timer thread in `ctr_comm_was`.
enum CtrCommRequest : int32_t {
  CTR_COMM_NONE = 0,
  CTR_COMM_READ_LIST = 1,
  CTR_COMM_WRITE_LIST = 2,
  CTR_COMM_READ_TIME_TABLE = 3,
  CTR_COMM_WRITE_TIME_TABLE = 4
};

// How a controller reply is routed while the window waits for it without blocking.
enum WinEventMode : int32_t {
  WINEVENT_NONE = 0,
  WINEVENT_SERIAL_WRITE = 1,
  WINEVENT_SERIAL_RESULT = 2,
  WINEVENT_DOOR_COMMAND = 3,
  WINEVENT_SET_INPUTS = 4,
  WINEVENT_PASSWORD = 5
};

class MainState : public RunObject<MainState> {
public:
  MainState() = default;
  explicit MainState(IdleTag tag) : RunObject(tag) {}

  std::atomic<int32_t> gui{1};                      // 1 window mode, 0 command-line mode
  std::atomic<int32_t> quiet{0};                    // "--quiet": no progress texts on stdout
  std::atomic<int32_t> ser_comport{1};              // COM number until connected, then the library's port id
  std::atomic<int32_t> ctr_present{0};              // the controller answers the presence poll
  std::atomic<int32_t> ctr_comm{0};                 // an exchange started from the window is running
  std::atomic<int32_t> ctr_comm_was{CTR_COMM_NONE}; // the queued CtrCommRequest
  std::atomic<int32_t> winevent{WINEVENT_NONE};     // the current WinEventMode
  std::atomic<int32_t> kvb_timer_tab{1};            // time-switch tab shown
  std::atomic<int32_t> log_conv_tab{1};             // log-conversion tab shown
  std::atomic<int32_t> mobilenetwork{0};            // slow-link mode
  std::atomic<int32_t> prodTest_tab{0};             // production-test tab shown
  std::atomic<int32_t> subscribed{0};               // the chosen port is connected
  std::atomic<int32_t> cnop{0};                     // opening the last chosen port failed

  // Sets `winevent` and the busy flag that goes with it; two calls never interleave.
  void SetWinEvent(int32_t mode);

  void SetTimerSwitch(std::function<void(int32_t)> timerSwitch);
  void SwitchTimer(int32_t on);

private:
  std::mutex mWinEventLock;
  std::mutex mTimerSwitchLock;
  std::function<void(int32_t)> mTimerSwitch;
};
RUN_OBJECT_DECLARE(MainState);

// The current run's flags.
inline MainState &Main() {
  return MainState::Current();
}

// Fresh flags for a caller that cannot name the type (the test main makes them for each test).
[[nodiscard]] std::shared_ptr<MainState> OpenMainState();

int32_t isGui();
int32_t isQuiet();
int32_t GetComPort();
void SetComPort(int32_t port);
int32_t isCtrPresent();
void SetCtrPresent(int32_t present);
int32_t isCtrComm();
void SetCtrComm(int32_t busy);
void SetCtrCommWas(int32_t request);
int32_t getWinEvent();
void setWinEvent(int32_t mode);
int32_t isEnabledTS();
void EnableTS(int32_t on);
int32_t isEnabledLC();
void EnableLC(int32_t on);
int32_t isEnabledMobilenetwork();
void EnableMobilenetwork(int32_t on);
int32_t isEnabledProdTest();
void EnableProdTest(int32_t on);

// Switches the link-supervision timer off (0) or on (1). The shell registers the switch when it creates
// the timer; before that the call does nothing.
void TimerCTR(int32_t on);
void SetTimerSwitch(std::function<void(int32_t)> timerSwitch);
