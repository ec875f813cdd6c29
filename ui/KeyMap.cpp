// Qt keys to virtual key codes, shift states and characters.
#include "ui/KeyMap.h"

namespace qdb {

// Character 0 gives an empty string; any other value is taken as one code point and returned as
// its UTF-8 bytes via QString.
std::string KeyCharToUtf8(TKeyChar ch) {
  if (ch == 0) return std::string();
  return QString::fromUcs4(&ch, 1).toStdString();
}

namespace {

// Maps a key on the numeric pad to its pad virtual key. Digits offset from VK_NUMPAD0 (Qt::Key_7
// gives VK_NUMPAD0 + 7), and both decimal separators give VK_DECIMAL. Any other key answers 0, so
// the caller falls back to the main table.
TKey KeypadKey(int key) {
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<TKey>(VK_NUMPAD0 + (key - Qt::Key_0));
  switch (key) {
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    case Qt::Key_Period:
    case Qt::Key_Comma: return VK_DECIMAL;
    case Qt::Key_Slash: return VK_DIVIDE;
    default: return 0;
  }
}

}  // namespace

TKey VirtualKeyOf(int key, Qt::KeyboardModifiers modifiers) {
  // The keypad is tried first so that '+' on the pad answers VK_ADD rather than VK_OEM_PLUS. A pad
  // key with no pad code, such as Enter or an arrow, falls through to the ordinary mapping below.
  if (modifiers & Qt::KeypadModifier) {
    if (TKey k = KeypadKey(key)) return k;
  }
  // Qt's codes for A..Z and 0..9 equal their ASCII capital letter and digit codes, so they pass
  // through unchanged.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<TKey>(key);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<TKey>(key);
  // Function keys run consecutively in both schemes, so Qt::Key_F5 gives VK_F1 + 4.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<TKey>(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Select: return VK_SELECT;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Execute: return VK_EXECUTE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Meta: return VK_LWIN;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    // Shifted digits of a US keyboard type on the digit keys.
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    // Each OEM key answers for both characters it types on a US keyboard, shifted or not, so ';'
    // and ':' both give VK_OEM_1.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Period:
    case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Slash:
    case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return VK_OEM_7;
    // Keys with no virtual key answer 0, for example letters outside ASCII.
    default: return 0;
  }
}

// Keyboard modifiers and held mouse buttons merge into one set, so a Ctrl-drag with the left
// button gives ssCtrl | ssLeft. Modifiers other than Shift, Alt and Control add nothing.
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// Any button other than right and middle counts as the left button, including extra buttons and
// NoButton.
TMouseButton MouseButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
  }
}

// toUcs4 yields one element per code point, so a surrogate pair becomes a single char32_t.
std::u32string CodePointsOf(const QString& text) {
  const QList<uint> ucs4 = text.toUcs4();
  std::u32string out;
  out.reserve(static_cast<std::size_t>(ucs4.size()));
  for (uint c : ucs4) out.push_back(static_cast<char32_t>(c));
  return out;
}

QString TextOf(const std::u32string& codePoints) {
  return QString::fromUcs4(codePoints.data(), static_cast<qsizetype>(codePoints.size()));
}

// Walks the UTF-16 units and skips the low half of each well-formed surrogate pair, so the pair
// counts once. A lone surrogate counts as one code point. Example: "a" followed by an emoji is 3
// units and counts 2.
int CodePointCount(const QString& text) {
  int n = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    ++n;
  }
  return n;
}

// Steps over codePointIndex code points, taking two units for a pair. An index past the end stops
// at text.size(). Example: for "a", an emoji and "b", code point 2 gives UTF-16 index 3.
int Utf16IndexOf(const QString& text, int codePointIndex) {
  qsizetype i = 0;
  for (int n = 0; n < codePointIndex && i < text.size(); ++n) {
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    ++i;
  }
  return static_cast<int>(i);
}

// Counts the code points before utf16Index. An index between the halves of a pair leaves a lone
// high surrogate, which counts as one. In the example above, index 2 gives 2.
int CodePointIndexOf(const QString& text, int utf16Index) {
  return CodePointCount(text.left(utf16Index));
}

}  // namespace qdb
