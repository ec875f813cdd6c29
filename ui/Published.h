// Helpers that declare the published properties many control classes share,
// so that each class lists its properties in form-file order without
// repeating how each one is read and written.
#pragma once

#include "core/ClassBuilder.h"
#include "core/Colors.h"
#include "ui/Controls.h"
#include "ui/Menus.h"

namespace qdb::pub {

// Gives the names under which TAlign values are read and written for the Align property.
const TEnumInfo& AlignNames();
const TEnumInfo& AlignmentNames();

// def is the default handed to the builder. TLabel calls this without one, so it gets alNone.
template <class C>
void Align(TClassBuilder<C>& b, TAlign def = alNone) {
  b.Enum("Align", AlignNames(), &TControl::Align, &TControl::SetAlign, def);
}
template <class C>
void Caption(TClassBuilder<C>& b) {
  b.Str("Caption", &TControl::Caption, &TControl::SetCaption, std::string());
}
// The colour is stored only while ParentColor is false, so a colour taken from the parent is not
// written out. ColorIdents() is passed as the identifier table for the integer value.
template <class C>
void Color(TClassBuilder<C>& b, TColor def) {
  b.Int("Color", &TControl::Color, &TControl::SetColor, def, &ColorIdents())
      .StoredIf([](const C& c) { return !c.ParentColor(); });
}
template <class C>
void Enabled(TClassBuilder<C>& b) {
  b.Bool("Enabled", &TControl::Enabled, &TControl::SetEnabled, true);
}
// Font is a nested object reached through the control's accessor rather than a getter/setter pair.
// Like Color, it is stored only while ParentFont is false.
template <class C>
void Font(TClassBuilder<C>& b) {
  b.Nested("Font", [](C& c) -> TFont& { return c.Font(); }).StoredIf([](const C& c) { return !c.ParentFont(); });
}
template <class C>
void Hint(TClassBuilder<C>& b) {
  b.Str("Hint", &TControl::Hint, &TControl::SetHint, std::string());
}
// The default differs per class: TLabel and TCheckBox pass true, TEdit passes false.
template <class C>
void ParentColor(TClassBuilder<C>& b, bool def) {
  b.Bool("ParentColor", &TControl::ParentColor, &TControl::SetParentColor, def);
}
template <class C>
void ParentFont(TClassBuilder<C>& b) {
  b.Bool("ParentFont", &TControl::ParentFont, &TControl::SetParentFont, true);
}
template <class C>
void ParentShowHint(TClassBuilder<C>& b) {
  b.Bool("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint, true);
}
// A reference to another component, not a value.
template <class C>
void PopupMenu(TClassBuilder<C>& b) {
  b.Ref("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu);
}
// Stored only while ParentShowHint is false, matching the Color and Font rule.
template <class C>
void ShowHint(TClassBuilder<C>& b) {
  b.Bool("ShowHint", &TControl::ShowHint, &TControl::SetShowHint, false)
      .StoredIf([](const C& c) { return !c.ParentShowHint(); });
}
// The default of -1 is what the builder is given for TabOrder.
template <class C>
void TabOrder(TClassBuilder<C>& b) {
  b.Int("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder, -1);
}
template <class C>
void TabStop(TClassBuilder<C>& b, bool def) {
  b.Bool("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop, def);
}
template <class C>
void Visible(TClassBuilder<C>& b, bool def = true) {
  b.Bool("Visible", &TControl::Visible, &TControl::SetVisible, def);
}

// The mouse events every visible control publishes, in form-file order.
template <class C>
void MouseEvents(TClassBuilder<C>& b) {
  // The three events are registered in the order Down, Move, Up.
  b.Event("OnMouseDown", &TControl::OnMouseDown);
  b.Event("OnMouseMove", &TControl::OnMouseMove);
  b.Event("OnMouseUp", &TControl::OnMouseUp);
}

}  // namespace qdb::pub
