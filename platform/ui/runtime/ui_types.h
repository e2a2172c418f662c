#pragma once
// Vocabulary of the window layer: event numbers, attributes, values and callback forms, as the
// program's panels and callbacks use them. Nothing here depends on Qt.
#include <cstdint>
#include <string>
#include <variant>

namespace ui {

// Event numbers that callbacks receive.
enum Event : int {
  EVENT_COMMIT = 1,
  EVENT_VAL_CHANGED = 2,
  EVENT_LEFT_CLICK = 3,
  EVENT_LEFT_DOUBLE_CLICK = 4, // tables and canvases: mouse y, x on the panel
  EVENT_RIGHT_CLICK = 5,
  EVENT_KEYPRESS = 7, // event data 1: the key code below; a callback's 1 swallows the key
  EVENT_GOT_FOCUS = 8,
  EVENT_LOST_FOCUS = 9,
  EVENT_CLOSE = 11,
  EVENT_TIMER_TICK = 15,
  // Command buttons: the pointer left the button while pressing it, so no commit follows this press.
  EVENT_LEFT_CLICK_UP = 30,
  EVENT_TAB_CHANGED = 6000,
};

// Control attributes. The layer stores every attribute; those below also change the widget.
enum Attribute : int {
  ATTR_DIMMED = 1,
  ATTR_VISIBLE,
  ATTR_LABEL_TEXT,
  ATTR_TEXT_COLOR,
  ATTR_TEXT_BGCOLOR,
  ATTR_CTRL_MODE, // CTRL_MODE_HOT, CTRL_MODE_INDICATOR
  ATTR_MIN_VALUE,
  ATTR_MAX_VALUE,
  ATTR_PEN_COLOR,
  ATTR_PEN_WIDTH,
  ATTR_INTERVAL,   // timer control, seconds (double)
  ATTR_ENABLED,    // timer control
  ATTR_ON_COLOR,   // LED
  ATTR_OFF_COLOR,  // LED
  ATTR_TITLE,      // panel
  ATTR_PRECISION,  // numeric: digits after the point
  ATTR_MAX_LENGTH, // string: longest text
  ATTR_FRAME_COLOR,
  ATTR_TAB_ACTIVE,    // tab control: handle of the active tab's panel
  ATTR_PASSWORD_MODE, // string: 1 shows stand-ins for the characters typed
  ATTR_TEXT_FONT,     // font family of texts, strings, text boxes and messages
  ATTR_USER = 1000    // first number free for the program's own attributes
};

enum CtrlMode : int { CTRL_MODE_HOT = 0, CTRL_MODE_INDICATOR = 1 };

// Colours are 0xRRGGBB.
enum Colour : int {
  VAL_BLACK = 0x000000,
  VAL_WHITE = 0xFFFFFF,
  VAL_RED = 0xFF0000,
  VAL_GREEN = 0x00FF00,
  VAL_DK_GREEN = 0x008000,
  VAL_BLUE = 0x0000FF,
  VAL_YELLOW = 0xFFFF00,
  VAL_LT_GRAY = 0xCCCCCC,
  VAL_GRAY = 0x808080,
  VAL_DK_GRAY = 0x404040,
  VAL_ORANGE = 0xFF8000,
  VAL_TRANSPARENT = 0x1000000,
};

// Key codes of the key-press event: a character is its Latin-1 code, the keys below their own
// codes, and the control key adds the menu-key modifier (Ctrl+V is 0x40056).
enum KeyCode : int {
  VAL_ESC_VKEY = 0x300,
  VAL_ENTER_VKEY = 0x500,
  VAL_F2_VKEY = 0x1000,
  VAL_MENUKEY_MODIFIER = 0x40000,
};

// A control's value or an attribute: a number or a text (Latin-1 bytes).
using Value = std::variant<int64_t, double, std::string>;

int64_t ValueAsInt(const Value &value);
double ValueAsDouble(const Value &value);
std::string ValueAsText(const Value &value);

// Callback forms: control callbacks get panel, control, event, callback data and two event words;
// panel callbacks the same without the control. Both return 0.
using CtrlCallback = int (*)(int panel, int control, int event, void *callbackData, int eventData1,
                             int eventData2);
using PanelCallback = int (*)(int panel, int event, void *callbackData, int eventData1, int eventData2);

// Results of the layer's functions: 0 or a positive handle for success, negative for failure.
enum Result : int {
  UI_OK = 0,
  UI_ERR_NO_PANEL = -1,
  UI_ERR_NO_CONTROL = -2,
  UI_ERR_FILE = -3,
  UI_ERR_NOT_IN_FILE = -4,
  UI_ERR_RANGE = -5,
  UI_ERR_KIND = -6,
  UI_ERR_NO_CALLBACK = -7,
  UI_ERR_NOT_RUNNING = -8,
};

} // namespace ui
