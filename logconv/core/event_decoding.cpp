/*
 * Decodes a log's `e` elements. The attributes of an element, read either by the XML document
 * layer or by the streaming tag reader, are sorted into ElementFields by the first letter of their
 * names. LoadEventFromNode then advances the values carried forward and stamps an event with the
 * current date, time, door state, counter and position. TimeStamps collects the earliest and
 * latest X stamps, which give a log's time span.
 */
#include "logconv/core/event_decoding.h"

#include "logconv/core/tag_reader.h"
#include "platform/xml/xml_document.h"

namespace sk::logconv {

// One attribute of an element into its field, by the attribute name's first letter.
void TakeField(ElementFields &fields, char key, std::string &&value) {
  switch (key) {
  case 't':
    fields.kind = value.empty() ? '\0' : value[0];
    break;
  case 'n':
    fields.n = std::move(value);
    break;
  case 'v':
    fields.v = std::move(value);
    break;
  case 'm':
    fields.m = std::move(value);
    break;
  case 'o':
    fields.o = std::move(value);
    break;
  case 'p':
    fields.p = std::move(value);
    break;
  default:
    break;
  }
}

ElementFields ReadElement(const sk::xml::Node &element) {
  ElementFields fields;
  for (auto &[name, value] : element.AttributesText()) {
    // An attribute with an empty name has no first letter and is skipped.
    if (!name.empty()) {
      TakeField(fields, name[0], std::move(value));
    }
  }
  return fields;
}

ElementFields FieldsOf(Tag &tag) {
  ElementFields fields;
  for (auto &[name, value] : tag.attributes) {
    TakeField(fields, name[0], std::move(value));
  }
  return fields;
}

void AdvanceCurrentValues(const ElementFields &fields, CurrentValues &current) {
  switch (fields.kind) {
  case 'X':
    // An X element's n sets both the time base and, from its low 16 bits, the date; a v, when
    // present, then replaces the time base, so n = 70000, v = 5000 gives time base 5000 and packed
    // date 4464.
    if (const auto n = fields.n ? ReadUnsigned(*fields.n) : std::nullopt) {
      current.timeBase = *n;
      current.packedDate = static_cast<std::uint16_t>(*n & 0xFFFFU);
    }
    if (const auto v = fields.v ? ReadUnsigned(*fields.v) : std::nullopt) {
      current.timeBase = *v;
    }
    break;
  case 'Z':
    if (const auto n = fields.n ? ReadUnsigned(*fields.n) : std::nullopt) {
      current.doorState = static_cast<std::uint8_t>(*n & 0xFFU);
    }
    break;
  case 'C':
    if (const auto n = fields.n ? ReadUnsigned(*fields.n) : std::nullopt) {
      current.doorCounter = *n;
    }
    break;
  default:
    break;
  }
  // Any kind may carry p; the signed value is kept in 16 bits.
  if (const auto p = fields.p ? ReadSigned(*fields.p) : std::nullopt) {
    current.position = static_cast<std::int16_t>(*p);
  }
}

std::uint32_t OffsetOf(const ElementFields &fields) {
  return fields.o ? ReadUnsigned(*fields.o).value_or(0) : 0;
}

LogEvent LoadEventFromNode(ElementFields fields, CurrentValues &current) {
  AdvanceCurrentValues(fields, current);
  // A D element whose number reads as zero gets "00" after its value, so "12" becomes "1200".
  if (fields.kind == 'D' && fields.n && fields.v && ReadSigned(*fields.n) == 0) {
    *fields.v += "00";
  }
  const std::uint32_t offset = OffsetOf(fields);

  LogEvent event;
  event.kind = fields.kind;
  event.date = UnpackLogDate(current.packedDate);
  // The event time is the time base plus the element's offset, which is 0 without a readable o.
  event.time = ConvertLong2Time(current.timeBase + offset);
  event.position = current.position;
  event.doorCounter = current.doorCounter;
  event.doorState = current.doorState;
  event.n = std::move(fields.n);
  event.v = std::move(fields.v);
  event.m = std::move(fields.m);
  return event;
}

bool TimeStamps::Take(const ElementFields &stamp) {
  const std::uint32_t n = stamp.n ? ReadUnsigned(*stamp.n).value_or(0) : 0;
  // Without a readable v the stamp's n serves as the milliseconds too.
  const std::uint32_t ms = stamp.v ? ReadUnsigned(*stamp.v).value_or(n) : n;
  const CalDate date = UnpackLogDate(static_cast<std::uint16_t>(n & 0xFFFFU));
  const TimeOfDay time = ConvertLong2Time(ms);
  mLastMs = ms;
  const int toEarliest = CompareCalDate(date, mEarliestDate);
  // An equal stamp replaces the earliest and the latest too, and an equal latest still returns
  // true.
  if (toEarliest < 0 || (toEarliest == 0 && CompareTime(time, mEarliestTime) <= 0)) {
    mEarliestDate = date;
    mEarliestTime = time;
  }
  const int toLatest = CompareCalDate(date, mLatestDate);
  if (toLatest > 0 || (toLatest == 0 && CompareTime(time, mLatestTime) >= 0)) {
    mLatestDate = date;
    mLatestTime = time;
    mLatestMs = ms;
    mFound = true;
    return true;
  }
  return false;
}

LogTimeSpan TimeStamps::Span(std::optional<std::uint32_t> offsetAfterLatest) const {
  LogTimeSpan span;
  span.from = mEarliestDate;
  span.fromTime = mEarliestTime;
  span.to = mLatestDate;
  // Without an offset, or before any stamp was found, the end is the latest stamp's own time.
  span.toTime = mFound && offsetAfterLatest ? ConvertLong2Time(mLatestMs + *offsetAfterLatest) : mLatestTime;
  return span;
}

} // namespace sk::logconv
