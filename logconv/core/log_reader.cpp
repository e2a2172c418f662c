#include "logconv/core/log_reader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <tuple>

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
  for (auto &[name, value] : element.Attributes()) {
    if (!name.empty()) {
      TakeField(fields, name[0], std::move(value));
    }
  }
  return fields;
}

// The earliest and the latest time stamp (X element) of a log, taken in the order they are read.
class TimeStamps {
public:
  // True when the stamp is the latest so far.
  bool Take(const ElementFields &stamp) {
    const std::uint32_t n = stamp.n ? ReadUnsigned(*stamp.n).value_or(0) : 0;
    const std::uint32_t ms = stamp.v ? ReadUnsigned(*stamp.v).value_or(n) : n;
    const CalDate date = UnpackLogDate(static_cast<std::uint16_t>(n & 0xFFFFU));
    const TimeOfDay time = ConvertLong2Time(ms);
    mLastMs = ms;
    const int toEarliest = CompareCalDate(date, mEarliestDate);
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
  bool Found() const { return mFound; }
  // The last time stamp read is the latest: the log ends by the offset of its last element.
  bool LastIsLatest() const { return mLastMs == mLatestMs; }
  // The log ends after its latest time stamp by the offset of the event that follows it.
  LogTimeSpan Span(std::optional<std::uint32_t> offsetAfterLatest) const {
    LogTimeSpan span;
    span.from = mEarliestDate;
    span.fromTime = mEarliestTime;
    span.to = mLatestDate;
    span.toTime =
        mFound && offsetAfterLatest ? ConvertLong2Time(mLatestMs + *offsetAfterLatest) : mLatestTime;
    return span;
  }

private:
  CalDate mEarliestDate{0xFFFF, 0xFF, 0xFF};
  TimeOfDay mEarliestTime{0xFF, 0xFF, 0xFF, 0xFFFF};
  CalDate mLatestDate{};
  TimeOfDay mLatestTime{};
  std::uint32_t mLatestMs = 0;
  std::optional<std::uint32_t> mLastMs;
  bool mFound = false;
};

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

RepairPlan PlanRepair(std::string_view tail, std::uint64_t offset, std::uint64_t size) {
  RepairPlan plan;
  plan.keep = size;
  const auto at = [&](std::uint64_t position) { return tail[static_cast<std::size_t>(position - offset)]; };
  const auto more = [&] {
    plan.needsMore = true;
    return plan;
  };
  if (size < kMinimumRepairSize) {
    plan.result = RepairResult::Unrepairable;
    return plan;
  }
  if (offset > size - kMinimumRepairSize) {
    return more();
  }
  // Complete: the closing tag is the last thing but blanks, line ends or padding.
  const std::size_t found = tail.find_last_not_of(std::string_view(" \t\r\n\0", 5));
  if (found == std::string_view::npos && offset > 0) {
    return more();
  }
  const std::uint64_t lastText = found == std::string_view::npos ? ~0ULL : offset + found;
  if (found != std::string_view::npos && lastText + 1 >= kLogEndTag.size()) {
    if (lastText + 1 - kLogEndTag.size() < offset) {
      return more();
    }
    if (tail.substr(found + 1 - kLogEndTag.size(), kLogEndTag.size()) == kLogEndTag) {
      return plan;
    }
  }
  if (tail.substr(static_cast<std::size_t>(size - kMinimumRepairSize - offset), kMinimumRepairSize - 1)
          .find(kLogEndTag) != std::string_view::npos) {
    return plan;
  }

  // The start of the last `e` element: a line beginning with "<e " right after a tag's line end.
  std::uint64_t lastStart = ~0ULL;
  for (std::size_t hit = tail.rfind("\n<e "); hit != std::string_view::npos && offset + hit > 8;
       hit = hit == 0 ? std::string_view::npos : tail.rfind("\n<e ", hit - 1)) {
    std::uint64_t before = offset + hit;
    if (before < offset + 2) {
      return more();
    }
    if (at(before - 1) == '\r') {
      --before;
    }
    if (at(before - 1) == '>') {
      lastStart = offset + hit + 1;
      break;
    }
  }
  if (lastStart == ~0ULL) {
    if (offset > 8) {
      return more();
    }
    plan.result = RepairResult::Unrepairable;
    return plan;
  }

  // The last element is kept when its line is whole: it ends in "/>" with its quotes closed. What
  // follows it (a cut-off start of another line) is dropped.
  const std::size_t local = static_cast<std::size_t>(lastStart - offset);
  const std::size_t textEnd = static_cast<std::size_t>(lastText + 1 - offset);
  const std::size_t lineEnd = std::min(tail.find_first_of("\r\n", local), textEnd);
  const std::string_view line = tail.substr(local, lineEnd - local);
  const bool whole = line.ends_with("/>") && std::count(line.begin(), line.end(), '"') % 2 == 0;

  plan.result = RepairResult::Repaired;
  plan.keep = offset + (whole ? lineEnd : local);
  if (whole) {
    // The file's own line end after the element.
    plan.suffix = (at(lastStart - 2) == '\r') ? "\r\n" : "\n";
  }
  plan.suffix += kLogEndTag;
  if (plan.keep + plan.suffix.size() < size) {
    plan.suffix.append(static_cast<std::size_t>(size - plan.keep - plan.suffix.size()), '\n');
  }
  return plan;
}

RepairResult CompleteXmlBytes(std::string &bytes) {
  RepairPlan plan = PlanRepair(bytes, 0, bytes.size());
  if (plan.result == RepairResult::Repaired) {
    bytes.resize(static_cast<std::size_t>(plan.keep));
    bytes += plan.suffix;
  }
  return plan.result;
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

long MemorySource::Read(char *buffer, std::size_t capacity) {
  const std::size_t want = std::min({capacity, piece_, bytes_.size() - at_});
  std::copy_n(bytes_.data() + at_, want, buffer);
  at_ += want;
  return static_cast<long>(want);
}

namespace {

constexpr std::size_t kPieceBytes = 256 * 1024;
constexpr std::size_t kMaxTagBytes = 1024 * 1024; // a longer tag is read whole instead
constexpr std::size_t kMaxDepth = 64;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}
bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// One start or end tag of the plain form. Its texts are Latin-1, as the document layer gives them.
struct Tag {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool end = false;         // an end tag
  bool selfClosing = false; // a start tag that is also its end
};

// The tags of a plain log, read piece by piece. Only the plain form is read: anything else stops
// the reading with Plain() false, and the log is then read whole, where the document layer decides
// what it is. What this accepts is well-formed and reads the same there.
class TagReader {
public:
  explicit TagReader(PlainSource &source) : source_(source) {}

  // The next tag; false at the end of the document or when the reading stops.
  bool Next(Tag &tag) {
    if (!plain_ || done_) {
      return false;
    }
    if (!started_) {
      started_ = true;
      if (!Fill(kLogDeclaration.size()) ||
          std::string_view(buffer_).substr(at_, kLogDeclaration.size()) != kLogDeclaration) {
        return Stop();
      }
      at_ += kLogDeclaration.size();
    }
    // Only blanks between tags.
    for (;;) {
      while (at_ < buffer_.size() && IsBlank(buffer_[at_])) {
        ++at_;
      }
      if (at_ < buffer_.size()) {
        break;
      }
      if (!Fill(1)) {
        if (failed_ || !rootClosed_) {
          return Stop();
        }
        done_ = true;
        return false;
      }
    }
    if (buffer_[at_] != '<' || rootClosed_) {
      return Stop();
    }
    const std::size_t length = TagLength();
    if (length == 0 || !ParseTag(std::string_view(buffer_).substr(at_, length), tag)) {
      return Stop();
    }
    at_ += length;
    if (tag.end) {
      if (open_.empty() || open_.back() != tag.name) {
        return Stop();
      }
      open_.pop_back();
    } else if (!tag.selfClosing) {
      if (open_.size() >= kMaxDepth) {
        return Stop();
      }
      open_.push_back(tag.name);
    }
    // The depth of the element the tag opens or closes: 0 for the root.
    depth_ = open_.size() - (tag.end || tag.selfClosing ? 0 : 1);
    rootClosed_ = open_.empty();
    return true;
  }
  std::size_t Depth() const { return depth_; }
  bool Plain() const { return plain_; }

private:
  bool Stop() {
    plain_ = false;
    return false;
  }

  // At least `want` bytes from the reading position, unless the log ends first.
  bool Fill(std::size_t want) {
    if (buffer_.size() - at_ >= want) {
      return true;
    }
    buffer_.erase(0, at_);
    at_ = 0;
    while (buffer_.size() < want && !ended_) {
      piece_.resize(kPieceBytes);
      const long got = source_.Read(piece_.data(), piece_.size());
      if (got > 0) {
        buffer_.append(piece_.data(), static_cast<std::size_t>(got));
      }
      failed_ = failed_ || got < 0;
      ended_ = got <= 0;
    }
    return buffer_.size() >= want;
  }

  // The length of the tag at the reading position, quotes respected; 0 when it does not end.
  std::size_t TagLength() {
    char quote = 0;
    for (std::size_t i = 1;; ++i) {
      if (i >= kMaxTagBytes || !Fill(i + 1)) {
        return 0;
      }
      const char c = buffer_[at_ + i];
      if (quote != 0) {
        quote = c == quote ? 0 : quote;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return i + 1;
      }
    }
  }

  static bool ParseName(std::string_view text, std::size_t &i, std::string &name) {
    if (i >= text.size() || !IsNameStart(text[i])) {
      return false;
    }
    const std::size_t from = i;
    while (i < text.size() && IsNameChar(text[i])) {
      ++i;
    }
    name.assign(text.substr(from, i - from));
    return true;
  }

  // An attribute value between its quotes: the escapes resolved as the document layer resolves them.
  static bool ParseValue(std::string_view raw, std::string &value) {
    value.clear();
    bool plainAscii = true;
    for (const char c : raw) {
      if (c == '<' || c == '\t' || c == '\r' || c == '\n' || c == '\0') {
        return false;
      }
      plainAscii = plainAscii && c != '&' && static_cast<unsigned char>(c) < 0x80;
    }
    if (plainAscii) {
      value.assign(raw);
      return true;
    }
    std::string utf8;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        utf8 += raw[i];
        continue;
      }
      const std::size_t semicolon = raw.find(';', i);
      if (semicolon == std::string_view::npos) {
        return false;
      }
      const std::string_view name = raw.substr(i + 1, semicolon - i - 1);
      i = semicolon;
      static constexpr std::pair<std::string_view, char> kNamed[] = {
          {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
      const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                      [&](const auto &entry) { return entry.first == name; });
      if (named != std::end(kNamed)) {
        utf8 += named->second;
        continue;
      }
      if (name.size() < 2 || name[0] != '#') {
        return false;
      }
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 6) {
        return false;
      }
      std::uint32_t code = 0;
      for (const char d : digits) {
        std::uint32_t digit = 0;
        if (d >= '0' && d <= '9') {
          digit = static_cast<std::uint32_t>(d - '0');
        } else if (hex && d >= 'a' && d <= 'f') {
          digit = static_cast<std::uint32_t>(d - 'a' + 10);
        } else if (hex && d >= 'A' && d <= 'F') {
          digit = static_cast<std::uint32_t>(d - 'A' + 10);
        } else {
          return false;
        }
        code = code * (hex ? 16 : 10) + digit;
      }
      if (code == 0 || code > 0xFF) {
        return false;
      }
      utf8 += sk::xml::Latin1ToUtf8(std::string(1, static_cast<char>(code)));
    }
    value = sk::xml::Utf8ToLatin1(utf8);
    return true;
  }

