/*
 * Models group 0xC of the simulated controller: a clock, four logic channels, 50 programs of nine
 * fields reached through the selector 0xC10, and the activation 0xC1F. JumpTo sets a read position
 * (mPlace, mPlaceIndex), and ReadNext walks it through the channels, then the fields of each
 * program from the selected one up to 50, then the activation, moving the selector as it goes.
 * Write tries the scripted results first, then ApplyWrite validates and stores, and only good
 * writes are logged. Public members other than Owns and the constructor lock mMutex; ApplyWrite
 * and FieldReply expect the caller to hold it.
 */
#include "sim/controller/sim_timeswitch.h"

#include <algorithm>
#include <cctype>

namespace sim {

namespace {
// Owns leaves 0xC05, between the date and the year, out of the clock range.
constexpr uint16_t kClockHour = 0xC01, kClockMinute = 0xC02, kClockSecond = 0xC03, kClockDate = 0xC04,
                   kClockYear = 0xC06;
constexpr uint16_t kChannelA = 0xC0A, kChannelD = 0xC0D, kSelector = 0xC10, kLastField = 0xC19,
                   kActivation = 0xC1F;
// Write adds a third result, 1, for numbers ApplyWrite does not handle.
constexpr uint8_t kGood = 0, kImplausible = 4;

// Field 0 is never read from here, because FieldReply answers the program number for it; fields 8
// and 9 start as month-day texts that IsMonthDay accepts.
const char *const kFieldDefaults[SimTimeSwitch::kFields] = {"",  "0", "0", "0",    "0",
                                                            "0", "0", "0", "0101", "1231"};

// A whole text of decimal digits, none otherwise.
std::optional<long> Digits(std::string_view text) {
  // The nine-digit cap keeps stol inside the range of a 32-bit long, since 999,999,999 is below
  // 2^31. Empty text, a sign or a space gives none.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      })) {
    return std::nullopt;
  }
  return std::stol(std::string(text));
}

// Leading zeros count, so "07" lies in 1 to 12.
bool InRange(std::string_view text, long low, long high) {
  const auto value = Digits(text);
  return value && *value >= low && *value <= high;
}

// Month and day are checked separately, and "1231" gives month 12 and day 31.
bool IsMonthDay(std::string_view text) {
  return text.size() == 4 && InRange(text.substr(0, 2), 1, 12) && InRange(text.substr(2, 2), 1, 31);
}

// The field is the offset from 0xC10. Fields 8 and 9, and any field not listed, must be month-day
// texts.
bool FieldValid(int field, std::string_view value) {
  switch (field) {
  case 1:
    return InRange(value, 0, 15);
  case 2:
    return InRange(value, 0, 1);
  case 3:
    return InRange(value, 0, 9);
  case 4:
    return InRange(value, 0, 23);
  case 5:
  case 6:
    return InRange(value, 0, 59);
  case 7:
    return InRange(value, 0, 255);
  default:
    return IsMonthDay(value);
  }
}
} // namespace

// Every program gets a copy of the defaults; mSelector keeps its initial 1.
SimTimeSwitch::SimTimeSwitch() : mPrograms(kPrograms, std::vector<std::string>(kFields)) {
  for (auto &program : mPrograms) {
    std::copy(std::begin(kFieldDefaults), std::end(kFieldDefaults), program.begin());
  }
  for (auto &channel : mChannels) {
    channel = "0";
  }
  mActivation = "0";
}

// 0xC07 to 0xC09 and 0xC0E to 0xC0F are not owned, although they are in group 0xC.
bool SimTimeSwitch::Owns(uint16_t number) {
  return (number >= kClockHour && number <= kClockYear && number != 0xC05) ||
         (number >= kChannelA && number <= kChannelD) || (number >= kSelector && number <= kLastField) ||
         number == kActivation;
}

// Any other number, including 0 or a clock number, clears the position. Jumping to 0xC10 gives
// field index 0, so reading starts with the selector reply of the selected program.
bool SimTimeSwitch::JumpTo(uint16_t number) {
  std::lock_guard lock(mMutex);
  if (number >= kChannelA && number <= kChannelD) {
    mPlace = Place::kChannel;
    mPlaceIndex = number - kChannelA;
  } else if (number >= kSelector && number <= kLastField) {
    mPlace = Place::kField;
    mPlaceIndex = number - kSelector;
  } else if (number == kActivation) {
    mPlace = Place::kActivation;
  } else {
    mPlace = Place::kNone;
    return false;
  }
  return true;
}

