#pragma once
// The simulated door controller: answers the program's request catalogue from a parameter table and
// keeps the controller's state (parametrisation mode, password level, read position, door, displays,
// inputs, outputs, error memory, production test). Its time switch and clock (group 0xC, the
// date-and-time request) are SimTimeSwitch's, put in front of it by TimeSwitchResponder.
// Faults can be injected: busy, not supported, no answer, a wrong parameter number, a short reply.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/controller/sim_frame.h"

namespace sim {

struct SimParameter {
  uint16_t number = 0;
  std::string value;
  bool writeable = true;
  bool visible = true;
};

// A few hundred parameters as a door controller carries them, P.927 the serial number among them.
std::vector<SimParameter> BuiltInParameters();

class SimController final : public Responder {
public:
  SimController();
  explicit SimController(std::vector<SimParameter> table);

  std::optional<SimFrame> Answer(const SimFrame &request) override;

  // Faults; a command of nullopt matches every request. Each lets `after` matching requests pass and
  // then applies to the next `times` of them.
  void InjectBusy(int times, std::optional<uint8_t> command = std::nullopt, int after = 0);
  void InjectNoAnswer(int times, std::optional<uint8_t> command = std::nullopt, int after = 0);
  // The next parameter replies carry another number than the one read.
  void InjectWrongNumber(int times);
  // The next data replies (of command, or any) are cut to `length` bytes.
  void InjectShortReply(int times, int length, std::optional<uint8_t> command = std::nullopt);
  void SetNotSupported(uint8_t command, bool notSupported);
  // The write result that writes of this number get, whatever the value.
  void ForceWriteResult(uint16_t number, uint8_t result);

  // State, for tests and the simulator's user.
  void SetVersion(const std::string &text);
  void SetPasswords(std::map<std::string, int> passwordLevels);
  void SetPasswordLevel(int level);
  void SetParametrisation(bool on);
  void SetErrorPage(int page, const std::string &text);
  void SetLcdText(const std::string &text); // both lines; the cursor byte stays
  void SetProdTestResult(std::array<uint8_t, 4> result);
  // The door's states and displays as the door-control requests read them (sim_door.cpp).
  void SetInputStates(std::array<uint8_t, 5> states);
  void SetOutputs(std::array<uint8_t, 3> outputs);
  void SetSevenSegments(std::array<uint8_t, 4> digits);
  // The LCD reply as it is: byte 0 the cursor, then both lines of 16 characters.
  void SetLcdBytes(const std::array<uint8_t, 33> &bytes);
  // The eight 16-bit codes at the start of the error memory, low byte first.
  void SetErrorCodes(const std::array<uint16_t, 8> &codes);
  bool InParametrisation() const;
  int PasswordLevel() const;
  std::optional<std::string> ValueOf(uint16_t number) const;
  uint32_t DoorCycles() const;
  std::array<uint8_t, 5> Inputs() const;
  uint8_t LastDoorCommand() const;
  std::vector<SimFrame> Requests() const;
  bool FactoryDefaultDone() const;

private:
  struct Fault {
    enum Kind { Busy, NoAnswer, WrongNumber, ShortReply } kind;
    int remaining;
    std::optional<uint8_t> command;
    int length = 0;
    int after = 0;
  };

  std::optional<SimFrame> AnswerLocked(const SimFrame &request);
  bool TakeFault(Fault::Kind kind, uint8_t command, int *length = nullptr);
  SimFrame ReadNext();
  SimFrame WriteParameter(const std::vector<uint8_t> &data);
  std::optional<std::string> CurrentValue(uint16_t number) const;
  [[nodiscard]] uint8_t Store(uint16_t number, const std::string &value);
  size_t PositionOf(uint16_t number) const;
  std::vector<uint8_t> FullState() const;
  std::vector<uint8_t> LcdBytes() const;

  mutable std::mutex mMutex;
  std::vector<SimParameter> mDefaults;
  std::vector<SimParameter> mTable; // ascending numbers; the time-switch group is not in it
  std::vector<Fault> mFaults;
  std::set<uint8_t> mNotSupported;
  std::map<uint16_t, uint8_t> mForcedResults;
  std::map<std::string, int> mPasswords;
  std::vector<SimFrame> mRequests;

  std::string mVersion = "KD9M V3.12 SIM";
  bool mParametrisation = false;
  int mLevel = 1;
  bool mFactoryDefault = false;
  size_t mReadPosition = 0;
  uint8_t mWriteResult = 0;

  uint32_t mDoorCycles = 123456;
  uint8_t mDoorCommand = 0;
  std::array<uint8_t, 5> mInputs{0x01, 0x00, 0x00, 0x00, 0x00};
  std::array<uint8_t, 3> mOutputs{0x02, 0x00, 0x00};
  std::array<uint8_t, 4> mSsd{0x3F, 0x06, 0x5B, 0x4F};
  uint8_t mLcdCursor = 0; // the LCD reply's first byte: bit 7 shown, bit 4 line, bits 0-3 column
  std::string mLcd = "Door closed     Automatic       ";
  std::array<uint8_t, 320> mErrorMemory{};
  std::array<std::string, 8> mErrorPages;
  std::array<uint8_t, 4> mProdStart{};
  std::array<uint8_t, 4> mProdResult{};
};

} // namespace sim
