#pragma once
// The simulated controller's time switch: the parameters of group 0xC (clock 0xC01-0xC06, logic
// channels 0xC0A-0xC0D, the program selector 0xC10 and the fields 0xC11-0xC19 of the selected program,
// the activation 0xC1F) and the date-and-time reply. The controller hands it the parameter requests
// for these numbers; tests script write results and faulty replies. Thread-safe: the bus thread
// answers while a test looks on.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

class SimTimeSwitch {
public:
  static constexpr int kPrograms = 50;
  static constexpr int kFields = 10;

  struct Parameter {
    uint16_t number = 0;
    std::string value;
  };

  struct Clock {
    int year = 2013, month = 5, day = 17, hour = 14, minute = 35, second = 10;
  };

  SimTimeSwitch();

  // The numbers this model answers for.
  static bool Owns(uint16_t number);

  // Request 0x12: moves the read position to that parameter; false when it is not one of ours (the
  // read position then belongs to the rest of the controller). Jumping to 0xC10 or a field reads the
  // selected program from that field on.
  bool JumpTo(uint16_t number);
  // True while the read position is on one of our parameters.
  bool HoldsReadPosition() const;
  // Request 0x14: the parameter at the read position, which then moves on. The order after 0xC0A:
  // 0xC0A-0xC0D, then the fields 0xC10-0xC19 of the selected program, program after program up to 50
  // (reading past a program's last field selects the next), then 0xC1F. None when the position is not
  // ours or has passed 0xC1F.
  std::optional<Parameter> ReadNext();
  // Request 0x10: the write result (0 good, 4 value implausible, or the scripted result). A field
  // write goes to the selected program; writing 0xC10 selects a program.
  [[nodiscard]] uint8_t Write(uint16_t number, std::string_view value);
  // Request 0xEF: day, month, year (16 bits, low byte first), minute, hour, second, one unused byte.
  std::vector<uint8_t> DateTimeReply() const;

  // Scripts. A write of that number (for a field: while that program, 1 to 50, is selected; for the
  // selector: the selection of that program; 0 any program) answers the result and changes nothing.
  void ScriptWriteResult(uint16_t number, int program, uint8_t result);
  // The read of that program's field answers with another number.
  void ScriptReadNumber(int program, int field, uint16_t replyNumber);
  // The date-and-time reply is cut to that many bytes.
  void ScriptDateTimeLength(size_t length);

  // State, for tests and the demo.
  int Selector() const;
  void Select(int program);
  std::string FieldValue(int program, int field) const; // program 1 to 50, field 1 to 9
  void SetFieldValue(int program, int field, std::string value);
  std::string LogicChannel(int index) const;
  void SetLogicChannel(int index, std::string value);
  std::string Activation() const;
  void SetActivation(std::string value);
  Clock GetClock() const;
  void SetClock(const Clock &clock);
  // The numbers and values of every write that changed something, in order.
  std::vector<Parameter> Writes() const;

private:
  enum class Place { kNone, kChannel, kField, kActivation };

  [[nodiscard]] std::optional<uint8_t> ApplyWrite(uint16_t number, std::string_view value);
  Parameter FieldReply(int program, int field) const;

  mutable std::mutex mMutex;
  std::vector<std::vector<std::string>> mPrograms; // [program 0..49][field 1..9; 0 unused]
  std::string mChannels[4];
  std::string mActivation;
  int mSelector = 1;
  Clock mClock;
  Place mPlace = Place::kNone;
  int mPlaceIndex = 0; // channel 0..3, or field 0..9 of the selected program
  std::map<std::pair<uint16_t, int>, uint8_t> mWriteResults;
  std::map<std::pair<int, int>, uint16_t> mReadNumbers;
  std::optional<size_t> mDateTimeLength;
  std::vector<Parameter> mWrites;
};

} // namespace sim
