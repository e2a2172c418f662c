/*
 * Loads XML from a file or from bytes with pugixml and gives read access to its elements and
 * attributes through Node values. Document picks the encoding: a UTF-8 byte order mark is
 * stripped, wide text is left to the parser, and any declared encoding other than UTF-8 is read as
 * Latin-1 and turned into UTF-8. A parse error or a document type declaration refuses the file and
 * records a line and column. Each Node shares ownership of the parsed document and holds either an
 * element or an attribute handle. Names passed in are Latin-1 and returned text is Latin-1 or
 * UTF-8, converted by the helpers here.
 */
#include "platform/xml/xml_document.h"

#include "platform/files/regular_file.h"
#include "platform/text/text.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sk::xml {
namespace {

// CDATA, the five predefined escapes and character references, line-end normalisation, and the
// document type declaration kept as a node only so that it can be refused.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_doctype;

// The encoding named by the declaration; empty when there is none.
std::string_view DeclaredEncoding(std::string_view bytes) {
  // Looks only inside the declaration, up to "?>" or to the end if that is absent. It takes the
  // first quote after "encoding" and returns the text up to the matching quote:
  // encoding='ISO-8859-1' gives ISO-8859-1.
  if (!bytes.starts_with("<?xml"))
    return {};
  const auto end = bytes.find("?>");
  const std::string_view decl = bytes.substr(0, end);
  const auto key = decl.find("encoding");
  if (key == std::string_view::npos)
    return {};
  auto pos = decl.find_first_of("\"'", key);
  if (pos == std::string_view::npos)
    return {};
  const char quote = decl[pos];
  const auto close = decl.find(quote, pos + 1);
  if (close == std::string_view::npos)
    return {};
  return decl.substr(pos + 1, close - pos - 1);
}

// A UTF-16 byte order mark, or a zero byte among the first two as in wide text without a mark ('<'
// then 0); such input is left to the parser's own detection.
bool IsWideEncoding(std::string_view bytes) {
  if (bytes.size() < 2)
    return false;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  return (b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE) || b0 == 0 || b1 == 0;
}

// Line and column (1-based, column in characters) of a byte offset into UTF-8 text.
void LocateOffset(std::string_view text, std::ptrdiff_t offset, ParseError &error) {
  const auto limit = static_cast<size_t>(std::clamp<std::ptrdiff_t>(offset, 0, std::ptrdiff_t(text.size())));
  int line = 1;
  int column = 1;
  for (size_t i = 0; i < limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  error.line = line;
  error.column = column;
}

} // namespace

// Each byte is a code point up to U+00FF: bytes below 0x80 stay as they are, the others become two
// bytes, so 0xE9 gives C3 A9. The reserve allows for one byte in eight needing the extra byte.
std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size() + latin1.size() / 8);
  for (const char ch : latin1) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

namespace {

// Each character of the text: its Latin-1 byte, or `beyond` with the character and its offset.
template <typename Beyond> void EachLatin1(std::string_view utf8, std::string &out, Beyond beyond) {
  // Bytes for which Utf8SequenceAt gives no length are copied as they stand, and characters up to
  // U+00FF become one byte. beyond receives each other character with its byte offset, and
  // returning false ends the walk.
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t character = 0;
    const std::size_t length = sk::text::Utf8SequenceAt(utf8.substr(i), character);
    if (length == 0) {
      out.push_back(utf8[i]); // ASCII, or a stray byte kept as it was
      ++i;
      continue;
    }
    if (character <= 0xFF) {
      out.push_back(static_cast<char>(character));
    } else if (!beyond(character, i)) {
      return;
    }
    i += length;
  }
}

} // namespace

// Stops at the first character beyond U+00FF and records the whole text, its offset and the
// character; the partial bytes are cleared, so a caller gets all of the text or none.
Latin1Text EncodeLatin1(std::string_view utf8) {
  Latin1Text encoded;
  encoded.latin1.reserve(utf8.size());
  EachLatin1(utf8, encoded.latin1, [&](char32_t character, std::size_t offset) {
    encoded.error = Latin1Error{std::string(utf8), offset, character};
    return false;
  });
  if (encoded.error) {
    encoded.latin1.clear();
  }
  return encoded;
}

namespace {

std::string CodeOf(char32_t character) {
  char code[16];
  // At least four hex digits: U+00E9, U+20AC, U+1F600.
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  return code;
}

} // namespace

std::string Latin1Error::Message() const {
  return "The character " + CodeOf(character) + " of \"" + text + "\" has no ISO-8859-1 form.";
}

// The same message with the text itself made Latin-1, so é stays and € is shown as <U+20AC>.
std::string Latin1Error::Latin1Message() const {
  std::string shown;
  shown.reserve(text.size());
  EachLatin1(text, shown, [&shown](char32_t beyond, std::size_t) {
    shown += "<" + CodeOf(beyond) + ">";
    return true;
  });
  return "The character " + CodeOf(character) + " of \"" + shown + "\" has no ISO-8859-1 form.";
}