bool SimTimeSwitch::HoldsReadPosition() const {
  std::lock_guard lock(mMutex);
  return mPlace != Place::kNone;
}

// A scripted number replaces only the number; the value stays the real one.
SimTimeSwitch::Parameter SimTimeSwitch::FieldReply(int program, int field) const {
  Parameter reply{static_cast<uint16_t>(kSelector + field),
                  field == 0 ? std::to_string(program) : mPrograms[program - 1][field]};
  if (const auto it = mReadNumbers.find({program, field}); it != mReadNumbers.end()) {
    reply.number = it->second;
  }
  return reply;
}

// With program 49 selected, a jump to 0xC0D reads 0xC0D, then 0xC10 to 0xC19 of program 49, then
// selects 50 and reads its ten fields, then 0xC1F, then none.
std::optional<SimTimeSwitch::Parameter> SimTimeSwitch::ReadNext() {
  std::lock_guard lock(mMutex);
  switch (mPlace) {
  case Place::kChannel: {
    Parameter reply{static_cast<uint16_t>(kChannelA + mPlaceIndex), mChannels[mPlaceIndex]};
    if (++mPlaceIndex == 4) {
      mPlace = Place::kField;
      mPlaceIndex = 0;
    }
    return reply;
  }
  case Place::kField: {
    Parameter reply = FieldReply(mSelector, mPlaceIndex);
    if (++mPlaceIndex == kFields) {
      mPlaceIndex = 0;
      // After program 50 the position goes to the activation instead of wrapping to program 1.
      if (mSelector < kPrograms) {
        ++mSelector;
      } else {
        mPlace = Place::kActivation;
      }
    }
    return reply;
  }
  case Place::kActivation:
    mPlace = Place::kNone; // the rest of the controller's list follows
    return Parameter{kActivation, mActivation};
  default:
    return std::nullopt;
  }
}

// Returns none for numbers it does not handle. A rejected value returns kImplausible and leaves
// all state unchanged.
std::optional<uint8_t> SimTimeSwitch::ApplyWrite(uint16_t number, std::string_view value) {
  const std::string text(value);
  if (number >= kChannelA && number <= kChannelD) {
    // Any digits are accepted for a channel; there is no range check.
    if (!Digits(value)) {
      return kImplausible;
    }
    mChannels[number - kChannelA] = text;
  } else if (number == kSelector) {
    if (!InRange(value, 1, kPrograms)) {
      return kImplausible;
    }
    // Digits cannot fail here because InRange has just accepted the value.
    mSelector = static_cast<int>(*Digits(value));
  } else if (number > kSelector && number <= kLastField) {
    if (!FieldValid(number - kSelector, value)) {
      return kImplausible;
    }
    // mSelector stays within 1 to 50: it starts at 1, Select clamps it, this range check guards
    // it, and ReadNext increments it only below 50. The index is therefore valid.
    mPrograms[mSelector - 1][number - kSelector] = text;
  } else if (number == kActivation) {
    if (!InRange(value, 0, 1)) {
      return kImplausible;
    }
    mActivation = text;
  } else if (number == kClockHour || number == kClockMinute || number == kClockSecond) {
    // The length check rejects "7" and accepts "07".
    if (value.size() != 2 || !InRange(value, 0, number == kClockHour ? 23 : 59)) {
      return kImplausible;
    }
    const int v = static_cast<int>(*Digits(value));
    (number == kClockHour ? mClock.hour : number == kClockMinute ? mClock.minute : mClock.second) = v;
  } else if (number == kClockDate) {
    if (!IsMonthDay(value)) {
      return kImplausible;
    }
    mClock.month = static_cast<int>(*Digits(value.substr(0, 2)));
    mClock.day = static_cast<int>(*Digits(value.substr(2, 2)));
  } else if (number == kClockYear) {
    // The year must be exactly four digits, from 2000 to 2099.
    if (value.size() != 4 || !InRange(value, 2000, 2099)) {
      return kImplausible;
    }
    mClock.year = static_cast<int>(*Digits(value));
  } else {
    return std::nullopt;
  }
  return kGood;
}

