/*
 * Holds the controller's image of its time switch as parameter entries and converts it to and from
 * Para, the program structs. Every store access runs inside the current TsData's WithStore lock,
 * and entries go in and out by value. GetNextParaFromPrgList moves a program-major cursor and
 * makes each delivered field the current field. SetCurrentParaInPrgList and SetCurrentParaError
 * then act on that current field. SetPrgListFromPara turns Para into text and marks every field
 * pending for a write, and SetParaFromPrgList parses the store's texts back into Para.
 */
#include "timeswitch/core/program_store.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

bool InStore(int32_t prgIndex, int32_t field) {
  return prgIndex >= 0 && prgIndex < PRG_COUNT && field >= 0 && field < PRG_FIELD_COUNT;
}

// Only valid inside a WithStore access. The two indexes are set only through SetCurrentIndexes and
// GetNextParaFromPrgList, which check the range, and both start at 0.
ParaEntry &CurrentField(PrgStoreEntries &s) {
  return s.g_prgList[s.g_prgIndex][s.g_paraIndex];
}

// The decimal number at the start of a text as the C library reads it: leading blanks and a sign
// allowed, reading stops at the first non-digit, no digits give 0. Wraps in 32 bits.
int32_t LeadingDecimal(const std::string &text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  // Negating in unsigned avoids signed overflow. For example "-5" gives 0u - 5, which casts back
  // to -5, and "12ab" gives 12.
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// At most two digits from a position, after blanks; none when no digit stands there.
std::optional<uint8_t> TwoDigits(const std::string &text, size_t position) {
  // Only spaces are skipped here, not other blanks. In "0315", position 0 gives 3 and position 2
  // gives 15.
  while (position < text.size() && text[position] == ' ') {
    ++position;
  }
  uint8_t value = 0;
  int digits = 0;
  for (; digits < 2 && position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]));
       ++position, ++digits) {
    value = static_cast<uint8_t>(value * 10 + (text[position] - '0'));
  }
  if (digits == 0) {
    return std::nullopt;
  }
  return value;
}

// The defaults are 1 January for the start and 31 December for the end. A text of more than two
// characters replaces both parts only when a month stands at 0 and a day at 2: "1224" gives month
// 12, day 24. If either part is missing, both defaults stay.
void SetDateField(SwitchProgram &program, int32_t field, const std::string &text, bool reset) {
  const bool start = field == PRG_START_DATE;
  uint8_t month = start ? 1 : 12;
  uint8_t day = start ? 1 : 31;
  if (!reset && text.size() > 2) {
    const auto m = TwoDigits(text, 0);
    const auto d = TwoDigits(text, 2);
    if (m && d) {
      month = *m;
      day = *d;
    }
  }
  (start ? program.startMonth : program.endMonth) = month;
  (start ? program.startDay : program.endDay) = day;
}

void SetNumberField(SwitchProgram &program, int32_t field, int32_t value) {
  // Every field but days keeps only the low 8 bits, so 300 is stored as 44. Days keeps the full
  // 32-bit value.
  const auto byte = static_cast<uint8_t>(value);
  switch (field) {
  case PRG_CHANNELS:
    program.channels = byte;
    break;
  case PRG_STATE:
    program.state = byte;
    break;
  case PRG_DAYS:
    program.days = value;
    break;
  case PRG_HOUR:
    program.hour = byte;
    break;
  case PRG_MINUTE:
    program.minute = byte;
    break;
  case PRG_SECOND:
    program.second = byte;
    break;
  case PRG_PRIORITY:
    program.priority = byte;
    break;
  // The number field and the two date fields are not handled here and change nothing.
  default:
    break;
  }
}

int32_t NumberFieldValue(const SwitchProgram &program, int32_t field) {
  switch (field) {
  case PRG_CHANNELS:
    return program.channels;
  case PRG_STATE:
    return program.state;
  case PRG_DAYS:
    return program.days;
  case PRG_HOUR:
    return program.hour;
  case PRG_MINUTE:
    return program.minute;
  case PRG_SECOND:
    return program.second;
  case PRG_PRIORITY:
    return program.priority;
  default:
    return 0;
  }
}

std::string Decimal(int32_t value) {
  return std::to_string(value);
}

// Month 3, day 5 gives "0305". Even two three-digit values ("255255") fit the 8-byte buffer with
// its terminator.
std::string MonthDay(uint8_t month, uint8_t day) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02d", month, day);
  return text;
}

} // namespace

std::string ParaValueText(const ParaEntry &entry) {
  // strnlen stops at the array's end, so a value that fills all of it without a terminator is
  // still read whole.
  return std::string(entry.value, strnlen(entry.value, sizeof entry.value));
}

