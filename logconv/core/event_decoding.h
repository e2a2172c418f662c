#pragma once
// The decoding of a log's `e` elements into events: each element moves the values that time stamps,
// door states and counters carry forward, and becomes one event record.
#include <cstdint>
#include <optional>
#include <string>

#include "logconv/core/log_time_span.h"
#include "logconv/core/log_types.h"

namespace sk::xml {
class Node;
}

namespace sk::logconv {

struct Tag;

// One `e` element, its attributes recognised by their first letter (a later one replaces an earlier).
struct ElementFields {
  char kind = 0;
  std::optional<std::string> n, v, m, o, p;
};

// One attribute of an element into its field, by the attribute name's first letter.
void TakeField(ElementFields &fields, char key, std::string &&value);
// The fields of an element read by the document layer, or by the streaming tag reader.
ElementFields ReadElement(const sk::xml::Node &element);
ElementFields FieldsOf(Tag &tag);

// The values that time stamps, door states and counters carry forward from one element to the next.
struct CurrentValues {
  std::uint32_t timeBase = 0;
  std::uint16_t packedDate = 0;
  std::uint32_t doorCounter = 0;
  std::uint8_t doorState = 0;
  std::int16_t position = 0;
};

// Moves the current values on by one element: each value is only ever replaced, never changed.
void AdvanceCurrentValues(const ElementFields &fields, CurrentValues &current);
// The element's time offset from the current time base, in milliseconds.
std::uint32_t OffsetOf(const ElementFields &fields);
// Moves the current values on by one element and makes its event record.
LogEvent LoadEventFromNode(ElementFields fields, CurrentValues &current);

// The earliest and the latest time stamp (X element) of a log, taken in the order they are read.
class TimeStamps {
public:
  // True when the stamp is the latest so far.
  bool Take(const ElementFields &stamp);
  bool Found() const { return mFound; }
  // The last time stamp read is the latest: the log ends by the offset of its last element.
  bool LastIsLatest() const { return mLastMs == mLatestMs; }
  // The log ends after its latest time stamp by the offset of the event that follows it.
  LogTimeSpan Span(std::optional<std::uint32_t> offsetAfterLatest) const;

private:
  CalDate mEarliestDate{0xFFFF, 0xFF, 0xFF};
  TimeOfDay mEarliestTime{0xFF, 0xFF, 0xFF, 0xFFFF};
  CalDate mLatestDate{};
  TimeOfDay mLatestTime{};
  std::uint32_t mLatestMs = 0;
  std::optional<std::uint32_t> mLastMs;
  bool mFound = false;
};

} // namespace sk::logconv
