#include "logconv/core/log_reader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include "logconv/core/event_columns.h"
#include "platform/xml/xml_document.h"

namespace sk::logconv {
namespace {

constexpr std::size_t kMinimumRepairSize = 24;
constexpr std::size_t kMaxReportLength = 1000;
constexpr std::uint32_t kProgressStep = 1000;

LogTimeSpan SpanOf(const sk::xml::Document &document);

// One `e` element, its attributes recognised by their first letter (a later one replaces an earlier).
struct ElementFields {
  char kind = 0;
  std::optional<std::string> n, v, m, o, p;
};

ElementFields ReadElement(const sk::xml::Node &element) {
  ElementFields fields;
  for (auto &[name, value] : element.Attributes()) {
    if (name.empty()) {
      continue;
    }
    switch (name[0]) {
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
  return fields;
}

// Moves the current values on by one element and makes its event record.
LogEvent LoadEventFromNode(ElementFields fields, CurrentValues &current) {
  switch (fields.kind) {
  case 'X':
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
  case 'D':
    if (fields.n && fields.v && ReadSigned(*fields.n) == 0) {
      *fields.v += "00";
    }
    break;
  default:
    break;
  }
  if (const auto p = fields.p ? ReadSigned(*fields.p) : std::nullopt) {
    current.position = static_cast<std::int16_t>(*p);
  }
  const std::uint32_t offset = fields.o ? ReadUnsigned(*fields.o).value_or(0) : 0;

  LogEvent event;
  event.kind = fields.kind;
  event.date = UnpackLogDate(current.packedDate);
  event.time = ConvertLong2Time(current.timeBase + offset);
  event.position = current.position;
  event.doorCounter = current.doorCounter;
  event.doorState = current.doorState;
  event.n = std::move(fields.n);
  event.v = std::move(fields.v);
  event.m = std::move(fields.m);
  return event;
}

std::string ParseErrorReport(const sk::xml::ParseError &error) {
  char head[128];
  std::snprintf(head, sizeof head, "Errorcode: 0x%x\nLine:      %i\nCharacter: %i\nReason:\n",
                static_cast<unsigned>(error.code), error.line, error.column);
  std::string report = head + error.reason + "\n";
  if (report.size() > kMaxReportLength) {
    report.resize(kMaxReportLength);
  }
  return report;
}

void LoadConfigData(const sk::xml::Node &root, ConfigLists &lists) {
  const auto configs = root.Children("config");
  for (auto &list : lists) {
    list.texts.clear();
    if (configs.empty()) {
      continue;
    }
    const auto named = configs.front().Children(list.nodeName);
    if (named.empty()) {
      continue;
    }
    for (const auto &name : named.front().Children("name")) {
      list.texts.push_back(name.Attribute("txt"));
    }
  }
}

template <typename Iterator>
std::optional<ElementFields> FindElement(Iterator first, Iterator last, bool wantX) {
  for (; first != last; ++first) {
    ElementFields fields = ReadElement(*first);
    if (wantX ? fields.kind == 'X' : IsRealEvent(fields.kind)) {
      return fields;
    }
  }
  return std::nullopt;
}

} // namespace

bool FileVersion(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(kLogDeclaration.size(), '\0');
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) {
    return false;
  }
  return HasLogDeclaration(head);
}

bool HasLogDeclaration(std::string_view bytes) {
  return bytes.starts_with(kLogDeclaration);
}

RepairResult CompleteXmlBytes(std::string &bytes) {
  const std::size_t size = bytes.size();
  if (size < kMinimumRepairSize) {
    return RepairResult::Unrepairable;
  }
  // Complete: the closing tag is the last thing but blanks, line ends or padding.
  const std::size_t lastText = bytes.find_last_not_of(std::string_view(" \t\r\n\0", 5));
  if (lastText != std::string::npos && lastText + 1 >= kLogEndTag.size() &&
      std::string_view(bytes).substr(lastText + 1 - kLogEndTag.size(), kLogEndTag.size()) == kLogEndTag) {
    return RepairResult::Complete;
  }
  if (std::string_view(bytes).substr(size - kMinimumRepairSize, kMinimumRepairSize - 1).find(kLogEndTag) !=
      std::string_view::npos) {
    return RepairResult::Complete;
  }

  // The start of the last `e` element: a line beginning with "<e " right after a tag's line end.
  std::size_t lastStart = std::string::npos;
  for (std::size_t at = bytes.rfind("\n<e "); at != std::string::npos && at > 8;
       at = at == 0 ? std::string::npos : bytes.rfind("\n<e ", at - 1)) {
    std::size_t before = at;
    if (before > 0 && bytes[before - 1] == '\r') {
      --before;
    }
    if (before > 0 && bytes[before - 1] == '>') {
      lastStart = at + 1;
      break;
    }
  }
  if (lastStart == std::string::npos) {
    return RepairResult::Unrepairable;
  }

  // The last element is kept when its line is whole: it ends in "/>" with its quotes closed. What
  // follows it (a cut-off start of another line) is dropped.
  const std::size_t textEnd = lastText + 1;
  const std::size_t lineEnd = std::min(bytes.find_first_of("\r\n", lastStart), textEnd);
  const std::string_view line = std::string_view(bytes).substr(lastStart, lineEnd - lastStart);
  const bool whole = line.ends_with("/>") && std::count(line.begin(), line.end(), '"') % 2 == 0;

  std::string repaired = bytes.substr(0, whole ? lineEnd : lastStart);
  if (whole) {
    // The file's own line end after the element.
    repaired += (lastStart >= 2 && bytes[lastStart - 2] == '\r') ? "\r\n" : "\n";
  }
  repaired += kLogEndTag;
  if (repaired.size() < size) {
    repaired.append(size - repaired.size(), '\n');
  }
  bytes = std::move(repaired);
  return RepairResult::Repaired;
}

RepairResult CompleteFileXmlFormat(const std::string &path) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      return RepairResult::Unreadable;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      return RepairResult::Unreadable;
    }
  }
  const RepairResult result = CompleteXmlBytes(bytes);
  if (result != RepairResult::Repaired) {
    return result;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  return out ? RepairResult::Repaired : RepairResult::Unreadable;
}