int32_t GetFlagTS() {
  return Ts().g_peFlag.load();
}

void SetFlagTS(int32_t on) {
  Ts().g_peFlag.store(on);
}

ParaEntry GetParaLogicChannel(int32_t index) {
  if (index < 0 || index >= LOGIC_CHANNEL_COUNT) {
    return ParaEntry{};
  }
  return Ts().WithStore([index](PrgStoreEntries &s) { return s.g_logicChannel[index]; });
}

int32_t SetParaLogicChannel(const ParaEntry &entry) {
  // The channel index comes from the number: 0xC0C gives index 2.
  const int32_t index = entry.id - TS_LOGIC_CHANNEL_A;
  if (index < 0 || index >= LOGIC_CHANNEL_COUNT) {
    return 0;
  }
  Ts().WithStore([&](PrgStoreEntries &s) { s.g_logicChannel[index] = entry; });
  return 1;
}

void ResetParaLogicChannel() {
  Ts().WithStore([](PrgStoreEntries &s) {
    for (int i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
      s.g_logicChannel[i] = MakeParaEntry(TS_LOGIC_CHANNEL_A + i, "");
    }
  });
}

ParaEntry GetParaTimeSwitchActivation() {
  return Ts().WithStore([](PrgStoreEntries &s) { return s.g_tsActivation; });
}

int32_t SetParaTimeSwitchActivation(const ParaEntry &entry) {
  Ts().WithStore([&](PrgStoreEntries &s) {
    s.g_tsActivation = entry;
    // The number is forced after the copy, so a caller's entry can never move the activation to
    // another number.
    s.g_tsActivation.id = TS_ACTIVATION;
  });
  return 1;
}

void ResetParaTimeSwitchActivation() {
  Ts().WithStore([](PrgStoreEntries &s) { s.g_tsActivation = MakeParaEntry(TS_ACTIVATION, ""); });
}

bool GetParaFromPrgList(ParaEntry *destination, int32_t prgIndex, int32_t field) {
  if (destination == nullptr) {
    return false;
  }
  if (!InStore(prgIndex, field)) {
    *destination = ParaEntry{};
    return false;
  }
  *destination = Ts().WithStore([&](PrgStoreEntries &s) { return s.g_prgList[prgIndex][field]; });
  return true;
}

bool SetParaInPrgList(int32_t prgIndex, int32_t field, const std::string &value, int32_t status) {
  if (!InStore(prgIndex, field)) {
    return false;
  }
  // The number is always derived from the field, never taken from the caller.
  const ParaEntry entry = MakeParaEntry(PrgFieldNumber(field), value, status);
  Ts().WithStore([&](PrgStoreEntries &s) { s.g_prgList[prgIndex][field] = entry; });
  return true;
}

int32_t GetNextParaFromPrgList(ParaEntry *destination, int32_t *prgNumber, int32_t *fieldNumber,
                               int32_t mode) {
  // The whole walk runs under one lock, so the cursor and the current field change together.
  return Ts().WithStore([&](PrgStoreEntries &s) -> int32_t {
    if (destination == nullptr) {
      s.g_prgCursor = 0;
      s.g_paraCursor = 0;
      return 1;
    }
    // A mode other than 255 or 0 matches nothing. The walk then runs the cursor to the end and
    // returns 0.
    auto matches = [mode](int32_t status) {
      if (mode == PRG_STATUS_PENDING) {
        return status == PRG_STATUS_PENDING;
      }
      if (mode == 0) {
        return status != PRG_STATUS_GOOD && status != PRG_STATUS_PENDING;
      }
      return false;
    };
    while (s.g_prgCursor < PRG_COUNT) {
      const int32_t p = s.g_prgCursor;
      const int32_t f = s.g_paraCursor;
      // The cursor moves on before the test, so the next call starts after the delivered field.
      // Field 9 of program index 3 leaves the cursor at index 4, field 0.
      if (++s.g_paraCursor == PRG_FIELD_COUNT) {
        s.g_paraCursor = 0;
        ++s.g_prgCursor;
      }
      if (matches(s.g_prgList[p][f].status)) {
        *destination = s.g_prgList[p][f];
        if (prgNumber != nullptr) {
          *prgNumber = p + 1;
        }
        if (fieldNumber != nullptr) {
          *fieldNumber = f + 1;
        }
        // The delivered field becomes the current one, so a write result routed to the store lands
        // on it.
        s.g_prgIndex = p;
        s.g_paraIndex = f;
        return 1;
      }
    }
    // The cursor stays at the end, and every later call returns 0 until a call without a
    // destination rewinds it.
    return 0;
  });
}

