/*
 * Reads a plain XML event log either whole, through a parsed document, or in two streaming passes
 * over a PlainSource, and gives both ways the same outcome. Both first run quick checks on the
 * first X element and on the last X element and last real event. These checks skip a log that lies
 * wholly outside the filter's range. Both then fill the header from the root's non-empty
 * attributes and the text lists from the first config element. Last, they walk every `e` element
 * with one CurrentValues carried through, so values set by X elements reach the events after them.
 * HeadWalk and ReadPrologue handle the tags before the events for the streaming readers.
 */
#include "logconv/core/log_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <tuple>

#include "logconv/core/event_columns.h"
#include "logconv/core/event_decoding.h"
#include "logconv/core/tag_reader.h"
#include "platform/xml/xml_document.h"

namespace sk::logconv {
namespace {

constexpr std::size_t kMaxReportLength = 1000;
constexpr std::uint32_t kProgressStep = 1000;

// Formats the parser's code in hex, its line, its column and its reason into one text, cut to
// kMaxReportLength (1000) characters, so a long reason loses its tail.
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

// Every list is cleared first, even when the log has no config element, so no texts from an
// earlier read remain. Only the first config element is read, and within it only the first element
// named after each list. Each `name` child of that element adds its txt attribute in document
// order.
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
      list.texts.push_back(name.AttributeText("txt"));
    }
  }
}

// Decodes only the fields of each element, without CurrentValues, and returns the first that is an
// X element (wantX) or a real event. Given reverse iterators, it finds the last one instead.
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

// End tags at depth 1 leave the config element and end tags at depth 2 leave the current list.
// Start tags at depth 0 copy only non-empty root attributes into the header.
void HeadWalk::Take(const Tag &tag, std::size_t depth) {
  if (tag.end) {
    if (depth == 1) {
      mInConfig = false;
    } else if (depth == 2) {
      mInList = kNoList;
    }
    return;
  }
  if (depth == 0) {
    for (auto &entry : mHeader) {
      if (const std::string *value = FirstAttribute(tag, entry.label); value && !value->empty()) {
        entry.value = *value;
      }
    }
  } else if (depth == 1 && tag.name == "config" && !mConfigSeen) {
    // Only the first config element counts; a self-closing one is marked seen but is never
    // entered, so its lists stay empty.
    mConfigSeen = true;
    mInConfig = !tag.selfClosing;
  } else if (depth == 2 && mInConfig) {
    for (std::size_t list = 0; list < mLists.size(); ++list) {
      // Like LoadConfigData, a later element with an already seen list name is ignored.
      if (!mListSeen[list] && tag.name == mLists[list].nodeName) {
        mListSeen[list] = true;
        if (!tag.selfClosing) {
          mInList = list;
        }
        break;
      }
    }
  } else if (depth == 3 && mInList != kNoList && tag.name == "name") {
    const std::string *text = FirstAttribute(tag, "txt");
    // A name without a txt attribute still adds an entry, an empty optional, so positions in the
    // list follow the log.
    mLists[mInList].texts.push_back(text ? std::optional<std::string>(*text) : std::nullopt);
  }
}

std::optional<LogPrologue> ReadPrologue(PlainSource &source) {
  LogPrologue prologue;
  TagReader reader(source);
  Tag tag;
  HeadWalk head(prologue.header, prologue.lists);
  // `before` is the position after the previous tag (0 at first), so bodyStart points just past
  // the tag before the first `e`, not at the `e` itself.
  for (std::uint64_t before = 0;; before = reader.Position()) {
    // Running out of tags, whether because there is no depth-1 `e` or because the reader stops,
    // gives no prologue.
    if (!reader.Next(tag)) {
      return std::nullopt;
    }
    if (reader.Depth() == 0 && !tag.end) {
      prologue.root = tag.name;
    }
    if (!tag.end && reader.Depth() == 1 && tag.name == "e") {
      prologue.bodyStart = before;
      return prologue;
    }
    head.Take(tag, reader.Depth());
  }
}

