/*
 * Reads a plain log one tag at a time with bounded memory. Fill tops up mBuffer from the
 * PlainSource, dropping consumed bytes and advancing mBase. TagLength finds the closing '>'
 * outside quotes, and ParseTag splits out the name and attributes, with ParseValue resolving
 * entity references. Next skips blanks, checks the declaration on the first call, matches end tags
 * against the open-element stack and honours the limit. Any unexpected byte calls Stop, which
 * clears mPlain so every later Next returns false.
 */
#include "logconv/core/tag_reader.h"

#include <algorithm>
#include <iterator>

#include "logconv/core/log_reader.h"
#include "platform/text/utf8.h"

namespace sk::logconv {
namespace {

constexpr std::size_t kMaxTagBytes = 1024 * 1024; // a longer tag is read whole instead
// Nesting deeper than this stops the reading, which keeps mOpen bounded.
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

} // namespace

// The next tag; false at the end of the document or when the reading stops.
bool TagReader::Next(Tag &tag) {
  // mPlain is cleared by Stop and mDone by a normal end or the limit; either makes each further
  // call return false.
  if (!mPlain || mDone) {
    return false;
  }
  // Only the one-argument constructor leaves mStarted false, so only that reader demands the
  // declaration's exact bytes at the very start, with no blanks before them.
  if (!mStarted) {
    mStarted = true;
    if (!Fill(kLogDeclaration.size()) ||
        std::string_view(mBuffer).substr(mAt, kLogDeclaration.size()) != kLogDeclaration) {
      return Stop();
    }
    mAt += kLogDeclaration.size();
  }
  // Only blanks between tags.
  for (;;) {
    while (mAt < mBuffer.size() && IsBlank(mBuffer[mAt])) {
      ++mAt;
    }
    if (mAt < mBuffer.size()) {
      break;
    }
    if (!Fill(1)) {
      // Fill(1) fails at the source's end or on a read error; only an end after the root has
      // closed counts as a clean end.
      if (mFailed || !mRootClosed) {
        return Stop();
      }
      mDone = true;
      return false;
    }
  }
  // A tag starting at or past mLimit belongs to the next reader: mPlain stays true and Position()
  // stays at its '<'.
  if (mBuffer[mAt] == '<' && Position() >= mLimit) {
    mDone = true; // the next reader's tag
    mAtLimit = true;
    return false;
  }
  // Text between tags, or any tag after the root has closed, leaves the plain form.
  if (mBuffer[mAt] != '<' || mRootClosed) {
    return Stop();
  }
  // Taken before mAt moves, so TagStart() is the offset of the '<'.
  mTagStart = Position();
  const std::size_t length = TagLength();
  if (length == 0 || !ParseTag(std::string_view(mBuffer).substr(mAt, length), tag)) {
    return Stop();
  }
  mAt += length;
  if (tag.end) {
    // An end tag must close the innermost open element by name.
    if (mOpen.empty() || mOpen.back() != tag.name) {
      return Stop();
    }
    mOpen.pop_back();
  } else if (!tag.selfClosing) {
    if (mOpen.size() >= kMaxDepth) {
      return Stop();
    }
    mOpen.push_back(tag.name);
  }
  // The depth of the element the tag opens or closes: 0 for the root.
  mDepth = mOpen.size() - (tag.end || tag.selfClosing ? 0 : 1);
  // True once the root's end tag empties mOpen, or at once for a self-closing root; a later tag
  // then stops the reading.
  mRootClosed = mOpen.empty();
  return true;
}

bool TagReader::Stop() {
  mPlain = false;
  return false;
}

// At least `want` bytes from the reading position, unless the log ends first.
bool TagReader::Fill(std::size_t want) {
  if (mBuffer.size() - mAt >= want) {
    return true;
  }
  // Compaction keeps Position() unchanged: mBase 1000 with mAt 300 becomes mBase 1300 with mAt 0.
  mBuffer.erase(0, mAt);
  mBase += mAt;
  mAt = 0;
  // mEnded is set after a read gives 0 or -1, so the source is not read again after its end.
  while (mBuffer.size() < want && !mEnded) {
    if (!mPiece) {
      mPiece = std::make_unique_for_overwrite<char[]>(mPieceBytes); // filled by the source, never cleared
    }
    const long got = mSource.Read(mPiece.get(), mPieceBytes);
    if (got > 0) {
      mBuffer.append(mPiece.get(), static_cast<std::size_t>(got));
    }
    // Kept sticky so that Next can tell a read error from a clean end once the buffer runs dry.
    mFailed = mFailed || got < 0;
    mEnded = got <= 0;
  }
  return mBuffer.size() >= want;
}

// The length of the tag at the reading position, quotes respected; 0 when it does not end.
std::size_t TagReader::TagLength() {
  // Scanning starts at offset 1, past the '<'; Fill(i + 1) makes byte mAt + i available. For
  // "<a>", i = 2 hits '>' and the length is 3. A '>' inside quotes does not end the tag.
  char quote = 0;
  for (std::size_t i = 1;; ++i) {
    if (i >= kMaxTagBytes || !Fill(i + 1)) {
      return 0;
    }
    const char c = mBuffer[mAt + i];
    if (quote != 0) {
      quote = c == quote ? 0 : quote;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
}

bool TagReader::ParseName(std::string_view text, std::size_t &i, std::string &name) {
  // A name starts with a letter, '_' or ':', and may go on with digits, '-' and '.'.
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
bool TagReader::ParseValue(std::string_view raw, std::string &value) {
  value.clear();
  bool plainAscii = true;
  for (const char c : raw) {
    // These bytes are rejected anywhere in a value. Pure ASCII without '&' is copied unchanged.
    if (c == '<' || c == '\t' || c == '\r' || c == '\n' || c == '\0') {
      return false;
    }
    plainAscii = plainAscii && c != '&' && static_cast<unsigned char>(c) < 0x80;
  }
  if (plainAscii) {
    value.assign(raw);
    return true;
  }
  // The bytes between escapes as UTF-8 where they are, else as Latin-1; a reference gives its character.
  std::size_t from = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      continue;
    }
    sk::text::AppendAsUtf8(value, raw.substr(from, i - from));
    // A reference needs its ';'; without one the value is rejected.
    const std::size_t semicolon = raw.find(';', i);
    if (semicolon == std::string_view::npos) {
      return false;
    }
    const std::string_view name = raw.substr(i + 1, semicolon - i - 1);
    // i moves to the ';', so the loop resumes after the reference, and from marks the next
    // unescaped run.
    i = semicolon;
    from = semicolon + 1;
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                    [&](const auto &entry) { return entry.first == name; });
    if (named != std::end(kNamed)) {
      value += named->second;
      continue;
    }
    // Numeric references need '#', and hex ones a lowercase 'x'.
    if (name.size() < 2 || name[0] != '#') {
      return false;
    }
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // At most 7 digits keeps code within 32 bits: 0xFFFFFFF and 9999999 both fit.
    if (digits.empty() || digits.size() > 7) {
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
      // Example: "&#x41;" gives digits "41", so code = 4 * 16 + 1 = 65, appended as 'A'.
      code = code * (hex ? 16 : 10) + digit;
    }
    // No character behind it: left to the document layer.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return false;
    }
    sk::text::AppendUtf8(value, code);
  }
  // The run after the last reference, or the whole value when no reference ends it.
  sk::text::AppendAsUtf8(value, raw.substr(from));
  return true;
}

