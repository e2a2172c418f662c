#pragma once
// The streaming reader of a log's tags: start and end tags of the plain form the controller writes,
// read piece by piece from a PlainSource.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logconv/core/plain_source.h"

namespace sk::logconv {

// One start or end tag of the plain form. Its values are UTF-8 text, as the document layer's
// AttributesText gives them.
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
  explicit TagReader(PlainSource &source) : mSource(source) {}
  // Reads from inside a log's root element: `source` gives the bytes from `offset` on, where the
  // elements `open` are open and no declaration comes. The reading ends, still plain, before a tag
  // that starts at `limit` or later.
  TagReader(PlainSource &source, std::uint64_t offset, std::vector<std::string> open, std::uint64_t limit)
      : mSource(source), mPieceBytes(std::clamp<std::uint64_t>(limit - offset, 4096, kPieceBytes)),
        mBase(offset), mLimit(limit), mOpen(std::move(open)), mDepth(mOpen.size()), mStarted(true) {}

  // The next tag; false at the end of the document or when the reading stops.
  [[nodiscard]] bool Next(Tag &tag);
  std::size_t Depth() const { return mDepth; }
  bool Plain() const { return mPlain; }
  // Where the reading stands in the log: after the last tag read.
  std::uint64_t Position() const { return mBase + mAt; }
  // Where the last tag read began.
  std::uint64_t TagStart() const { return mTagStart; }
  bool RootClosed() const { return mRootClosed; }
  // The reading ended before a tag at its limit, which Position() gives.
  bool AtLimit() const { return mAtLimit; }

private:
  bool Stop();
  // At least `want` bytes from the reading position, unless the log ends first.
  [[nodiscard]] bool Fill(std::size_t want);

  // The length of the tag at the reading position, quotes respected; 0 when it does not end.
  std::size_t TagLength();
  [[nodiscard]] static bool ParseName(std::string_view text, std::size_t &i, std::string &name);
  // An attribute value between its quotes: the escapes resolved as the document layer resolves them.
  [[nodiscard]] static bool ParseValue(std::string_view raw, std::string &value);
  [[nodiscard]] static bool ParseTag(std::string_view text, Tag &tag);

  static constexpr std::size_t kPieceBytes = 256 * 1024;

  PlainSource &mSource;
  std::size_t mPieceBytes = kPieceBytes;
  std::unique_ptr<char[]> mPiece; // what one read gives
  std::string mBuffer;            // the unread rest of the pieces read so far
  std::size_t mAt = 0;
  std::uint64_t mBase = 0; // the log's offset of mBuffer's first byte
  std::uint64_t mLimit = UINT64_MAX;
  std::uint64_t mTagStart = 0;
  std::vector<std::string> mOpen;
  std::size_t mDepth = 0;
  bool mStarted = false;
  bool mEnded = false;
  bool mFailed = false;
  bool mRootClosed = false;
  bool mPlain = true;
  bool mDone = false;
  bool mAtLimit = false;
};

// The value of the tag's first attribute of that name; null when it has none.
const std::string *FirstAttribute(const Tag &tag, std::string_view name);

} // namespace sk::logconv