// Reads only the first kLogDeclaration.size() bytes; a missing or shorter file gives false.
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

int LoadEventsFromLogFile(const std::string &path, FileHeader *header, ConfigLists &lists,
                          std::vector<LogEvent> &events, ReadContext &context) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A file that cannot be opened returns -1 here, before any parse, so no parse-error report is
  // shown for it.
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
  // The report goes to the view only when there is one; the result is -1 either way, with events
  // already cleared.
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
    // The last X is decoded into the same scratch values before the last real event, so that event
    // is judged with the values an X element sets. If it lies before the range, the log is
    // skipped.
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
      // Entries without a non-empty attribute keep whatever the caller put there.
      if (auto value = root.AttributeText(entry.label); value && !value->empty()) {
        entry.value = std::move(value);
      }
    }
  }
  LoadConfigData(root, lists);

  const bool anyEvent = std::any_of(elements.begin(), elements.end(),
                                    [](const sk::xml::Node &e) { return IsRealEvent(ReadElement(e).kind); });
  // A log without real events still has its header and lists filled and returns 0 with events
  // empty.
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
  std::uint32_t element = 0;
  // The loop stops as soon as the run's state leaves CONV_READING; `current` carries over, so each
  // X updates the values later events are decoded with.
  for (; context.state.load() == CONV_READING && element < total; ++element) {
    const std::size_t accepted = events.size();
    // Progress updates only once an event is accepted. It then updates when the accepted count is
    // 1 or a multiple of kProgressStep, or when the element index is such a multiple: for example,
    // accepted 2000, or element 3000 with 5 accepted. The label shows the last accepted event's
    // date and time.
    if (view != nullptr && accepted > 0 &&
        (accepted % kProgressStep == 0 || accepted == 1 || element % kProgressStep == 0)) {
      const LogEvent &previous = events[accepted - 1];
      view->SetProgressLabel(Progress::Events,
                             FormatDateTimeText(20, previous.date, previous.time, ' ') + " reading");
      view->SetProgressValue(Progress::Events, element);
    }
    LogEvent event = LoadEventFromNode(ReadElement(elements[element]), current);
    if (IsRealEvent(event.kind) && CheckEventAgainstEventFilter(event, context.filter) == kFilterPass) {
      events.push_back(std::move(event));
      context.eventsRead.fetch_add(1);
    }
  }
  // A stop to CONV_IDLE, or no accepted event, discards everything and gives -1. Any other
  // non-reading state keeps the events read so far and gives 0.
  if (context.state.load() == CONV_IDLE || events.empty()) {
    events.clear();
    return -1;
  }
  events.shrink_to_fit();
  return 0;
}

namespace {

// What the first pass finds: all that the reading decides before its walk.
struct LogOutline {
  std::uint32_t elements = 0;
  // Counts filter-passing events over the whole log; the second pass hands on this many only if
  // nothing stops it early.
  std::uint32_t accepted = 0; // when the walk runs to its end
  std::optional<ElementFields> firstX, lastX, lastEvent;
  FileHeader header = NewFileHeader();
  ConfigLists lists = NewConfigLists();
};

// In one streaming pass, each tag that is not a depth-1 `e` start tag goes to HeadWalk, including
// `e` end tags. Each `e` is counted, kept as first X, last X or last real event, and decoded with
// carried values to count accepted events. The counts are usable only when the reader reports the
// source plain.
bool Outline(PlainSource &source, const EventFilter &filter, LogOutline &outline) {
  TagReader reader(source);
  Tag tag;
  CurrentValues current;
  HeadWalk head(outline.header, outline.lists);
  while (reader.Next(tag)) {
    if (tag.end || reader.Depth() != 1 || tag.name != "e") {
      head.Take(tag, reader.Depth());
      continue;
    }
    ++outline.elements;
    ElementFields fields = FieldsOf(tag);
    if (fields.kind == 'X') {
      if (!outline.firstX) {
        outline.firstX = fields;
      }
      outline.lastX = fields;
    } else if (IsRealEvent(fields.kind)) {
      outline.lastEvent = fields;
    }
    const LogEvent event = LoadEventFromNode(std::move(fields), current);
    if (IsRealEvent(event.kind) && CheckEventAgainstEventFilter(event, filter) == kFilterPass) {
      ++outline.accepted;
    }
  }
  return reader.Plain();
}

} // namespace