  static bool ParseTag(std::string_view text, Tag &tag) {
    tag.name.clear();
    tag.attributes.clear();
    tag.end = text.size() > 1 && text[1] == '/';
    tag.selfClosing = false;
    std::size_t i = tag.end ? 2 : 1;
    if (!ParseName(text, i, tag.name)) {
      return false;
    }
    const std::size_t last = text.size() - 1; // the '>'
    if (tag.end) {
      while (i < last && IsBlank(text[i])) {
        ++i;
      }
      return i == last;
    }
    for (;;) {
      const std::size_t blanks = i;
      while (i < last && IsBlank(text[i])) {
        ++i;
      }
      if (i == last) {
        return true;
      }
      if (text[i] == '/') {
        tag.selfClosing = true;
        return i + 1 == last;
      }
      std::pair<std::string, std::string> attribute;
      if (i == blanks || !ParseName(text, i, attribute.first) || i + 1 >= last || text[i] != '=') {
        return false;
      }
      const char quote = text[i + 1];
      if (quote != '"' && quote != '\'') {
        return false;
      }
      const std::size_t close = text.find(quote, i + 2);
      if (close == std::string_view::npos || close >= last ||
          !ParseValue(text.substr(i + 2, close - i - 2), attribute.second)) {
        return false;
      }
      tag.attributes.push_back(std::move(attribute));
      i = close + 1;
    }
  }

