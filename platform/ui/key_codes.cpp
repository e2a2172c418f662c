/*
 * Maps a Qt key press to the program's key codes: Esc, Return or Enter, and F2 to their virtual
 * codes, Ctrl with a letter to Qt's key value for the letter, and other single characters from
 * 0x20 to 0xFF to their code.
 */
#include "platform/ui/key_codes.h"

#include "platform/ui/runtime/ui_types.h"

namespace ui {

int KeyCodeOf(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text) {
  int code = 0;
  switch (qtKey) {
  case Qt::Key_Escape:
    code = VAL_ESC_VKEY;
    break;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    code = VAL_ENTER_VKEY;
    break;
  case Qt::Key_F2:
    code = VAL_F2_VKEY;
    break;
  default:
    if (modifiers.testFlag(Qt::ControlModifier) && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
      // With Ctrl the text is a control character; the code names the letter.
      code = qtKey;
    } else if (text.size() == 1 && text.at(0).unicode() >= 0x20 && text.at(0).unicode() <= 0xFF) {
      code = text.at(0).unicode();
    }
    break;
  }
  // The menu-key bit is added only to a code already found, so Ctrl alone or with an unmapped key
  // stays 0.
  if (code != 0 && modifiers.testFlag(Qt::ControlModifier)) {
    code |= VAL_MENUKEY_MODIFIER;
  }
  return code;
}

} // namespace ui