// Each early return of 0 calls sink.Begin(0) first. Only a failed outline returns with the sink
// untouched.
std::optional<int> LoadEventsFromLogPieces(PlainSource &source, FileHeader *header, ConfigLists &lists,
                                           EventSink &sink, ReadContext &context) {
  LogOutline outline;
  if (!Outline(source, context.filter, outline)) {
    return std::nullopt;
  }
  // Quick checks: a log wholly after or wholly before the range is skipped without its walk.
  if (outline.firstX) {
    CurrentValues scratch;
    if (CheckEventAgainstEventFilter(LoadEventFromNode(*outline.firstX, scratch), context.filter) ==
        kFilterAfterRange) {
      sink.Begin(0);
      return 0;
    }
  }
  {
    CurrentValues scratch;
    if (outline.lastX) {
      LoadEventFromNode(*outline.lastX, scratch);
    }
    if (outline.lastEvent && CheckEventAgainstEventFilter(LoadEventFromNode(*outline.lastEvent, scratch),
                                                          context.filter) == kFilterBeforeRange) {
      sink.Begin(0);
      return 0;
    }
  }
  // Header values and lists are taken from the outline only after both quick checks pass, as the
  // whole read does.
  if (header != nullptr) {
    for (std::size_t i = 0; i < header->size(); ++i) {
      if (outline.header[i].value) {
        (*header)[i].value = std::move(outline.header[i].value);
      }
    }
  }
  for (std::size_t i = 0; i < lists.size(); ++i) {
    lists[i].texts = std::move(outline.lists[i].texts);
  }
  if (!outline.lastEvent) {
    sink.Begin(0);
    return 0;
  }

  ConversionView *view = context.view;
  const std::uint32_t total = outline.elements;
  if (view != nullptr) {
    view->ResetProgress(Progress::Events);
    view->SetProgressMax(Progress::Events, total);
  }
  // Begin gets the outline's count before the rewind; if the rewind fails, the sink has begun,
  // gets no events and the result is -1.
  sink.Begin(outline.accepted);
  if (!source.Rewind()) {
    return -1;
  }
  TagReader reader(source);
  Tag tag;
  CurrentValues current;
  std::uint32_t accepted = 0;
  // The last accepted date and time are kept apart because each event is moved into the sink.
  CalDate lastDate{};
  TimeOfDay lastTime{};
  std::uint32_t element = 0;
  bool taking = true;
  // The walk is capped at the first pass's element count, so elements added since then are not
  // read. `taking` turns false once the sink refuses an event.
  while (taking && context.state.load() == CONV_READING && element < total) {
    if (!reader.Next(tag)) {
      break; // changed since the first pass: what was read stays
    }
    if (tag.end || reader.Depth() != 1 || tag.name != "e") {
      continue;
    }
    // `element` counts the elements before this one here, the same index the whole read uses.
    if (view != nullptr && accepted > 0 &&
        (accepted % kProgressStep == 0 || accepted == 1 || element % kProgressStep == 0)) {
      view->SetProgressLabel(Progress::Events, FormatDateTimeText(20, lastDate, lastTime, ' ') + " reading");
      view->SetProgressValue(Progress::Events, element);
    }
    ++element;
    LogEvent event = LoadEventFromNode(FieldsOf(tag), current);
    if (IsRealEvent(event.kind) && CheckEventAgainstEventFilter(event, context.filter) == kFilterPass) {
      lastDate = event.date;
      lastTime = event.time;
      ++accepted;
      context.eventsRead.fetch_add(1);
      taking = sink.Take(std::move(event));
    }
  }
  // Events already handed to the sink stay with it when the result is -1.
  if (context.state.load() == CONV_IDLE || accepted == 0) {
    return -1;
  }
  return 0;
}

} // namespace sk::logconv