bool TagReader::ParseTag(std::string_view text, Tag &tag) {
  tag.name.clear();
  tag.attributes.clear();
  // An end tag's name starts after "</", a start tag's after "<".
  tag.end = text.size() > 1 && text[1] == '/';
  tag.selfClosing = false;
  std::size_t i = tag.end ? 2 : 1;
  if (!ParseName(text, i, tag.name)) {
    return false;
  }
  // TagLength guarantees the text ends with '>'.
  const std::size_t last = text.size() - 1; // the '>'
  if (tag.end) {
    // An end tag allows only blanks after its name.
    while (i < last && IsBlank(text[i])) {
      ++i;
    }
    return i == last;
  }
  for (;;) {
    // Recorded so that i == blanks catches an attribute directly after the name or after a closing
    // quote.
    const std::size_t blanks = i;
    while (i < last && IsBlank(text[i])) {
      ++i;
    }
    if (i == last) {
      return true;
    }
    // '/' must be the last byte before '>'.
    if (text[i] == '/') {
      tag.selfClosing = true;
      return i + 1 == last;
    }
    std::pair<std::string, std::string> attribute;
    // No blanks are allowed around '='; the value must be quoted right after it.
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
    // Continues after the closing quote.
    i = close + 1;
  }
}

// Linear scan; with duplicate names the first one wins.
const std::string *FirstAttribute(const Tag &tag, std::string_view name) {
  for (const auto &attribute : tag.attributes) {
    if (attribute.first == name) {
      return &attribute.second;
    }
  }
  return nullptr;
}

} // namespace sk::logconv