// Lossy: lead bytes C2–DF, E0–EF and F0–F4 start two-, three- and four-byte sequences when their
// 10xxxxxx continuation bytes are present. C3 A9 gives 0xE9, while a three-byte euro sign gives
// '?'; other lone bytes are copied.
std::string Utf8ToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    size_t length = 0;
    if (c >= 0xC2 && c <= 0xDF)
      length = 2;
    else if (c >= 0xE0 && c <= 0xEF)
      length = 3;
    else if (c >= 0xF0 && c <= 0xF4)
      length = 4;
    bool valid = length > 0 && i + length <= utf8.size();
    for (size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    if (!valid) {
      out.push_back(utf8[i]); // ASCII, or a stray byte kept as it was
      ++i;
      continue;
    }
    // Only C2 and C3 lead code points up to U+00FF; every other character has no Latin-1 byte.
    if (length == 2 && c <= 0xC3)
      out.push_back(static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
    else
      out.push_back('?');
    i += length;
  }
  return out;
}

// Escapes &, <, > and the double quote but not the apostrophe, so the result belongs inside double
// quotes; every other byte passes through unchanged.
std::string EscapeAttribute(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out.push_back(c);
    }
  }
  return out;
}

// ---- Node ----

Node::Node(std::shared_ptr<const pugi::xml_document> doc, pugi::xml_node node)
    : mDoc(std::move(doc)), mNode(node) {}

// Sharing the document keeps the pugixml handle valid after the Document reloads or is destroyed;
// mIsAttribute picks which of the two handles is read.
Node::Node(std::shared_ptr<const pugi::xml_document> doc, pugi::xml_attribute attribute)
    : mDoc(std::move(doc)), mAttribute(attribute), mIsAttribute(true) {}

bool Node::IsValid() const {
  return mIsAttribute ? bool(mAttribute) : bool(mNode);
}

// Names and values come back in Latin-1, with '?' for characters beyond it; the Text variants keep
// UTF-8.
std::string Node::Name() const {
  return Utf8ToLatin1(mIsAttribute ? mAttribute.name() : mNode.name());
}

// For an element this is pugixml's child_value, the text of its first text or CDATA child, not all
// of its text.
std::string Node::Value() const {
  return Utf8ToLatin1(mIsAttribute ? mAttribute.value() : mNode.child_value());
}

std::optional<std::string> Node::Attribute(std::string_view name) const {
  const auto attribute = FindAttribute(name);
  return attribute ? std::optional<std::string>(Utf8ToLatin1(attribute.value())) : std::nullopt;
}

std::optional<std::string> Node::AttributeText(std::string_view name) const {
  const auto attribute = FindAttribute(name);
  return attribute ? std::optional<std::string>(sk::text::AsUtf8(attribute.value())) : std::nullopt;
}

std::string Node::ValueText() const {
  return sk::text::AsUtf8(mIsAttribute ? mAttribute.value() : mNode.child_value());
}

// A missing attribute reads as empty text and so gives no error.
Latin1Text Node::AttributeLatin1(std::string_view name) const {
  return EncodeLatin1(AttributeText(name).value_or(std::string()));
}

// Names come in as Latin-1 and are turned to UTF-8 to match the parsed ones; an attribute Node or
// a null node gives a null handle.
pugi::xml_attribute Node::FindAttribute(std::string_view name) const {
  return mIsAttribute || !mNode ? pugi::xml_attribute() : mNode.attribute(Latin1ToUtf8(name).c_str());
}

// The fallback is used only when the attribute is absent; an attribute that is present but empty
// gives empty.
std::string Node::AttributeOr(std::string_view name, std::string_view fallback) const {
  auto value = Attribute(name);
  return value ? *value : std::string(fallback);
}

std::vector<std::pair<std::string, std::string>> Node::Attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (mIsAttribute)
    return out;
  for (const auto attribute : mNode.attributes())
    out.emplace_back(Utf8ToLatin1(attribute.name()), Utf8ToLatin1(attribute.value()));
  return out;
}

std::vector<std::pair<std::string, std::string>> Node::AttributesText() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (mIsAttribute)
    return out;
  for (const auto attribute : mNode.attributes())
    out.emplace_back(Utf8ToLatin1(attribute.name()), sk::text::AsUtf8(attribute.value()));
  return out;
}

// Every element below this one with that name, not counting the element itself. After a leaf the
// walk climbs to the first ancestor with a next sibling, and stopping at mNode keeps it off this
// element's own siblings.
std::vector<Node> Node::Descendants(std::string_view name) const {
  std::vector<Node> out;
  if (mIsAttribute || !mNode)
    return out;
  const std::string wanted = Latin1ToUtf8(name);
  // Iterative pre-order walk: document order, and no recursion depth for deep files.
  pugi::xml_node current = mNode.first_child();
  while (current && current != mNode) {
    if (current.type() == pugi::node_element && wanted == current.name())
      out.push_back(Node(mDoc, current));
    if (current.first_child()) {
      current = current.first_child();
      continue;
    }
    while (current && current != mNode && !current.next_sibling())
      current = current.parent();
    if (current && current != mNode)
      current = current.next_sibling();
  }
  return out;
}