int LoadEventsFromLogFile(const std::string &path, FileHeader *header, ConfigLists &lists,
                          std::vector<LogEvent> &events, ReadContext &context) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!in && !in.eof()) {
    events.clear();
    return -1; // nothing to report: there is no document
  }
  return LoadEventsFromLogBytes(bytes, path, header, lists, events, context);
}

int LoadEventsFromLogBytes(std::string_view bytes, const std::string &path, FileHeader *header,
                           ConfigLists &lists, std::vector<LogEvent> &events, ReadContext &context) {
  events.clear();
  sk::xml::Document document;
  if (!document.LoadBytes(bytes)) {
    const std::string report = ParseErrorReport(document.Error());
    if (context.view != nullptr && !report.empty()) {
      context.view->ShowParseError(path + " is corrupt", report);
    }
    return -1;
  }
  const sk::xml::Node root = document.Root();
  const std::vector<sk::xml::Node> elements = root.Children("e");

  // Quick checks: a log wholly after or wholly before the range is skipped without its walk.
  if (const auto firstX = FindElement(elements.begin(), elements.end(), true)) {
    CurrentValues scratch;
    if (CheckEventAgainstEventFilter(LoadEventFromNode(*firstX, scratch), context.filter) ==
        kFilterAfterRange) {
      return 0;
    }
  }
  {
    CurrentValues scratch;
    if (const auto lastX = FindElement(elements.rbegin(), elements.rend(), true)) {
      LoadEventFromNode(*lastX, scratch);
    }
    if (const auto lastEvent = FindElement(elements.rbegin(), elements.rend(), false)) {
      if (CheckEventAgainstEventFilter(LoadEventFromNode(*lastEvent, scratch), context.filter) ==
          kFilterBeforeRange) {
        return 0;
      }
    }
  }

  if (header != nullptr) {
    for (auto &entry : *header) {
      if (auto value = root.Attribute(entry.label); value && !value->empty()) {
        entry.value = std::move(value);
      }
    }
  }
  LoadConfigData(root, lists);

  const bool anyEvent = std::any_of(elements.begin(), elements.end(),
                                    [](const sk::xml::Node &e) { return IsRealEvent(ReadElement(e).kind); });
  if (!anyEvent) {
    return 0;
  }

  ConversionView *view = context.view;
  const auto total = static_cast<std::uint32_t>(elements.size());
  if (view != nullptr) {
    view->ResetProgress(Progress::Events);
    view->SetProgressMax(Progress::Events, total);
  }
  CurrentValues current;
  std::uint32_t k = 0;
  for (; context.state.load() == CONV_READING && k < total; ++k) {
    const std::size_t j = events.size();
    if (view != nullptr && j > 0 && (j % kProgressStep == 0 || j == 1 || k % kProgressStep == 0)) {
      const LogEvent &previous = events[j - 1];
      view->SetProgressLabel(Progress::Events,
                             FormatDateTimeText(20, previous.date, previous.time, ' ') + " reading");
      view->SetProgressValue(Progress::Events, k);
    }
    LogEvent event = LoadEventFromNode(ReadElement(elements[k]), current);
    if (IsRealEvent(event.kind) && CheckEventAgainstEventFilter(event, context.filter) == kFilterPass) {
      events.push_back(std::move(event));
      context.eventsRead.fetch_add(1);
    }
  }
  if (context.state.load() == CONV_IDLE || events.empty()) {
    events.clear();
    return -1;
  }
  events.shrink_to_fit();
  return 0;
}

