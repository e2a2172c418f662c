#pragma once
// Qt's keys as the key codes that the program's key-press callbacks compare.
#include <QKeyEvent>

namespace ui {

// 0 for a key that has no code (a modifier alone, a key the program never asks for).
int KeyCodeOf(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text);
inline int KeyCodeOf(const QKeyEvent &event) {
  return KeyCodeOf(event.key(), event.modifiers(), event.text());
}

} // namespace ui
