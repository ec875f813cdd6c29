// Translation of Qt keyboard and mouse state into virtual key codes, shift
// states, mouse buttons and characters.
#pragma once

#include <QKeyEvent>
#include <QString>
#include <string>

#include "ui/UiTypes.h"

namespace qdb {

// The virtual key of a Qt key (letters and digits map to their capital
// character code, punctuation to the key of a US keyboard that types it,
// keypad keys to the numeric pad's keys); 0 for keys without one (letters
// outside ASCII, say).
TKey VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);
TMouseButton MouseButtonOf(Qt::MouseButton button);

// The code points of a text, and the reverse.
std::u32string CodePointsOf(const QString& text);
QString TextOf(const std::u32string& codePoints);

// Counts the code points of UTF-16 text, and converts a code-point position
// into a UTF-16 position and back.
int CodePointCount(const QString& text);
int Utf16IndexOf(const QString& text, int codePointIndex);
int CodePointIndexOf(const QString& text, int utf16Index);

}  // namespace qdb