bool SetCurrentIndexes(int32_t prgIndex, int32_t field) {
  if (!InStore(prgIndex, field)) {
    return false;
  }
  Ts().WithStore([&](PrgStoreEntries &s) {
    s.g_prgIndex = prgIndex;
    s.g_paraIndex = field;
  });
  return true;
}

void SetCurrentParaError(int32_t status) {
  Ts().WithStore([status](PrgStoreEntries &s) { CurrentField(s).status = status; });
}

int32_t GetCurrentParaError() {
  return Ts().WithStore([](PrgStoreEntries &s) { return CurrentField(s).status; });
}

void SetCurrentParaInPrgList(const ParaEntry &entry) {
  Ts().WithStore([&](PrgStoreEntries &s) {
    // A reply with a non-zero status changes only the current field's status and leaves its value.
    if (entry.status != PRG_STATUS_GOOD) {
      CurrentField(s).status = entry.status;
    } else if (entry.id == TS_ACTIVATION) {
      s.g_tsActivation = entry;
    } else if (entry.id >= TS_PRG_SELECTOR && entry.id <= 0xC1E && (entry.id & 0xF) == s.g_paraIndex) {
      CurrentField(s) = entry;
    } else if (entry.id >= TS_LOGIC_CHANNEL_A && entry.id <= TS_LOGIC_CHANNEL_D) {
      s.g_logicChannel[entry.id - TS_LOGIC_CHANNEL_A] = entry;
    } else {
      CurrentField(s).status = PRG_STATUS_WRONG_NUMBER;
    }
  });
}

SwitchProgram *GetIfaceSwPrg(int32_t prgIndex) {
  if (prgIndex < 0 || prgIndex >= PRG_COUNT) {
    return nullptr;
  }
  // This points into the current TsData's Para, which the store lock does not guard.
  return &Ts().Para[prgIndex];
}

std::string GetIPrgStrVal(int32_t prgIndex, int32_t field) {
  const SwitchProgram *program = GetIfaceSwPrg(prgIndex);
  if (program == nullptr) {
    return {};
  }
  switch (field) {
  case PRG_NUMBER:
    // The program number always comes from the index, never from Para.
    return Decimal(prgIndex + 1);
  case PRG_START_DATE:
    return MonthDay(program->startMonth, program->startDay);
  case PRG_END_DATE:
    return MonthDay(program->endMonth, program->endDay);
  default:
    // Fields 1 to 7 are numbers, and each is written in decimal.
    if (field > PRG_NUMBER && field < PRG_START_DATE) {
      return Decimal(NumberFieldValue(*program, field));
    }
    return {};
  }
}

void SetIPrgStrVal(int32_t prgIndex, int32_t field, const std::string &text, bool reset) {
  SwitchProgram *program = GetIfaceSwPrg(prgIndex);
  // Field 0 is never parsed, because a program's number is its index.
  if (program == nullptr || field <= PRG_NUMBER || field >= PRG_FIELD_COUNT) {
    return;
  }
  if (field == PRG_START_DATE || field == PRG_END_DATE) {
    SetDateField(*program, field, text, reset);
    return;
  }
  // The defaults "----", "Low" and "0" all read as 0.
  SetNumberField(*program, field, reset ? 0 : LeadingDecimal(text));
}

// With reset, the channels and the activation are emptied first. Each program's number field is
// then rewritten as index + 1 (index 4 gives "5") and keeps its status. Fields 1 to 9 are parsed
// into Para, and with reset their texts are ignored.
void SetParaFromPrgList(bool reset) {
  if (reset) {
    ResetParaLogicChannel();
    ResetParaTimeSwitchActivation();
  }
  for (int32_t p = 0; p < PRG_COUNT; ++p) {
    ParaEntry number{};
    // This read is only there to keep the field's status.
    GetParaFromPrgList(&number, p, PRG_NUMBER);
    SetParaInPrgList(p, PRG_NUMBER, Decimal(p + 1), number.status);
    for (int32_t f = PRG_NUMBER + 1; f < PRG_FIELD_COUNT; ++f) {
      ParaEntry entry{};
      GetParaFromPrgList(&entry, p, f);
      SetIPrgStrVal(p, f, ParaValueText(entry), reset);
    }
  }
}

// Field 0 gets its program number as text too. So all 500 fields turn pending, and a program-major
// write reaches each program's selector before its other fields.
void SetPrgListFromPara() {
  for (int32_t p = 0; p < PRG_COUNT; ++p) {
    for (int32_t f = 0; f < PRG_FIELD_COUNT; ++f) {
      SetParaInPrgList(p, f, GetIPrgStrVal(p, f), PRG_STATUS_PENDING);
    }
  }
}
