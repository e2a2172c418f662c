#pragma once
// XML documents for every file the program reads, through one safe loader: a document type
// declaration is refused, no entity is declared or expanded beyond the five predefined ones and
// character references, and nothing is ever fetched. Texts go in and come out as Latin-1 bytes, the
// program's own single-byte form, whatever the file's encoding.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

namespace sk::xml {

// Error codes of a failed load. 1 to 16 follow the parser's own statuses.
enum ParseErrorCode : int {
  kParseOk = 0,
  kFileNotFound = 1,
  kIoError = 2,
  kOutOfMemory = 3,
  kInternalError = 4,
  kUnrecognizedTag = 5,
  kBadProcessingInstruction = 6,
  kBadComment = 7,
  kBadCdata = 8,
  kBadDoctype = 9,
  kBadCharacterData = 10,
  kBadStartElement = 11,
  kBadAttribute = 12,
  kBadEndElement = 13,
  kEndElementMismatch = 14,
  kAppendInvalidRoot = 15,
  kNoDocumentElement = 16,
  kDoctypeRefused = 100,
};

struct ParseError {
  int code = kParseOk;
  int line = 0;   // 1-based; 0 when the file could not be read at all
  int column = 0; // 1-based, in characters within the line
  std::string reason;
};

class Document;
struct Latin1Text;

// An element or an attribute of a loaded document. It keeps its document alive.
class Node {
public:
  Node() = default;

  bool IsValid() const;
  bool IsAttribute() const { return mIsAttribute; }
  std::string Name() const;
  // An attribute's text, or an element's own character data.
  std::string Value() const;

  // Element attributes; a missing one is no value.
  std::optional<std::string> Attribute(std::string_view name) const;
  std::string AttributeOr(std::string_view name, std::string_view fallback = {}) const;
  std::vector<std::pair<std::string, std::string>> Attributes() const;
  // The same with the values as UTF-8 text (sk::text::AsUtf8): every character kept, for texts that go
  // on as the file holds them, such as a log's.
  std::optional<std::string> AttributeText(std::string_view name) const;
  std::vector<std::pair<std::string, std::string>> AttributesText() const;
  // An element's own character data or an attribute's text in the same form.
  std::string ValueText() const;
  // An attribute's text for the controller or a Latin-1 file (EncodeLatin1): a character Latin-1 cannot
  // hold is an error, never a '?'. A missing attribute is an empty text.
  [[nodiscard]] Latin1Text AttributeLatin1(std::string_view name) const;

  // The elements of that name anywhere below this one, in document order.
  std::vector<Node> Descendants(std::string_view name) const;
  // The child elements, all of them when name is empty.
  std::vector<Node> Children(std::string_view name = {}) const;

  struct Selection {
    std::vector<Node> nodes; // elements and attributes, in document order
    std::string error;       // why the expression was refused; empty when it ran
    bool Ok() const { return error.empty(); }
  };
  // XPath 1.0, relative to this node.
  Selection Select(std::string_view xpath) const;
  // The first match's value, none when nothing matches or the expression is refused.
  std::optional<std::string> SelectValue(std::string_view xpath) const;

private:
  friend class Document;
  Node(std::shared_ptr<const pugi::xml_document> doc, pugi::xml_node node);
  Node(std::shared_ptr<const pugi::xml_document> doc, pugi::xml_attribute attribute);
  pugi::xml_attribute FindAttribute(std::string_view name) const;

  std::shared_ptr<const pugi::xml_document> mDoc;
  pugi::xml_node mNode;
  pugi::xml_attribute mAttribute;
  bool mIsAttribute = false;
};

class Document {
public:
  Document();

  // false when the bytes are not a well-formed document or are refused; Error() says why.
  [[nodiscard]] bool LoadFile(const std::string &path);
  [[nodiscard]] bool LoadBytes(std::string_view bytes);

  const ParseError &Error() const { return mError; }
  // The document element; invalid while nothing is loaded.
  Node Root() const;

private:
  std::shared_ptr<pugi::xml_document> mDoc;
  ParseError mError;
  bool mLoaded = false;
};

// Escapes &, <, > and " for an attribute value; every other byte stays as it is.
std::string EscapeAttribute(std::string_view latin1);

// Encoding edges of the layer, exposed for the tests and for callers with their own texts.
std::string Latin1ToUtf8(std::string_view latin1);
// Code points above 0xFF become '?'; bytes that are not valid UTF-8 pass through unchanged. For texts
// read for the program's own use, where the files stored so far are read as they always were.
std::string Utf8ToLatin1(std::string_view utf8);

// A character of a text that has no Latin-1 byte.
struct Latin1Error {
  std::string text;       // the whole text, as given (UTF-8)
  std::size_t offset = 0; // where the character begins in it
  char32_t character = 0;
  // The character and the text, in UTF-8 as the text was given.
  std::string Message() const;
  // The same in Latin-1, for the program's own messages: each character beyond it written as <U+20AC>.
  std::string Latin1Message() const;
};
struct Latin1Text {
  std::string latin1;
  std::optional<Latin1Error> error; // the first character that could not be encoded; latin1 is empty
};
// The Latin-1 bytes of a UTF-8 text that goes to the controller or into a Latin-1 file: a character
// beyond Latin-1 is an error naming it, never a '?'. Bytes that are not UTF-8 pass through unchanged.
[[nodiscard]] Latin1Text EncodeLatin1(std::string_view utf8);

} // namespace sk::xml