std::vector<Node> Node::Children(std::string_view name) const {
  std::vector<Node> out;
  if (mIsAttribute || !mNode)
    return out;
  const std::string wanted = Latin1ToUtf8(name);
  for (const auto child : mNode.children()) {
    // An empty name matches every child element; text, comments and other node kinds are left out.
    if (child.type() == pugi::node_element && (wanted.empty() || wanted == child.name()))
      out.push_back(Node(mDoc, child));
  }
  return out;
}

// Compiles the expression on each call and accepts only one that gives a node set. Hits are sorted
// into document order, attribute hits become attribute Nodes, and compile or evaluation errors
// come back as text instead of being thrown.
Node::Selection Node::Select(std::string_view xpath) const {
  Selection selection;
  if (mIsAttribute || !mNode) {
    selection.error = "no element to select from";
    return selection;
  }
  try {
    const pugi::xpath_query query(Latin1ToUtf8(xpath).c_str());
    if (query.return_type() != pugi::xpath_type_node_set) {
      selection.error = "expression does not select nodes";
      return selection;
    }
    auto found = query.evaluate_node_set(mNode);
    found.sort();
    for (const auto &hit : found) {
      if (hit.attribute())
        selection.nodes.push_back(Node(mDoc, hit.attribute()));
      else if (hit.node())
        selection.nodes.push_back(Node(mDoc, hit.node()));
    }
  } catch (const pugi::xpath_exception &e) {
    selection.error = e.what();
  }
  return selection;
}

// The value of the first hit in document order; none on an error or when nothing matches.
std::optional<std::string> Node::SelectValue(std::string_view xpath) const {
  const auto selection = Select(xpath);
  if (!selection.Ok() || selection.nodes.empty())
    return std::nullopt;
  return selection.nodes.front().Value();
}

// ---- Document ----

Document::Document() : mDoc(std::make_shared<pugi::xml_document>()) {}

// A read failure resets the document as a parse failure does. A result of -ENOENT is reported as
// kFileNotFound and anything else as kIoError, with line and column 0.
bool Document::LoadFile(const std::string &path) {
  std::string content;
  if (const int result = sk::files::ReadRegularFile(path, content); result != 0) {
    mDoc = std::make_shared<pugi::xml_document>();
    mLoaded = false;
    mError = ParseError{result == -ENOENT ? kFileNotFound : kIoError, 0, 0,
                        "The file cannot be opened: " + sk::files::ReadErrorText(result)};
    return false;
  }
  return LoadBytes(content);
}

bool Document::LoadBytes(std::string_view bytes) {
  // A fresh document each time: nodes handed out earlier keep the one they came from.
  auto fresh = std::make_shared<pugi::xml_document>();
  mDoc = fresh;
  mLoaded = false;
  mError = ParseError{};

  // The parser works in UTF-8; Latin-1 files are converted first so that error offsets, and with
  // them line and column, count the characters of the file.
  std::string text;
  // A declared encoding other than UTF-8 is taken as Latin-1 and converted. The converted text
  // still declares its old name, but the parser is told UTF-8 explicitly, so the declaration is
  // not acted on.
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text.assign(bytes.substr(3));
  } else if (IsWideEncoding(bytes)) {
    text.assign(bytes);
    encoding = pugi::encoding_auto;
  } else {
    const std::string_view declared = DeclaredEncoding(bytes);
    if (declared.empty() || text::EqualsIgnoringCase(declared, "utf-8") ||
        text::EqualsIgnoringCase(declared, "utf8"))
      text.assign(bytes);
    else
      text = Latin1ToUtf8(bytes); // iso-8859-1 and the other single-byte sets the files may name
  }

  // load_buffer copies the text, so the local string need not outlive the document.
  const pugi::xml_parse_result result = fresh->load_buffer(text.data(), text.size(), kParseOptions, encoding);
  // The partly built document is swapped for an empty one; the offset is located in the text the
  // parser was given.
  if (!result) {
    mError.code = static_cast<int>(result.status);
    mError.reason = result.description();
    LocateOffset(text, result.offset, mError);
    mDoc = std::make_shared<pugi::xml_document>();
    return false;
  }
  // parse_doctype keeps the declaration as a node; any one at the top level refuses the whole
  // document, and its offset gives the message a position.
  for (const auto child : fresh->children()) {
    if (child.type() == pugi::node_doctype) {
      mError.code = kDoctypeRefused;
      mError.reason = "Document type declarations are not allowed";
      LocateOffset(text, child.offset_debug(), mError);
      mDoc = std::make_shared<pugi::xml_document>();
      return false;
    }
  }
  mLoaded = true;
  return true;
}

// A null Node until a load succeeds; otherwise the document's element.
Node Document::Root() const {
  if (!mLoaded)
    return Node();
  return Node(mDoc, mDoc->document_element());
}

} // namespace sk::xml
