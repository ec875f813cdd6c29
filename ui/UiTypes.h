// Types shared by every control: virtual key codes, shift states, mouse
// buttons, alignment, modal results, rectangles and the event signatures.
#pragma once

#include <cstdint>
#include <string>

#include "core/Events.h"

namespace qdb {

class TObject;

// A virtual key code as KeyDown and KeyUp see it (the keyboard's key, not
// the character it types).
using TKey = std::uint16_t;

// One typed character as KeyPress sees it: a Unicode code point. A handler
// that sets it to 0 swallows the character; one that sets another code point
// types that one instead.
using TKeyChar = char32_t;

// The UTF-8 text of one character (empty for 0).
std::string KeyCharToUtf8(TKeyChar ch);

constexpr TKey VK_BACK = 8;
constexpr TKey VK_TAB = 9;
constexpr TKey VK_CLEAR = 12;
constexpr TKey VK_RETURN = 13;
constexpr TKey VK_SHIFT = 16;
constexpr TKey VK_CONTROL = 17;
constexpr TKey VK_MENU = 18;  // Alt
constexpr TKey VK_PAUSE = 19;
constexpr TKey VK_CAPITAL = 20;
constexpr TKey VK_ESCAPE = 27;
constexpr TKey VK_SPACE = 32;
constexpr TKey VK_PRIOR = 33;  // Page Up
constexpr TKey VK_NEXT = 34;   // Page Down
constexpr TKey VK_END = 35;
constexpr TKey VK_HOME = 36;
constexpr TKey VK_LEFT = 37;
constexpr TKey VK_UP = 38;
constexpr TKey VK_RIGHT = 39;
constexpr TKey VK_DOWN = 40;
constexpr TKey VK_SELECT = 41;
constexpr TKey VK_PRINT = 42;
constexpr TKey VK_EXECUTE = 43;
constexpr TKey VK_SNAPSHOT = 44;
constexpr TKey VK_INSERT = 45;
constexpr TKey VK_DELETE = 46;
constexpr TKey VK_HELP = 47;
// '0'..'9' are 48..57 and 'A'..'Z' are 65..90, the character codes.
constexpr TKey VK_LWIN = 91;
constexpr TKey VK_APPS = 93;
constexpr TKey VK_NUMPAD0 = 96;  // .. VK_NUMPAD9 = 105
constexpr TKey VK_MULTIPLY = 106;
constexpr TKey VK_ADD = 107;
constexpr TKey VK_SEPARATOR = 108;
constexpr TKey VK_SUBTRACT = 109;
constexpr TKey VK_DECIMAL = 110;
constexpr TKey VK_DIVIDE = 111;
constexpr TKey VK_F1 = 112;  // .. VK_F24 = 135
constexpr TKey VK_F2 = 113;
constexpr TKey VK_F3 = 114;
constexpr TKey VK_F4 = 115;
constexpr TKey VK_F5 = 116;
constexpr TKey VK_F6 = 117;
constexpr TKey VK_F7 = 118;
constexpr TKey VK_F8 = 119;
constexpr TKey VK_F9 = 120;
constexpr TKey VK_F10 = 121;
constexpr TKey VK_F11 = 122;
constexpr TKey VK_F12 = 123;
constexpr TKey VK_NUMLOCK = 144;
constexpr TKey VK_SCROLL = 145;
// Punctuation keys of a US keyboard.
constexpr TKey VK_OEM_1 = 186;       // ; :
constexpr TKey VK_OEM_PLUS = 187;    // = +
constexpr TKey VK_OEM_COMMA = 188;   // , <
constexpr TKey VK_OEM_MINUS = 189;   // - _
constexpr TKey VK_OEM_PERIOD = 190;  // . >
constexpr TKey VK_OEM_2 = 191;       // / ?
constexpr TKey VK_OEM_3 = 192;       // ` ~
constexpr TKey VK_OEM_4 = 219;       // [ {
constexpr TKey VK_OEM_5 = 220;       // \ |
constexpr TKey VK_OEM_6 = 221;       // ] }
constexpr TKey VK_OEM_7 = 222;       // ' "

// Shift state: a bit mask of these flags.
enum TShiftFlag : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
  ssDouble = 1u << 6,
};
using TShiftState = unsigned;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Where a control stands in its parent's client area.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Horizontal text alignment.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// Modal results: what a modal form or a message box answers.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;

struct TPoint {
  int X = 0;
  int Y = 0;
};

// A rectangle whose Right and Bottom lie just outside it.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

inline TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }

using TKeyEvent = TEvent<void(TObject* Sender, TKey& Key, TShiftState Shift)>;
using TKeyPressEvent = TEvent<void(TObject* Sender, TKeyChar& Key)>;
using TMouseEvent = TEvent<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = TEvent<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

}  // namespace qdb
