#pragma once
// The nine columns of an event row: heads, number formats and the texts made from an event; the
// date-and-time text of progress labels and problem rows, and the output file names.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "logconv/core/log_types.h"

namespace sk::logconv {

inline constexpr std::size_t kColumnCount = 9;

struct ColumnConfig {
  const char *header;
  const char *numberFormat; // null: none
};
extern const std::array<ColumnConfig, kColumnCount> atsColumnConfigC;

inline constexpr const char *aubEventLostMsgC = "EVENT LOST !!!";

// Each column function gives the cell's text; an empty text is an empty cell. The lists are those of
// the log the event comes from.
using EventAttributeFunction = std::string (*)(const LogEvent &event, const ConfigLists &lists);
std::string GetEventDate(const LogEvent &event, const ConfigLists &lists);
std::string GetEventTime(const LogEvent &event, const ConfigLists &lists);
std::string GetEventDoorCounter(const LogEvent &event, const ConfigLists &lists);
std::string GetEventDoorState(const LogEvent &event, const ConfigLists &lists);
std::string GetEventDoorPosition(const LogEvent &event, const ConfigLists &lists);
std::string GetEventCode(const LogEvent &event, const ConfigLists &lists);
std::string GetEventValue(const LogEvent &event, const ConfigLists &lists);
std::string GetEventUnit(const LogEvent &event, const ConfigLists &lists);
std::string GetEventDescription(const LogEvent &event, const ConfigLists &lists);
extern const std::array<EventAttributeFunction, kColumnCount> atpfGetEventAttribute;

// "DD.MM.YYYY<sep>hh:mm:ss.000<sep>" cut to length - 1 characters; empty for a length of 0.
std::string FormatDateTimeText(std::size_t length, std::uint16_t year, std::uint8_t month, std::uint8_t day,
                               std::uint8_t hour, std::uint8_t minute, std::uint8_t second, char separator);
inline std::string FormatDateTimeText(std::size_t length, const CalDate &date, const TimeOfDay &time,
                                      char separator) {
  return FormatDateTimeText(length, date.year, date.month, date.day, time.hour, time.minute, time.second,
                            separator);
}

// Reads "day.month.year<any>hour:minute:second" from the start of a row. Returns the number of fields
// read (7 with the separator), -1 for a null text; every given output is written, an unread field as
// all ones.
[[nodiscard]] int ParseDateTimeText(const char *text, std::uint16_t *year, std::uint8_t *month,
                                    std::uint8_t *day, std::uint8_t *hour, std::uint8_t *minute,
                                    std::uint8_t *second);

// folder + "%08u" serial + "_YYYY-MM-DD_hh-mm-ss" + "_" suffixA + "_" suffixB + "." extension, each
// part only when given, cut to length - 1 characters.
std::string BuildOutputFileName(std::size_t length, std::string_view folder, const std::uint32_t *serial,
                                const char *suffixB, const char *extension, const char *suffixA,
                                std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                                std::uint8_t minute, std::uint8_t second);

} // namespace sk::logconv
