#pragma once
// The controller's image of its time switch as parameter entries: four logic channels, 50 programs of
// ten fields and the activation. Reads from the controller land here, writes go out of here. Also the
// time-switch mode, which routes parameter replies and write results here instead of the parameter list.
//
// The store lives in the current TsData; entries go in and out by value.
#include <cstdint>
#include <string>

#include "protocol/para_list.h"
#include "timeswitch/core/switch_program.h"
#include "timeswitch/core/ts_data.h"

// Parameter numbers of the time switch (group 0xC).
enum TsParaNumber : int32_t {
  TS_CLOCK_HOUR = 0xC01,
  TS_CLOCK_MINUTE = 0xC02,
  TS_CLOCK_SECOND = 0xC03,
  TS_CLOCK_DATE = 0xC04, // MMDD
  TS_CLOCK_YEAR = 0xC06, // YYYY
  TS_LOGIC_CHANNEL_A = 0xC0A,
  TS_LOGIC_CHANNEL_D = 0xC0D,
  TS_PRG_SELECTOR = 0xC10, // program field 0, also the program selector
  TS_ACTIVATION = 0xC1F,
};

// Field f of a program is parameter 0xC10 + f.
enum PrgField : int32_t {
  PRG_NUMBER = 0,
  PRG_CHANNELS = 1,
  PRG_STATE = 2,
  PRG_DAYS = 3,
  PRG_HOUR = 4,
  PRG_MINUTE = 5,
  PRG_SECOND = 6,
  PRG_PRIORITY = 7,
  PRG_START_DATE = 8,
  PRG_END_DATE = 9,
};

// Store entry status values of our own; others are the controller's write results.
inline constexpr int32_t PRG_STATUS_GOOD = 0;
inline constexpr int32_t PRG_STATUS_OTHER_GROUP = 3;  // after a read: the reply was not of group 0xC
inline constexpr int32_t PRG_STATUS_WRONG_NUMBER = 4; // after a read: another number than expected
inline constexpr int32_t PRG_STATUS_PENDING = 255;    // still to be written

constexpr ParaNumber PrgFieldNumber(int field) {
  return TS_PRG_SELECTOR + field;
}

// The value text of an entry, also when its value fills all 12 characters without a terminator.
std::string ParaValueText(const ParaEntry &entry);

// Time-switch mode: on when not 0.
int32_t GetFlagTS();
void SetFlagTS(int32_t on);

// Logic channels A to D (index 0 to 3). A get outside 0..3 gives an all-zero entry.
ParaEntry GetParaLogicChannel(int32_t index);
// Stores the entry as channel number - 0xC0A; 0 (nothing stored) for a number outside 0xC0A..0xC0D.
int32_t SetParaLogicChannel(const ParaEntry &entry);
// Each channel: its number, an empty value, status 0.
void ResetParaLogicChannel();

ParaEntry GetParaTimeSwitchActivation();
// Takes the value and status; the entry keeps its number 0xC1F whatever the given number is.
int32_t SetParaTimeSwitchActivation(const ParaEntry &entry);
void ResetParaTimeSwitchActivation();

// A copy of a program field's entry; false (and an all-zero entry) outside 0..49 / 0..9.
bool GetParaFromPrgList(ParaEntry *destination, int32_t prgIndex, int32_t field);
// Replaces a program field's value and status; its number stays 0xC10 + field. False outside the store.
bool SetParaInPrgList(int32_t prgIndex, int32_t field, const std::string &value, int32_t status);

// Without a destination: rewinds the cursor to program 0, field 0 and returns 1. Otherwise delivers the
// next field from the cursor on (program-major) whose status matches the mode (255: pending; 0: failed,
// any status other than 0 and 255), with its 1-based program and field numbers, makes it the current
// field and returns 1; 0 when none is left.
int32_t GetNextParaFromPrgList(ParaEntry *destination, int32_t *prgNumber, int32_t *fieldNumber,
                               int32_t mode);

// The field that received values and write results go to. False (no change) outside the store.
bool SetCurrentIndexes(int32_t prgIndex, int32_t field);
void SetCurrentParaError(int32_t status);
int32_t GetCurrentParaError();

// Stores a parameter reply that arrived in time-switch mode: a non-zero status only marks the current
// field; the activation, the expected program field or a logic channel take the entry; any other number
// marks the current field with status 4.
void SetCurrentParaInPrgList(const ParaEntry &entry);

// The program of Para at that index; null outside 0..49.
SwitchProgram *GetIfaceSwPrg(int32_t prgIndex);

// The text form of a field of Para: the program number, a decimal number, or MMDD for the two dates.
// Empty for a field outside 0..9 or a program outside 0..49.
std::string GetIPrgStrVal(int32_t prgIndex, int32_t field);
// Parses a field's text into Para; with reset the field's default instead. Field 0 and fields or
// programs outside the store change nothing.
void SetIPrgStrVal(int32_t prgIndex, int32_t field, const std::string &text, bool reset);
// Copies the whole store into Para (the program number fields get their numbers); with reset Para gets
// the defaults and the logic channels and activation are emptied.
void SetParaFromPrgList(bool reset);
// Gives every program field the text of Para and marks it pending, ready for a write to the controller.
void SetPrgListFromPara();
