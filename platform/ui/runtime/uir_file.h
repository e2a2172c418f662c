#pragma once
// MainGUI.uir, the window's resource: panels by number, each with its controls (number, kind, label,
// geometry, initial attributes, callback name). It is an XML file of our own:
//
//   <uir>
//     <panel number="1" title="..." width="900" height="640" callback="HandleMainPanel">
//       <control number="3" kind="ring" label="Port" x="10" y="10" width="120" height="24"
//                callback="HandleComPort" dimmed="1" mode="indicator" min="0" max="10"
//                precision="0" maxlength="50" value="..." columns="Number;Value" rows="0">
//         <item label="COM1" value="0"/>
//       </control>
//     </panel>
//   </uir>
//
// A numeric with format="hex" shows and takes its number in hexadecimal.
// Tables may also give rowheight and colwidth (pixels); a table's maxlength limits its cell editor. Device
// displays: charcells="N" draws a table (one character per cell) or a text message as rows of N character
// cells of one pitch in a fixed-pitch font (a text message lies transparent over a table's row: a cursor
// line); segment="h", "v" or "p" draws an LED as a bar or point of a seven-segment digit, lit while visible
// and unlit while hidden. A panel may name its closectrl: closing the panel's window (close box, or Esc on a
// popup) commits that control, as if the user had pressed it. kind is one of: command toggle led numeric
// string textbox textmsg ring table progress picture canvas timer frame. value, dimmed, visible, mode
// ("hot"/"indicator"), min, max, precision, maxlength, interval (timer, seconds), enabled (timer),
// oncolor/offcolor (LED, 0xRRGGBB), password (string, 1: characters not shown) are optional.
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/runtime/control_model.h"

namespace ui {

struct ControlDescription {
  int number = 0;
  ControlKind kind = ControlKind::Frame;
  std::string label;
  std::string callback;
  int x = 0, y = 0, width = 0, height = 0;
  std::map<std::string, std::string> attributes; // the optional ones above, as written
  std::vector<ListItem> items;
  std::vector<std::string> columns;
  int rows = 0;
};

struct PanelDescription {
  int number = 0;
  std::string title;
  std::string callback;
  int width = 0, height = 0;
  int closeControl = 0; // 0: closing sends the panel callback EVENT_CLOSE
  std::vector<ControlDescription> controls;
};

struct UirFile {
  std::vector<PanelDescription> panels;
  const PanelDescription *Panel(int number) const;
};

struct UirError {
  std::string message;
};

std::variant<UirFile, UirError> ParseUirText(const std::string &text);
std::variant<UirFile, UirError> LoadUirFile(const std::string &path);

// Where a resource named without a folder is looked for, in this order: beside the executable, in
// ../share/servicekit from the executable's folder (an installed program), then in the current directory.
// A name with a folder is its own only place.
std::vector<std::string> ResourcePlaces(const std::string &name);
// The first of those places that exists; empty when none does.
std::string FindResourceFile(const std::string &name);
// "cannot find NAME (looked in: A, B, C)", for a resource that FindResourceFile did not find.
std::string ResourceNotFoundText(const std::string &name);

} // namespace ui