uint8_t SimTimeSwitch::Write(uint16_t number, std::string_view value) {
  std::lock_guard lock(mMutex);
  const bool field = number > kSelector && number <= kLastField;
  // Example: with program 3 selected, a write of 0xC12 looks up {0xC12, 3} first and then {0xC12,
  // 0}. A non-numeric selector value maps to 0, so only the any-program script can match.
  int scripted = field ? mSelector : 0;
  if (number == kSelector) {
    scripted = static_cast<int>(Digits(value).value_or(0));
  }
  for (const int program : {scripted, 0}) {
    if (const auto it = mWriteResults.find({number, program}); it != mWriteResults.end()) {
      return it->second;
    }
  }
  const auto result = ApplyWrite(number, value);
  if (!result) {
    // For example 0xC05, which ApplyWrite does not handle.
    return 1; // does not exist
  }
  // Implausible and scripted writes are not logged.
  if (*result == kGood) {
    mWrites.push_back({number, std::string(value)});
  }
  return *result;
}

// Year 2013 becomes the bytes 0xDD and 0x07. Minute comes before hour.
std::vector<uint8_t> SimTimeSwitch::DateTimeReply() const {
  std::lock_guard lock(mMutex);
  std::vector<uint8_t> reply = {
      static_cast<uint8_t>(mClock.day),         static_cast<uint8_t>(mClock.month),
      static_cast<uint8_t>(mClock.year & 0xFF), static_cast<uint8_t>(mClock.year >> 8),
      static_cast<uint8_t>(mClock.minute),      static_cast<uint8_t>(mClock.hour),
      static_cast<uint8_t>(mClock.second),      0};
  if (mDateTimeLength) {
    // A length above 8 leaves the reply whole, and 0 empties it.
    reply.resize(std::min(*mDateTimeLength, reply.size()));
  }
  return reply;
}

void SimTimeSwitch::ScriptWriteResult(uint16_t number, int program, uint8_t result) {
  std::lock_guard lock(mMutex);
  // A later script for the same number and program replaces the earlier one. Scripts never run
  // out.
  mWriteResults[{number, program}] = result;
}

void SimTimeSwitch::ScriptReadNumber(int program, int field, uint16_t replyNumber) {
  std::lock_guard lock(mMutex);
  mReadNumbers[{program, field}] = replyNumber;
}

void SimTimeSwitch::ScriptDateTimeLength(size_t length) {
  std::lock_guard lock(mMutex);
  mDateTimeLength = length;
}

int SimTimeSwitch::Selector() const {
  std::lock_guard lock(mMutex);
  return mSelector;
}

void SimTimeSwitch::Select(int program) {
  std::lock_guard lock(mMutex);
  // Out-of-range values are clamped: 0 selects 1 and 60 selects 50.
  mSelector = std::clamp(program, 1, kPrograms);
}

std::string SimTimeSwitch::FieldValue(int program, int field) const {
  std::lock_guard lock(mMutex);
  // Field 0 holds no real value, so it is refused like any other index out of range.
  if (program < 1 || program > kPrograms || field < 1 || field >= kFields) {
    return {};
  }
  return mPrograms[program - 1][field];
}

void SimTimeSwitch::SetFieldValue(int program, int field, std::string value) {
  std::lock_guard lock(mMutex);
  if (program >= 1 && program <= kPrograms && field >= 1 && field < kFields) {
    mPrograms[program - 1][field] = std::move(value);
  }
}

std::string SimTimeSwitch::LogicChannel(int index) const {
  std::lock_guard lock(mMutex);
  // Out-of-range indices give an empty string.
  return index >= 0 && index < 4 ? mChannels[index] : std::string();
}

void SimTimeSwitch::SetLogicChannel(int index, std::string value) {
  std::lock_guard lock(mMutex);
  if (index >= 0 && index < 4) {
    mChannels[index] = std::move(value);
  }
}

std::string SimTimeSwitch::Activation() const {
  std::lock_guard lock(mMutex);
  return mActivation;
}

void SimTimeSwitch::SetActivation(std::string value) {
  std::lock_guard lock(mMutex);
  // No validation here, unlike a bus write of 0xC1F.
  mActivation = std::move(value);
}

SimTimeSwitch::Clock SimTimeSwitch::GetClock() const {
  std::lock_guard lock(mMutex);
  return mClock;
}

void SimTimeSwitch::SetClock(const Clock &clock) {
  std::lock_guard lock(mMutex);
  // Not validated. DateTimeReply cuts each part to a byte, and the year to two bytes.
  mClock = clock;
}

std::vector<SimTimeSwitch::Parameter> SimTimeSwitch::Writes() const {
  std::lock_guard lock(mMutex);
  return mWrites;
}

} // namespace sim
