#pragma once
// The controller's request catalogue and the blocking request functions. Each returns 1 for success
// and 0 for failure; all of them block, so they never run on the user-interface thread.
#include <cstdint>
#include <string>

namespace CtrCommand {
constexpr uint8_t PingCtr = 0x01;
constexpr uint8_t GetSwVersion = 0x02;
constexpr uint8_t EnterPara = 0x03;
constexpr uint8_t LeavePara = 0x04;
constexpr uint8_t WritePara = 0x10;
constexpr uint8_t GetWriteResult = 0x11;
constexpr uint8_t JumpToPara = 0x12;
constexpr uint8_t JumpToListStart = 0x13;
constexpr uint8_t ReadNextPara = 0x14;
constexpr uint8_t SetPassword = 0x15;
constexpr uint8_t GetParaLevel = 0x16;
constexpr uint8_t SetFactoryDefault = 0x17;
constexpr uint8_t GetDoorCycles = 0x20;
constexpr uint8_t SetInputs = 0x21;
constexpr uint8_t GetInputs = 0x22;
constexpr uint8_t GetOutputs = 0x23;
constexpr uint8_t GetErrorMemory = 0x24;
constexpr uint8_t ReadErrMemoPage = 0x25;
constexpr uint8_t GetLCD = 0x70;
constexpr uint8_t GetSSD = 0x71;
constexpr uint8_t SetCommand = 0x72;
constexpr uint8_t GetFullState = 0x73;
constexpr uint8_t GetDateTime = 0xEF;
constexpr uint8_t StartProdTest = 0xF5;
constexpr uint8_t GetProdTestResult = 0xF6;
} // namespace CtrCommand

// The controller's answer to a parameter write (reply 0x11).
enum ParaWriteResult : int32_t {
  WR_OK = 0,
  WR_NOT_EXIST = 1,
  WR_NOT_WRITEABLE = 2,
  WR_NOT_VISIBLE = 3,
  WR_VALUE_IMPLAUSIBLE = 4,
  WR_VALUE_CORRUPT = 5,
  WR_PROFILE_IMPLAUSIBLE = 7
};

// Flags of the optional display requests.
constexpr int32_t PRTL_LCD = 0;
constexpr int32_t PRTL_SSD = 1;
constexpr int32_t PRTL_COUNT = 8;
constexpr int32_t MAX_DISPLAY_SENDS = 31;

[[nodiscard]] int32_t EnterPara();
[[nodiscard]] int32_t LeavePara();
[[nodiscard]] int32_t GetSwVersion();
[[nodiscard]] int32_t SetPassword(const std::string &text);
[[nodiscard]] int32_t GetParaLevel();
[[nodiscard]] int32_t SetFactoryDefault();
[[nodiscard]] int32_t GetLCD();
[[nodiscard]] int32_t GetSSD();
[[nodiscard]] int32_t GetFullState();
[[nodiscard]] int32_t GetInputs();
[[nodiscard]] int32_t GetOutputs();
[[nodiscard]] int32_t GetErrorMemory();

// index 0..7 sets that flag, -1 all eight; any other index is ignored.
void SetBusPrtlState(int32_t index, int32_t value);
int32_t GetBusPrtlState(int32_t index);
