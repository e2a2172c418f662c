#pragma once
// The program's one parameter list: every parametrisation path goes from its source (controller, file,
// window) into this list and from the list to its target. Entries are copied by value in and out.
#include <cstddef>
#include <cstdint>
#include <string>

// A controller parameter number: group in bits 15..12, number in bits 11..0, sent low byte first.
// 0xFFFF ends the controller's list on a read.
using ParaNumber = int32_t;
constexpr ParaNumber PARA_LIST_END = 0xFFFF;

struct ParaEntry {
  int32_t id;     // ParaNumber
  char value[12]; // ASCII text of at most 11 characters and a terminator; never interpreted
  int32_t status; // 0 good; read-side code or the controller's ParaWriteResult
};

constexpr int32_t PARA_LIST_SIZE = 10000;
// The most characters a value holds; a longer one cannot be kept.
constexpr size_t PARA_VALUE_MAX = sizeof(ParaEntry::value) - 1;
// The read-side status of a controller value longer than PARA_VALUE_MAX (its value is left empty).
constexpr int32_t PARA_STATUS_TOO_LONG = 5;

int32_t GetCurrentParaCount();
// Sets the count to 0; the stored entries stay and are overwritten by later appends.
void ClearParaList();
// A copy of entry index, or the all-zero entry for an index outside 0..count-1.
ParaEntry GetParaFromList(int32_t index);
// Overwrites entry index; an index outside 0..count-1 is ignored.
void SetParaInList(int32_t index, const ParaEntry &entry);
// Appends behind the last entry unless that entry has the same id, or the list is full.
// Returns true only when the entry was appended, so that a caller removes only what it added.
[[nodiscard]] bool AppendParaToList(const ParaEntry &entry);
// Drops the last entry; false (and no change) on an empty list.
[[nodiscard]] bool RemoveLastParaFromList();

// Builds an entry from a number and a value text (cut to 11 characters).
ParaEntry MakeParaEntry(ParaNumber id, const std::string &value, int32_t status = 0);

// The group letter of a number's text form: 'P' (group 0), 'A' (0xA), 'T' (0x4), '?' otherwise.
char ParaGroupLetter(ParaNumber number);
// The number printed after the letter: bits 11..0, or the whole number for the '?' group.
uint32_t ParaDisplayNumber(ParaNumber number);
// "%c.%03X": P.983, A.001, T.010, ?.1234, ?.FFFF.
std::string FormatParaNumber(ParaNumber number);
// Why a value of that number cannot be kept: "P.983: Parameter value is longer than 11 characters!\n".
std::string ValueTooLongText(ParaNumber number);
