#pragma once
// Program-wide state of the main module: run mode, port in use, controller presence, the busy state of
// the window's exchanges, the queued transfer, the window-event mode and the tab/link settings.
// Each value is one 32-bit word written and read as a whole by several threads, hence atomics; no
// sequence of two accesses is atomic. Other modules use the accessors; the main module itself (start-up,
// timer, window callbacks, bus-event callback) may use the globals directly.
#include <atomic>
#include <cstdint>
#include <functional>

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

extern std::atomic<int32_t> gui;           // 1 window mode, 0 command-line mode
extern std::atomic<int32_t> quiet;         // "--quiet": no progress texts on stdout
extern std::atomic<int32_t> ser_comport;   // COM number until connected, then the library's port id
extern std::atomic<int32_t> ctr_present;   // the controller answers the presence poll
extern std::atomic<int32_t> ctr_comm;      // an exchange started from the window is running
extern std::atomic<int32_t> ctr_comm_was;  // the queued CtrCommRequest
extern std::atomic<int32_t> winevent;      // the current WinEventMode
extern std::atomic<int32_t> kvb_timer_tab; // time-switch tab shown
extern std::atomic<int32_t> log_conv_tab;  // log-conversion tab shown
extern std::atomic<int32_t> mobilenetwork; // slow-link mode
extern std::atomic<int32_t> prodTest_tab;  // production-test tab shown
extern std::atomic<int32_t> subscribed;    // the chosen port is connected
extern std::atomic<int32_t> cnop;          // opening the last chosen port failed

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

// Puts every value back to its initial value (start of a run; tests).
void ResetMainState();
