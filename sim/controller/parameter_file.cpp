#include "sim/controller/parameter_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <pugixml.hpp>
#include <regex>
#include <string_view>

namespace sim {
namespace {

constexpr size_t kValueMax = 11;         // the value text a parameter list entry holds
constexpr size_t kMaxParameters = 10000; // the entries the program's list holds
constexpr uint32_t kLargestNumber = 0xFFFF;

// The number of an ncode: hexadecimal digits up to the first character that is neither letter nor
// digit (none: 0). Another letter, or a number beyond 16 bits, makes it no number.
std::optional<uint16_t> NumberOf(std::string_view ncode) {
  uint32_t number = 0;
  for (const char c : ncode) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u)) {
      break;
    }
    const int digit = std::isdigit(u) ? c - '0' : std::tolower(u) - 'a' + 10;
    if (digit > 15) {
      return std::nullopt;
    }
    number = number * 16 + static_cast<uint32_t>(digit);
    if (number > kLargestNumber) {
      return std::nullopt;
    }
  }
  return static_cast<uint16_t>(number);
}

// pugixml hands out UTF-8; the program's texts are single bytes (Latin-1, '?' for what has none).
std::string ToLatin1(const char *utf8) {
  std::string out;
  for (const wchar_t c : pugi::as_wide(utf8)) {
    out.push_back(c >= 0 && c <= 0xFF ? static_cast<char>(c) : '?');
  }
  return out;
}

// The files are declared ISO-8859-1; any single-byte set that a declaration names is read as Latin-1,
// a file with a byte-order mark or without a declaration as Unicode.
pugi::xml_encoding EncodingOf(const std::string &bytes) {
  static const std::regex kDeclared(R"(^<\?xml[^?>]*encoding\s*=\s*["']([^"']*)["'])", std::regex::icase);
  std::smatch declared;
  const std::string head = bytes.substr(0, bytes.find("?>"));
  if (!std::regex_search(head, declared, kDeclared)) {
    return pugi::encoding_auto;
  }
  static const std::regex kUtf8("utf-?8", std::regex::icase);
  return std::regex_match(declared[1].str(), kUtf8) ? pugi::encoding_utf8 : pugi::encoding_latin1;
}

// Every element named parameter below the root, at any depth, in document order.
class ParameterElements final : public pugi::xml_tree_walker {
public:
  std::vector<pugi::xml_node> found;
  bool for_each(pugi::xml_node &node) override {
    if (node.type() == pugi::node_element && std::string_view(node.name()) == "parameter") {
      found.push_back(node);
    }
    return true;
  }
};

std::string Hex4(uint16_t number) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", number);
  return text;
}

} // namespace

std::variant<std::vector<SimParameter>, std::string> ReadParameterFile(const std::string &path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return error ? error.message() : std::string("not a regular file");
  }
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) {
    return std::string(std::strerror(errno));
  }
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(
      bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype, EncodingOf(bytes));
  if (!parsed) {
    return std::string(parsed.description()) + " at byte " + std::to_string(parsed.offset);
  }
  if (document.find_child([](pugi::xml_node node) { return node.type() == pugi::node_doctype; })) {
    return std::string("a document type declaration is not allowed");
  }
  ParameterElements elements;
  document.document_element().traverse(elements);

  std::vector<SimParameter> table;
  for (const pugi::xml_node &element : elements.found) {
    const std::string ncode = ToLatin1(element.attribute("ncode").value());
    const auto number = NumberOf(ncode);
    if (!number) {
      return "ncode \"" + ncode + "\" is no parameter number";
    }
    std::string value = ToLatin1(element.attribute("pdef").value());
    if (value.size() > kValueMax) {
      return "the value of parameter " + Hex4(*number) + " is longer than " + std::to_string(kValueMax) +
             " characters";
    }
    // As the program's list takes them: no equal numbers side by side.
    if (table.empty() || table.back().number != *number) {
      table.push_back(SimParameter{*number, std::move(value)});
    }
  }
  if (table.size() > kMaxParameters) {
    return "more than " + std::to_string(kMaxParameters) + " parameters";
  }
  return table;
}

} // namespace sim
