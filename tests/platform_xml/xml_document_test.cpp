/*
 * Tests the sk::xml Document and Node wrapper. The suites cover loading from bytes and files,
 * conversion of text in any declared encoding to Latin-1, strict Latin-1 reading that reports what
 * it cannot hold, attribute escaping, and parse error positions. They also cover the refusal of
 * document type declarations, XPath selection and node accessors. Every case loads a fresh
 * Document and checks either values reached from Root or the ParseError left in Error().
 * Table-driven tests stream each row's name into its assertions, so a failure names the row.
 */
#include "platform/xml/xml_document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/fifo_feeder.h"
#include "tests/common/test_support.h"

namespace {

using sk::xml::Document;
using sk::xml::Node;
using sk::xml::ParseError;

// Collects Value() of each node in order, so a selection can be compared with a vector of strings.
std::vector<std::string> Values(const std::vector<Node> &nodes) {
  std::vector<std::string> out;
  for (const auto &node : nodes)
    out.push_back(node.Value());
  return out;
}

TEST(XmlEncoding, TextsComeOutAsLatin1WhateverTheFileEncoding) {
  struct Case {
    const char *name;
    std::string bytes;
    std::string expected;
  };
  // Each expected value is Latin-1: a UTF-8 pair such as C3 BC comes out as the single byte FC,
  // and a character above U+00FF, whether written as raw bytes or as a numeric reference, becomes
  // '?'.
  const Case cases[] = {
      {"latin1 declared", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<r a=\"M\xFCller\"/>\r\n",
       "M\xFCller"},
      {"latin1 declared upper case", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xE4\xF6\"/>",
       "\xE4\xF6"},
      {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"M\xC3\xBCller\"/>", "M\xFCller"},
      {"no declaration is utf-8", "<r a=\"\xC3\xA4\"/>", "\xE4"},
      {"utf-8 with byte-order mark", "\xEF\xBB\xBF<r a=\"\xC3\xA4\"/>", "\xE4"},
      {"beyond latin-1 becomes ?", "<r a=\"x\xE2\x82\xACy\"/>", "x?y"},
      {"two-byte beyond latin-1 becomes ?", "<r a=\"\xC5\x81\xC4\x80\xDF\xBF\"/>", "???"},
      {"references beyond latin-1 become ?, never a NUL", "<r a=\"a&#x100;b&#321;c&#x7FF;d\"/>", "a?b?c?d"},
      {"stray bytes without declaration pass through", "<r a=\"\xE4\"/>", "\xE4"},
      {"predefined escapes and references", "<r a=\"&amp;&lt;&gt;&quot;&apos;&#65;&#xE4;\"/>", "&<>\"'A\xE4"},
  };
  // AttributeOr returns the converted Latin-1 value of a, which every case defines on the root.
  for (const auto &c : cases) {
    Document doc;
    ASSERT_TRUE(doc.LoadBytes(c.bytes)) << c.name << ": " << doc.Error().reason;
    EXPECT_EQ(doc.Root().AttributeOr("a"), c.expected) << c.name;
  }
}

TEST(XmlEncoding, ConversionEdges) {
  // Every single byte must survive a Latin-1 to UTF-8 to Latin-1 round trip, covering ASCII and
  // the two-byte forms of 0x80 to 0xFF alike.
  for (int c = 0; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(sk::xml::Utf8ToLatin1(sk::xml::Latin1ToUtf8(one)), one) << c;
  }
  // A four-byte sequence collapses to one '?', not one per byte, and the ASCII after it is kept.
  EXPECT_EQ(sk::xml::Utf8ToLatin1("\xF0\x9F\x98\x80!"), "?!");
  // U+0100 to U+07FF are two bytes long too, but have no Latin-1 byte: never their low eight bits.
  for (uint32_t cp = 0x100; cp <= 0x7FF; ++cp) {
    // Builds the two-byte form by hand: U+0141 gives 0xC5 0x81, and its low eight bits would be
    // 0x41, an 'A', if the conversion truncated.
    const std::string utf8{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    // ASSERT stops at the first bad code point instead of reporting up to 1792 failures.
    ASSERT_EQ(sk::xml::Utf8ToLatin1(utf8), "?") << std::hex << cp;
  }
  // A lead byte with no continuation byte passes through unchanged.
  EXPECT_EQ(sk::xml::Utf8ToLatin1("\xC3"), "\xC3"); // cut sequence
}

// A text for the controller or a Latin-1 file: every Latin-1 character kept, any other one an error
// that names it and the text, never a '?' or its low eight bits.
TEST(XmlEncoding, EncodingForLatin1ReportsWhatItCannotHold) {
  // A character of 0 marks a row that must encode. Otherwise offset is the byte position of the
  // bad character in the UTF-8 input: 8 in the Müller row, because ü takes two bytes.
  const struct {
    const char *name;
    std::string utf8;
    std::string latin1;     // when it is encoded
    char32_t character = 0; // else the first character it cannot hold
    std::size_t offset = 0; // and where
    std::string message;    // and what the error says
  } cases[] = {
      {"ascii", "plain", "plain", 0, 0, ""},
      {"every latin-1 character", "M\xC3\xBCller \xC2\xA0\xC3\xBF", "M\xFCller \xA0\xFF", 0, 0, ""},
      {"stray bytes pass through as they are", "\xFC\xC3", "\xFC\xC3", 0, 0, ""},
      {"the first two-byte character beyond", "M\xC3\xBCller \xC5\x81\xC4\x80", "", 0x141, 8,
       "The character U+0141 of \"M\xC3\xBCller \xC5\x81\xC4\x80\" has no ISO-8859-1 form."},
      {"euro sign", "5 \xE2\x82\xAC", "", 0x20AC, 2,
       "The character U+20AC of \"5 \xE2\x82\xAC\" has no ISO-8859-1 form."},
      {"emoji", "\xF0\x9F\x98\x80!", "", 0x1F600, 0,
       "The character U+1F600 of \"\xF0\x9F\x98\x80!\" has no ISO-8859-1 form."},
  };
  for (const auto &c : cases) {
    const sk::xml::Latin1Text encoded = sk::xml::EncodeLatin1(c.utf8);
    if (c.character == 0) {
      // A successful encoding carries no error and exactly the expected Latin-1 bytes.
      EXPECT_FALSE(encoded.error) << c.name;
      EXPECT_EQ(encoded.latin1, c.latin1) << c.name;
      continue;
    }
    ASSERT_TRUE(encoded.error) << c.name;
    // On error the Latin-1 output is empty rather than a partial prefix, and the error keeps the
    // whole original UTF-8 text.
    EXPECT_TRUE(encoded.latin1.empty()) << c.name;
    EXPECT_EQ(encoded.error->character, c.character) << c.name;
    EXPECT_EQ(encoded.error->offset, c.offset) << c.name;
    EXPECT_EQ(encoded.error->text, c.utf8) << c.name;
    EXPECT_EQ(encoded.error->Message(), c.message) << c.name;
  }
}

// A text read for the controller or a Latin-1 file: what the file holds, whatever its encoding, and a
// character Latin-1 cannot hold an error that a Latin-1 message can show, never a '?'.
TEST(XmlEncoding, StrictReadingKeepsLatin1AndNamesWhatItCannotHold) {
  // Latin1Message must be showable in Latin-1, so in the quoted text each character beyond Latin-1
  // appears as <U+XXXX>, while Latin-1 characters such as ü stay single bytes.
  const struct {
    const char *name;
    std::string bytes;
    std::string latin1;     // when it is taken
    char32_t character = 0; // else the first character it cannot hold
    std::string message;    // and the Latin-1 message
  } cases[] = {
      {"latin-1 file", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r a=\"caf\xE9 \xFF\"/>",
       "caf\xE9 \xFF", 0, ""},
      {"utf-8 file with a latin-1 character",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><r a=\"caf\xC3\xA9\"/>", "caf\xE9", 0, ""},
      {"reference to a latin-1 character", "<r a=\"caf&#233;\"/>", "caf\xE9", 0, ""},
      {"stray byte without declaration", "<r a=\"\xE4\"/>", "\xE4", 0, ""},
      {"missing attribute", "<r b=\"x\"/>", "", 0, ""},
      {"utf-8 euro sign", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r a=\"5 \xE2\x82\xAC\"/>", "", 0x20AC,
       "The character U+20AC of \"5 <U+20AC>\" has no ISO-8859-1 form."},
      {"euro reference in a latin-1 file",
       "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r a=\"M\xFC &#x20AC;&#x141;\"/>", "", 0x20AC,
       "The character U+20AC of \"M\xFC <U+20AC><U+0141>\" has no ISO-8859-1 form."},
      {"emoji", "<r a=\"\xF0\x9F\x98\x80\"/>", "", 0x1F600,
       "The character U+1F600 of \"<U+1F600>\" has no ISO-8859-1 form."},
  };
  for (const auto &c : cases) {
    Document doc;
    ASSERT_TRUE(doc.LoadBytes(c.bytes)) << c.name << ": " << doc.Error().reason;
    // AttributeLatin1 is the strict reader: it returns an error where AttributeOr would substitute
    // '?', and a missing attribute gives empty text without an error.
    const sk::xml::Latin1Text text = doc.Root().AttributeLatin1("a");
    if (c.character == 0) {
      EXPECT_FALSE(text.error) << c.name;
      EXPECT_EQ(text.latin1, c.latin1) << c.name;
      continue;
    }
    ASSERT_TRUE(text.error) << c.name;
    EXPECT_EQ(text.error->character, c.character) << c.name;
    EXPECT_EQ(text.error->Latin1Message(), c.message) << c.name;
  }
  Document doc;
  ASSERT_TRUE(doc.LoadBytes("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r>x\xE9</r>"));
  // ValueText returns UTF-8 instead, so the file's Latin-1 byte E9 comes out as C3 A9.
  EXPECT_EQ(doc.Root().ValueText(), "x\xC3\xA9");
}

TEST(XmlEscape, EscapesTheFourCharactersAndNothingElse) {
  // Only &, <, > and the double quote are escaped; the apostrophe and Latin-1 bytes pass through,
  // which suffices inside a double-quoted attribute.
  EXPECT_EQ(sk::xml::EscapeAttribute("a&b<c>d\"e'f\xE4"), "a&amp;b&lt;c&gt;d&quot;e'f\xE4");
  EXPECT_EQ(sk::xml::EscapeAttribute(""), "");
  // What is written reads back unchanged.
  Document doc;
  const std::string text = "R&D <x> \"q\" \xFC";
  // The Latin-1 declaration lets the raw FC byte of the escaped text read back as itself.
  ASSERT_TRUE(doc.LoadBytes("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r a=\"" +
                            sk::xml::EscapeAttribute(text) + "\"/>"));
  EXPECT_EQ(doc.Root().AttributeOr("a"), text);
}

TEST(XmlParseError, ReportsCodeLineColumnAndReason) {
  struct Case {
    const char *name;
    std::string bytes;
    int code;
    int line;
    int column;
  };
  // Positions are one-based and point at the offending name or value: in "<b x=1/>" the 1 is
  // column 6, and in the Latin-1 row the b of </b> is character 14, where counting each ä as two
  // UTF-8 bytes would give 17.
  const Case cases[] = {
      {"mismatched end tag", "<a>\r\n  <b>\r\n  </c>\r\n</a>\r\n", sk::xml::kEndElementMismatch, 3, 5},
      {"unquoted attribute", "<a>\n<b x=1/>\n</a>", sk::xml::kBadAttribute, 2, 6},
      {"empty file", "", sk::xml::kNoDocumentElement, 1, 1},
      {"unclosed root", "<a>\n<b/>\n", sk::xml::kEndElementMismatch, 2, 5},
      // The column counts characters, not the bytes of their UTF-8 form.
      {"latin-1 characters before the fault",
       "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<a t=\"\xE4\xE4\xE4\"></b>",
       sk::xml::kEndElementMismatch, 2, 14},
  };
  for (const auto &c : cases) {
    Document doc;
    EXPECT_FALSE(doc.LoadBytes(c.bytes)) << c.name;
    const ParseError &e = doc.Error();
    EXPECT_EQ(e.code, c.code) << c.name;
    EXPECT_EQ(e.line, c.line) << c.name;
    EXPECT_EQ(e.column, c.column) << c.name;
    EXPECT_FALSE(e.reason.empty()) << c.name;
    // A failed load leaves no valid root behind.
    EXPECT_FALSE(doc.Root().IsValid()) << c.name;
  }
}

TEST(XmlParseError, MissingFileIsAFailureWithoutPosition) {
  Document doc;
  EXPECT_FALSE(doc.LoadFile("no-such-file.xml"));
  EXPECT_EQ(doc.Error().code, sk::xml::kFileNotFound);
  // A file that cannot be found has no position, so the line stays 0.
  EXPECT_EQ(doc.Error().line, 0);
  EXPECT_FALSE(doc.Error().reason.empty());
}

TEST(XmlParseError, AFileThatIsNoRegularFileIsRefusedWithoutBlocking) {
  // FifoFeeder makes a named pipe with content behind it; LoadFile must refuse it as kIoError,
  // because reading a pipe could wait on its writer.
  sk::test::FifoFeeder fifo("fifo.xml", "<r a=\"from the fifo\"/>");
  ASSERT_TRUE(fifo.Made());
  Document doc;
  EXPECT_FALSE(doc.LoadFile("fifo.xml"));
  EXPECT_EQ(doc.Error().code, sk::xml::kIoError);
  EXPECT_EQ(doc.Error().reason, "The file cannot be opened: not a regular file");
}

// Any DOCTYPE is refused outright, so the doubling entity chain, the SYSTEM entity and the
// external subset are never expanded; the error still carries a line of at least 1.
TEST(XmlSafeLoader, RefusesDocumentTypeDeclarations) {
  const std::string cases[] = {
      // entity expansion
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n<r "
      "v=\"&b;\"/>",
      // external entity
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
      // external subset
      "<!DOCTYPE r SYSTEM \"http://127.0.0.1:1/r.dtd\"><r/>",
  };
  for (const auto &bytes : cases) {
    Document doc;
    EXPECT_FALSE(doc.LoadBytes(bytes)) << bytes;
    EXPECT_EQ(doc.Error().code, sk::xml::kDoctypeRefused) << bytes;
    EXPECT_GE(doc.Error().line, 1);
  }
}

TEST(XmlSafeLoader, UndeclaredEntityIsNeverExpanded) {
  Document doc;
  // An entity reference with no declaration is kept as its literal text and does not fail the
  // load.
  ASSERT_TRUE(doc.LoadBytes("<r v=\"&x;\">&x;</r>"));
  EXPECT_EQ(doc.Root().AttributeOr("v"), "&x;");
}

TEST(XmlSafeLoader, ReloadFailureLeavesNoStaleDocumentButKeepsHandedOutNodes) {
  Document doc;
  ASSERT_TRUE(doc.LoadBytes("<r a=\"1\"><c/></r>"));
  // The node taken before the reload stays bound to the earlier document, so it remains readable
  // after the failed reload clears the Document's root.
  const Node old = doc.Root();
  EXPECT_FALSE(doc.LoadBytes("<r"));
  EXPECT_FALSE(doc.Root().IsValid());
  EXPECT_EQ(old.AttributeOr("a"), "1"); // still its own document
}

TEST(XmlSafeLoader, LoadsFromFile) {
  // CR LF line ends and a raw Latin-1 byte check that LoadFile decodes the file the same way
  // LoadBytes does.
  sk::test::WriteFileBytes("doc.xml",
                           "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<r a=\"\xDF\"/>\r\n");
  Document doc;
  ASSERT_TRUE(doc.LoadFile("doc.xml"));
  EXPECT_EQ(doc.Root().Name(), "r");
  EXPECT_EQ(doc.Root().AttributeOr("a"), "\xDF");
}

TEST(XmlSafeLoader, DeepNestingDoesNotExhaustTheStack) {
  std::string bytes;
  // 200000 levels would overflow the stack of a recursive parser or tree walk; both the load and
  // Descendants must cope.
  const int depth = 200000;
  for (int i = 0; i < depth; ++i)
    bytes += "<d>";
  bytes += "<parameter/>";
  for (int i = 0; i < depth; ++i)
    bytes += "</d>";
  Document doc;
  ASSERT_TRUE(doc.LoadBytes(bytes));
  EXPECT_EQ(doc.Root().Descendants("parameter").size(), 1u);
}

// A shared tree with two parameters directly under the root, two nested inside group, and a kvbid
// without id, so a selection of @id skips that kvbid.
const char *const kTree =
    "<?xml version=\"1.0\"?>\n"
    "<parameterlist version=\"v\">\n"
    "  <swlist><sw hw=\"H1\" min=\"M1\"/><sw hw=\"H2\" min=\"M2\"/></swlist>\n"
    "  <kvbidlist><kvbid id=\"7\"/><kvbid id=\"3\" i=\"3\"/><kvbid/></kvbidlist>\n"
    "  <parameter ncode=\"0001\"/>\n"
    "  <group><parameter ncode=\"0002\"><parameter ncode=\"0003\"/></parameter></group>\n"
    "  <parameter ncode=\"0004\"/>\n"
    "</parameterlist>\n";

TEST(XmlSelect, XPathAttributesInDocumentOrder) {
  Document doc;
  ASSERT_TRUE(doc.LoadBytes(kTree));
  const Node root = doc.Root();
  // SelectValue returns the first match in document order, or nullopt when nothing matches.
  EXPECT_EQ(root.SelectValue("./swlist/sw/@hw"), "H1");
  EXPECT_EQ(root.SelectValue("./swlist/sw/@min"), "M1");
  EXPECT_EQ(root.SelectValue("./swlist/sw/@none"), std::nullopt);
  const auto ids = root.Select("./kvbidlist/kvbid/@id");
  ASSERT_TRUE(ids.Ok());
  // The third kvbid has no id, so only two attribute nodes come back.
  EXPECT_EQ(Values(ids.nodes), (std::vector<std::string>{"7", "3"}));
  EXPECT_TRUE(ids.nodes[0].IsAttribute());
  EXPECT_EQ(ids.nodes[0].Name(), "id");
}

TEST(XmlSelect, RefusedExpressionsAreErrors) {
  Document doc;
  ASSERT_TRUE(doc.LoadBytes(kTree));
  // A syntax error, an expression yielding a number instead of nodes, an empty expression and
  // document() are all refused and return no nodes.
  for (const char *expr : {"./swlist/[", "count(//sw)", "", "document('x.xml')"}) {
    const auto selection = doc.Root().Select(expr);
    EXPECT_FALSE(selection.Ok()) << expr;
    EXPECT_TRUE(selection.nodes.empty()) << expr;
  }
  // A default Node belongs to no document, so any selection from it fails.
  EXPECT_FALSE(Node().Select("//x").Ok());
}

TEST(XmlSelect, DescendantsAtAnyDepthInDocumentOrder) {
  Document doc;
  ASSERT_TRUE(doc.LoadBytes(kTree));
  std::vector<std::string> codes;
  for (const auto &node : doc.Root().Descendants("parameter"))
    codes.push_back(node.AttributeOr("ncode"));
  EXPECT_EQ(codes, (std::vector<std::string>{"0001", "0002", "0003", "0004"}));
  // Children counts only direct children: two of the four parameters, and five in all (swlist,
  // kvbidlist, two parameters and group).
  EXPECT_EQ(doc.Root().Children("parameter").size(), 2u);
  EXPECT_EQ(doc.Root().Children().size(), 5u);
}

TEST(XmlNode, AttributesAndMissingValues) {
  Document doc;
  ASSERT_TRUE(doc.LoadBytes("<config b=\"2\" a=\"1\">text</config>"));
  const Node root = doc.Root();
  EXPECT_EQ(root.Attribute("zz"), std::nullopt);
  EXPECT_EQ(root.AttributeOr("zz", "d"), "d");
  EXPECT_EQ(root.Value(), "text");
  const auto all = root.Attributes();
  ASSERT_EQ(all.size(), 2u);
  // Attributes keep document order, b before a, instead of being sorted by name.
  EXPECT_EQ(all[0].first, "b");
  EXPECT_EQ(all[1].second, "1");
  // A default-constructed Node is invalid, and lookups on it answer empty instead of failing.
  const Node none;
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.Attribute("a"), std::nullopt);
  EXPECT_TRUE(none.Descendants("a").empty());
}

} // namespace
