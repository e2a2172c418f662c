/*
 * Turns the XML panel resource into PanelDescription and ControlDescription records, and finds
 * where that resource lies on disk. ParseUirText walks each panel, then its controls and their
 * list items, and rejects the whole file at the first malformed number, unknown kind, duplicate
 * number or bad close control. LoadUirFile reads a path and hands the text to ParseUirText.
 * ResourcePlaces lists the candidate paths in search order; FindResourceFile and
 * ResourceNotFoundText both build on that list.
 */
#include "platform/ui/runtime/uir_file.h"

#include <pugixml.hpp>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "platform/files/regular_file.h"

namespace ui {
namespace {

// Base 0 accepts hexadecimal and octal as well: "0x10" gives 16 and "010" gives 8.
bool ParseInt(const char *text, int &out) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  char *end = nullptr;
  const long value = std::strtol(text, &end, 0);
  // Trailing characters fail the parse ("12px"), and the range check rejects values that fit a
  // long but not an int.
  if (*end != '\0' || value < INT_MIN || value > INT_MAX) {
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

// Reads a required or optional integer attribute; records an error text when it is malformed.
bool IntAttribute(const pugi::xml_node &node, const char *name, int &out, bool required, std::string &error) {
  // An absent optional attribute leaves out untouched, so the default held by the description
  // survives.
  const pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) {
    if (required) {
      error = std::string("missing attribute ") + name;
      return false;
    }
    return true;
  }
  if (!ParseInt(attribute.value(), out)) {
    error = std::string("attribute ") + name + " is not a number: \"" + attribute.value() + "\"";
    return false;
  }
  return true;
}

// Names the offending element in error texts, e.g. <control number="7">.
std::string Where(const pugi::xml_node &node) {
  return std::string("<") + node.name() + " number=\"" + node.attribute("number").value() + "\">";
}

} // namespace

// Linear search. Because duplicate panel numbers are refused while parsing, the first match is the
// only one.
const PanelDescription *UirFile::Panel(int number) const {
  for (const auto &panel : panels) {
    if (panel.number == number) {
      return &panel;
    }
  }
  return nullptr;
}

std::variant<UirFile, UirError> ParseUirText(const std::string &text) {
  pugi::xml_document document;
  // Our own resource, but still parsed without entity or doctype processing.
  const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), options);
  // Reports the parser's description and the byte offset where parsing stopped.
  if (!parsed) {
    return UirError{std::string("MainGUI.uir: ") + parsed.description() + " at offset " +
                    std::to_string(parsed.offset)};
  }
  const pugi::xml_node root = document.child("uir");
  if (!root) {
    return UirError{"MainGUI.uir: no <uir> element"};
  }
  UirFile file;
  std::set<int> panelNumbers;
  for (const pugi::xml_node panelNode : root.children("panel")) {
    PanelDescription panel;
    std::string error;
    // Stops at the first bad attribute; error then names that attribute.
    if (!IntAttribute(panelNode, "number", panel.number, true, error) ||
        !IntAttribute(panelNode, "width", panel.width, false, error) ||
        !IntAttribute(panelNode, "height", panel.height, false, error) ||
        !IntAttribute(panelNode, "closectrl", panel.closeControl, false, error)) {
      return UirError{"MainGUI.uir: panel: " + error};
    }
    // A repeated panel number rejects the whole file rather than shadowing the earlier panel.
    if (!panelNumbers.insert(panel.number).second) {
      return UirError{"MainGUI.uir: panel " + std::to_string(panel.number) + " appears twice"};
    }
    panel.title = panelNode.attribute("title").value();
    panel.callback = panelNode.attribute("callback").value();
    std::set<int> controlNumbers;
    for (const pugi::xml_node controlNode : panelNode.children("control")) {
      ControlDescription control;
      const std::string context = "panel " + std::to_string(panel.number) + " " + Where(controlNode);
      if (!IntAttribute(controlNode, "number", control.number, true, error) ||
          !IntAttribute(controlNode, "x", control.x, false, error) ||
          !IntAttribute(controlNode, "y", control.y, false, error) ||
          !IntAttribute(controlNode, "width", control.width, false, error) ||
          !IntAttribute(controlNode, "height", control.height, false, error) ||
          !IntAttribute(controlNode, "rows", control.rows, false, error)) {
        return UirError{"MainGUI.uir: " + context + ": " + error};
      }
      // Kind Tab is refused here because tab controls come only from converting a canvas at run
      // time.
      const auto kind = ControlKindFromName(controlNode.attribute("kind").value());
      if (!kind || *kind == ControlKind::Tab) {
        return UirError{"MainGUI.uir: " + context + ": unknown kind \"" +
                        controlNode.attribute("kind").value() + "\""};
      }
      if (!controlNumbers.insert(control.number).second) {
        return UirError{"MainGUI.uir: " + context + ": control number appears twice"};
      }
      control.kind = *kind;
      control.label = controlNode.attribute("label").value();
      control.callback = controlNode.attribute("callback").value();
      // Every attribute that is not structural is kept as raw text under its XML name, for the
      // layer's attribute store.
      for (const pugi::xml_attribute attribute : controlNode.attributes()) {
        static const std::set<std::string> kStructural{"number", "kind",  "label",  "callback", "x",
                                                       "y",      "width", "height", "rows",     "columns"};
        if (kStructural.count(attribute.name()) == 0) {
          control.attributes[attribute.name()] = attribute.value();
        }
      }
      const std::string columns = controlNode.attribute("columns").value();
      size_t start = 0;
      // Splits on ';' and keeps empty pieces: "A;;B" gives "A", "", "B", and "A;B;" gives "A",
      // "B", "". A missing or empty attribute gives no columns.
      while (!columns.empty() && start <= columns.size()) {
        const size_t end = columns.find(';', start);
        // With npos as the length, substr takes the rest of the string.
        control.columns.push_back(columns.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
          break;
        }
        start = end + 1;
      }
      for (const pugi::xml_node itemNode : controlNode.children("item")) {
        // An item value that parses as a whole int is stored as a number ("0x10" becomes 16). Any
        // other value stays text.
        const char *value = itemNode.attribute("value").value();
        int number = 0;
        control.items.push_back(ListItem{itemNode.attribute("label").value(),
                                         ParseInt(value, number) ? Value(int64_t{number}) : Value(value)});
      }
      panel.controls.push_back(std::move(control));
    }
    // Checked only after every control has been read, so closectrl may name a control declared
    // later. 0 means no close control.
    if (panel.closeControl != 0 && controlNumbers.count(panel.closeControl) == 0) {
      return UirError{"MainGUI.uir: panel " + std::to_string(panel.number) + ": closectrl " +
                      std::to_string(panel.closeControl) + " is no control of the panel"};
    }
    file.panels.push_back(std::move(panel));
  }
  return file;
}

