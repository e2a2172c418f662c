/*
 * Keeps the parameter list as a fixed array of 10000 entries plus a live count: reads and
 * overwrites reach only indices below the count, appends fill the slot at the count, and clearing
 * resets just the count. It also builds entries from a value text and formats parameter numbers
 * for messages.
 */
#include "protocol/para_list.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {
std::array<ParaEntry, PARA_LIST_SIZE> paraList{};
int32_t currentParaCount = 0;

bool InList(int32_t index) {
  return index >= 0 && index < currentParaCount;
}
} // namespace

int32_t GetCurrentParaCount() {
  return currentParaCount;
}

void ClearParaList() {
  currentParaCount = 0;
}

ParaEntry GetParaFromList(int32_t index) {
  if (!InList(index)) {
    return ParaEntry{};
  }
  return paraList[static_cast<size_t>(index)];
}

void SetParaInList(int32_t index, const ParaEntry &entry) {
  if (InList(index)) {
    paraList[static_cast<size_t>(index)] = entry;
  }
}

bool AppendParaToList(const ParaEntry &entry) {
  if (currentParaCount >= PARA_LIST_SIZE) {
    return false;
  }
  // Only the last entry is compared, so an id seen earlier is still appended: with ids 1, 2
  // appending 1 succeeds, appending 2 fails.
  if (currentParaCount > 0 && paraList[static_cast<size_t>(currentParaCount - 1)].id == entry.id) {
    return false;
  }
  paraList[static_cast<size_t>(currentParaCount)] = entry;
  ++currentParaCount;
  return true;
}

bool RemoveLastParaFromList() {
  if (currentParaCount <= 0) {
    return false;
  }
  --currentParaCount;
  return true;
}

ParaEntry MakeParaEntry(ParaNumber id, const std::string &value, int32_t status) {
  ParaEntry entry{};
  entry.id = id;
  // At most 11 bytes are copied and the zeroed entry supplies the terminator, so a 15-character
  // value keeps its first 11.
  const size_t n = value.size() < sizeof entry.value - 1 ? value.size() : sizeof entry.value - 1;
  std::memcpy(entry.value, value.data(), n);
  entry.status = status;
  return entry;
}

char ParaGroupLetter(ParaNumber number) {
  // Bits 15..12 choose the letter: 0x4983 is group 4, 'T'.
  switch ((static_cast<uint32_t>(number) >> 12) & 0xF) {
  case 0x0:
    return 'P';
  case 0xA:
    return 'A';
  case 0x4:
    return 'T';
  default:
    return '?';
  }
}

// 0x0983 prints 983 after 'P'; 0x1234 is group 1, '?', and prints 1234 whole.
uint32_t ParaDisplayNumber(ParaNumber number) {
  if (ParaGroupLetter(number) == '?') {
    return static_cast<uint32_t>(number);
  }
  return static_cast<uint32_t>(number) & 0xFFF;
}

std::string FormatParaNumber(ParaNumber number) {
  char text[24];
  std::snprintf(text, sizeof text, "%c.%03X", ParaGroupLetter(number), ParaDisplayNumber(number));
  return text;
}

std::string ValueTooLongText(ParaNumber number) {
  return FormatParaNumber(number) + ": Parameter value is longer than " + std::to_string(PARA_VALUE_MAX) +
         " characters!\n";
}