  PlainSource &source_;
  std::vector<char> piece_; // what one read gives
  std::string buffer_;      // the unread rest of the pieces read so far
  std::size_t at_ = 0;
  std::vector<std::string> open_;
  std::size_t depth_ = 0;
  bool started_ = false;
  bool ended_ = false;
  bool failed_ = false;
  bool rootClosed_ = false;
  bool plain_ = true;
  bool done_ = false;
};

ElementFields FieldsOf(Tag &tag) {
  ElementFields fields;
  for (auto &[name, value] : tag.attributes) {
    TakeField(fields, name[0], std::move(value));
  }
  return fields;
}

const std::string *FirstAttribute(const Tag &tag, std::string_view name) {
  for (const auto &attribute : tag.attributes) {
    if (attribute.first == name) {
      return &attribute.second;
    }
  }
  return nullptr;
}

// What the first pass finds: all that the reading decides before its walk.
struct LogOutline {
  std::uint32_t elements = 0;
  std::uint32_t accepted = 0; // when the walk runs to its end
  std::optional<ElementFields> firstX, lastX, lastEvent;
  FileHeader header = NewFileHeader();
  ConfigLists lists = NewConfigLists();
};

bool Outline(PlainSource &source, const EventFilter &filter, LogOutline &outline) {
  TagReader reader(source);
  Tag tag;
  CurrentValues current;
  bool inConfig = false, configSeen = false;
  constexpr std::size_t kNoList = std::numeric_limits<std::size_t>::max();
  std::size_t inList = kNoList;
  std::array<bool, std::tuple_size_v<ConfigLists>> listSeen{};
  while (reader.Next(tag)) {
    const std::size_t depth = reader.Depth();
    if (tag.end) {
      if (depth == 1) {
        inConfig = false;
      } else if (depth == 2) {
        inList = kNoList;
      }
      continue;
    }
    if (depth == 0) {
      for (auto &entry : outline.header) {
        if (const std::string *value = FirstAttribute(tag, entry.label); value && !value->empty()) {
          entry.value = *value;
        }
      }
    } else if (depth == 1 && tag.name == "e") {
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
    } else if (depth == 1 && tag.name == "config" && !configSeen) {
      configSeen = true;
      inConfig = !tag.selfClosing;
    } else if (depth == 2 && inConfig) {
      for (std::size_t list = 0; list < outline.lists.size(); ++list) {
        if (!listSeen[list] && tag.name == outline.lists[list].nodeName) {
          listSeen[list] = true;
          if (!tag.selfClosing) {
            inList = list;
          }
          break;
        }
      }
    } else if (depth == 3 && inList != kNoList && tag.name == "name") {
      const std::string *text = FirstAttribute(tag, "txt");
      outline.lists[inList].texts.push_back(text ? std::optional<std::string>(*text) : std::nullopt);
    }
  }
  return reader.Plain();
}

} // namespace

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
  sink.Begin(outline.accepted);
  if (!source.Rewind()) {
    return -1;
  }
  TagReader reader(source);
  Tag tag;
  CurrentValues current;
  std::uint32_t j = 0;
  CalDate lastDate{};
  TimeOfDay lastTime{};
  std::uint32_t k = 0;
  bool taking = true;
  while (taking && context.state.load() == CONV_READING && k < total) {
    if (!reader.Next(tag)) {
      break; // changed since the first pass: what was read stays
    }
    if (tag.end || reader.Depth() != 1 || tag.name != "e") {
      continue;
    }
    if (view != nullptr && j > 0 && (j % kProgressStep == 0 || j == 1 || k % kProgressStep == 0)) {
      view->SetProgressLabel(Progress::Events, FormatDateTimeText(20, lastDate, lastTime, ' ') + " reading");
      view->SetProgressValue(Progress::Events, k);
    }
    ++k;
    LogEvent event = LoadEventFromNode(FieldsOf(tag), current);
    if (IsRealEvent(event.kind) && CheckEventAgainstEventFilter(event, context.filter) == kFilterPass) {
      lastDate = event.date;
      lastTime = event.time;
      ++j;
      context.eventsRead.fetch_add(1);
      taking = sink.Take(std::move(event));
    }
  }
  if (context.state.load() == CONV_IDLE || j == 0) {
    return -1;
  }
  return 0;
}

std::optional<LogTimeSpan> GetLogfileTimeIntervalPieces(PlainSource &source) {
  TagReader reader(source);
  Tag tag;
  TimeStamps stamps;
  // The offset of the nearest element with one: before the latest stamp, and after all elements.
  std::optional<std::optional<std::uint32_t>> offsetSoFar, offsetBeforeLatest;
  std::optional<std::uint32_t> lastElementOffset;
  while (reader.Next(tag)) {
    if (tag.end || reader.Depth() != 1 || tag.name != "e") {
      continue;
    }
    const ElementFields fields = FieldsOf(tag);
    if (fields.kind == 'X' && stamps.Take(fields)) {
      offsetBeforeLatest = offsetSoFar;
    }
    lastElementOffset = fields.o ? ReadUnsigned(*fields.o) : std::nullopt;
    if (fields.o) {
      offsetSoFar = lastElementOffset;
    }
  }
  if (!reader.Plain()) {
    return std::nullopt;
  }
  return stamps.Span(stamps.LastIsLatest() ? lastElementOffset : offsetBeforeLatest.value_or(std::nullopt));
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
} // namespace

} // namespace sk::logconv