LogTimeSpan GetLogfileTimeInterval(const std::string &path) {
  sk::xml::Document document;
  if (!document.LoadFile(path)) {
    return LogTimeSpan{};
  }
  return SpanOf(document);
}

LogTimeSpan GetLogfileTimeIntervalBytes(std::string_view bytes) {
  sk::xml::Document document;
  if (!document.LoadBytes(bytes)) {
    return LogTimeSpan{};
  }
  return SpanOf(document);
}

namespace {
LogTimeSpan SpanOf(const sk::xml::Document &document) {
  LogTimeSpan span;
  const std::vector<sk::xml::Node> elements = document.Root().Children("e");
  CalDate earliestDate{0xFFFF, 0xFF, 0xFF};
  TimeOfDay earliestTime{0xFF, 0xFF, 0xFF, 0xFFFF};
  CalDate latestDate{};
  TimeOfDay latestTime{};
  std::optional<std::size_t> latestAt;
  std::uint32_t latestMs = 0;
  std::optional<std::uint32_t> lastXMs;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const ElementFields fields = ReadElement(elements[i]);
    if (fields.kind != 'X') {
      continue;
    }
    const std::uint32_t n = fields.n ? ReadUnsigned(*fields.n).value_or(0) : 0;
    const std::uint32_t ms = fields.v ? ReadUnsigned(*fields.v).value_or(n) : n;
    const CalDate date = UnpackLogDate(static_cast<std::uint16_t>(n & 0xFFFFU));
    const TimeOfDay time = ConvertLong2Time(ms);
    lastXMs = ms;
    const int toEarliest = CompareCalDate(date, earliestDate);
    if (toEarliest < 0 || (toEarliest == 0 && CompareTime(time, earliestTime) <= 0)) {
      earliestDate = date;
      earliestTime = time;
    }
    const int toLatest = CompareCalDate(date, latestDate);
    if (toLatest > 0 || (toLatest == 0 && CompareTime(time, latestTime) >= 0)) {
      latestDate = date;
      latestTime = time;
      latestAt = i;
      latestMs = ms;
    }
  }
  if (latestAt) {
    // The log ends after its latest time stamp by the offset of the event that follows it.
    std::optional<std::uint32_t> offset;
    if (lastXMs == latestMs) {
      const ElementFields last = ReadElement(elements.back());
      offset = last.o ? ReadUnsigned(*last.o) : std::nullopt;
    } else {
      for (std::size_t i = *latestAt; i-- > 0;) {
        const ElementFields before = ReadElement(elements[i]);
        if (before.o) {
          offset = ReadUnsigned(*before.o);
          break;
        }
      }
    }
    if (offset) {
      latestTime = ConvertLong2Time(latestMs + *offset);
    }
  }
  span.from = earliestDate;
  span.fromTime = earliestTime;
  span.to = latestDate;
  span.toTime = latestTime;
  return span;
}
} // namespace

} // namespace sk::logconv
