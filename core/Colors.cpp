// Colour names as form files write them.
#include "core/Colors.h"

namespace qdb {

// Built once on first call. Each entry pairs the name a form file uses with its colour constant,
// so a colour property can be read and written by name instead of by number.
const TIdentMap& ColorIdents() {
  static const TIdentMap map{{
      {"clBlack", clBlack},         {"clMaroon", clMaroon},         {"clGreen", clGreen},
      {"clOlive", clOlive},         {"clNavy", clNavy},             {"clPurple", clPurple},
      {"clTeal", clTeal},           {"clGray", clGray},             {"clSilver", clSilver},
      {"clRed", clRed},             {"clLime", clLime},             {"clYellow", clYellow},
      {"clBlue", clBlue},           {"clFuchsia", clFuchsia},       {"clAqua", clAqua},
      {"clWhite", clWhite},         {"clNone", clNone},             {"clDefault", clDefault},
      {"clScrollBar", clScrollBar}, {"clBackground", clBackground}, {"clActiveCaption", clActiveCaption},
      {"clWindow", clWindow},       {"clWindowFrame", clWindowFrame}, {"clWindowText", clWindowText},
      {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText}, {"clBtnFace", clBtnFace},
      {"clBtnShadow", clBtnShadow}, {"clGrayText", clGrayText},     {"clBtnText", clBtnText},
      {"clBtnHighlight", clBtnHighlight}, {"clInfoText", clInfoText}, {"clInfoBk", clInfoBk},
  }};
  // Returns a reference to the function-local static. It stays valid for the rest of the program.
  return map;
}

}  // namespace qdb
