#pragma once
// The texts that the command-line job takes apart itself: the single-parameter texts of "--writepara"
// and "--readpara", and the PC's date and time shifted by the time-zone offset of "--writetime".
#include <cstdint>
#include <string>

// A parameter text taken apart. exitCode is 0 when the text is usable, else the job's exit code.
struct ParaText {
  int32_t exitCode = 0;
  int32_t number = 0;
  std::string value; // "--writepara" only: the characters after "="
};

// Most value characters of a single-parameter write: a long frame's data bytes less the number.
inline constexpr std::size_t kMaxWriteParaValue = 245;

// g.hhh=value: group letter p or a to f (any case), point, three hexadecimal digits, equals sign.
ParaText ParseWriteParaText(const std::string &text);
// g.hhh.
ParaText ParseReadParaText(const std::string &text);

struct DateTimeTexts {
  std::string date; // MM-DD-YYYY
  std::string time; // hh:mm:ss
};

// The PC's date and time texts moved by whole hours; minutes and seconds stay, a shift over midnight
// changes the date. An offset of 0 returns the texts unchanged.
DateTimeTexts ShiftDateTime(const DateTimeTexts &pc, int32_t offsetHours);
