/*
 * Finds the time span a log covers, either by a streamed pass over its tags when the log is in the
 * plain form or by loading the whole log as a document once a cut end has been completed. Both
 * readings give each 'X' element's fields to TimeStamps. The span's end is then moved on by one
 * element's offset: the last element's when the last stamp is the latest, otherwise the nearest
 * offset-carrying element before the latest stamp.
 */
#include "logconv/core/log_time_span.h"

#include <string>
#include <vector>

#include "logconv/core/event_decoding.h"
#include "logconv/core/log_repair.h"
#include "logconv/core/tag_reader.h"
#include "platform/xml/xml_document.h"

namespace sk::logconv {

LogTimeSpan TimeSpanOfLog(PlainSource &source) {
  if (const auto streamed = span_readings::Streamed(source)) {
    return *streamed;
  }
  // The streamed attempt has already consumed the source, so the whole reading must start again
  // from offset zero.
  if (!source.Rewind()) {
    return LogTimeSpan{};
  }
  std::string bytes;
  std::vector<char> piece(64 * 1024);
  // The loop reads until a zero return, and any negative read gives the default span.
  for (long got = 0; (got = source.Read(piece.data(), piece.size())) != 0;) {
    if (got < 0) {
      return LogTimeSpan{};
    }
    bytes.append(piece.data(), static_cast<std::size_t>(got));
  }
  // A log the repair cannot close is read as it is.
  (void)CompleteXmlBytes(bytes);
  return span_readings::Whole(bytes);
}

namespace span_readings {

std::optional<LogTimeSpan> Streamed(PlainSource &source) {
  TagReader reader(source);
  Tag tag;
  TimeStamps stamps;
  // The offset of the nearest element with one: before the latest stamp, and after all elements.
  std::optional<std::optional<std::uint32_t>> offsetSoFar, offsetBeforeLatest;
  std::optional<std::uint32_t> lastElementOffset;
  while (reader.Next(tag)) {
    // Only start tags of "e" elements directly under the root count.
    if (tag.end || reader.Depth() != 1 || tag.name != "e") {
      continue;
    }
    const ElementFields fields = FieldsOf(tag);
    if (fields.kind == 'X' && stamps.Take(fields)) {
      // offsetSoFar is updated only after this point, so it still holds the offset from before
      // this element.
      offsetBeforeLatest = offsetSoFar;
    }
    // The offset is reset to none for an element without one, matching Whole's use of
    // elements.back().
    lastElementOffset = fields.o ? ReadUnsigned(*fields.o) : std::nullopt;
    if (fields.o) {
      offsetSoFar = lastElementOffset;
    }
  }
  // A log not in the plain form yields none, which sends the caller to the whole reading.
  if (!reader.Plain()) {
    return std::nullopt;
  }
  // value_or maps "no element with an offset before the latest stamp" to no offset at all.
  return stamps.Span(stamps.LastIsLatest() ? lastElementOffset : offsetBeforeLatest.value_or(std::nullopt));
}

LogTimeSpan Whole(std::string_view bytes) {
  sk::xml::Document document;
  if (!document.LoadBytes(bytes)) {
    return LogTimeSpan{};
  }
  const std::vector<sk::xml::Node> elements = document.Root().Children("e");
  TimeStamps stamps;
  std::optional<std::size_t> latestAt;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (const ElementFields fields = ReadElement(elements[i]); fields.kind == 'X' && stamps.Take(fields)) {
      latestAt = i;
    }
  }
  std::optional<std::uint32_t> offset;
  if (latestAt && stamps.LastIsLatest()) {
    const ElementFields last = ReadElement(elements.back());
    offset = last.o ? ReadUnsigned(*last.o) : std::nullopt;
  } else if (latestAt) {
    // The walk runs from latestAt-1 down to 0 without unsigned wrap and stops at the first element
    // with an offset, even when its text does not read as a number.
    for (std::size_t i = *latestAt; i-- > 0;) {
      const ElementFields before = ReadElement(elements[i]);
      if (before.o) {
        offset = ReadUnsigned(*before.o);
        break;
      }
    }
  }
  return stamps.Span(offset);
}

} // namespace span_readings
} // namespace sk::logconv