std::variant<UirFile, UirError> LoadUirFile(const std::string &path) {
  std::string text;
  // A read failure is turned into a UirError carrying the path and the reader's text, and no
  // parsing is attempted.
  if (const int result = sk::files::ReadRegularFile(path, text); result != 0) {
    return UirError{"cannot read " + path + ": " + sk::files::ReadErrorText(result)};
  }
  return ParseUirText(text);
}

std::vector<std::string> ResourcePlaces(const std::string &name) {
  namespace fs = std::filesystem;
  const fs::path given(name);
  // A name with a folder part is used exactly as given and is not searched for.
  if (given.has_parent_path()) {
    return {name};
  }
  std::vector<std::string> places;
  char exe[4096];
  // readlink does not add a terminator; reading at most size minus one bytes leaves room for the
  // one written next.
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length > 0) {
    exe[length] = '\0';
    const fs::path folder = fs::path(exe).parent_path();
    places.push_back((folder / given).string());
    // The second place sits beside the executable's folder, e.g. /opt/x/bin/app gives
    // /opt/x/share/servicekit/<name>.
    places.push_back((folder.parent_path() / "share" / "servicekit" / given).string());
  }
  std::error_code error;
  const fs::path current = fs::current_path(error);
  // If the working folder cannot be found, the bare name is kept and resolves relative to it
  // later.
  places.push_back(error ? name : (current / given).string());
  return places;
}

std::string FindResourceFile(const std::string &name) {
  // Returns the first existing place in ResourcePlaces order. A filesystem error on a place counts
  // as not existing.
  for (const std::string &place : ResourcePlaces(name)) {
    std::error_code error;
    if (std::filesystem::exists(place, error)) {
      return place;
    }
  }
  return std::string();
}

std::string ResourceNotFoundText(const std::string &name) {
  std::string text = "cannot find " + name + " (looked in: ";
  const auto places = ResourcePlaces(name);
  for (std::size_t i = 0; i < places.size(); ++i) {
    // Only the folders are listed, in search order and separated by commas.
    text += (i == 0 ? "" : ", ") + std::filesystem::path(places[i]).parent_path().string();
  }
  return text + ")";
}

} // namespace ui
