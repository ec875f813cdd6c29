// Push buttons, bitmap buttons and speed buttons.
#include "ui/Buttons.h"

#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include "ui/Forms.h"
#include "ui/Menus.h"
#include "ui/PeerWidgets.h"
#include "ui/Published.h"

namespace qdb {

namespace {
const TEnumInfo& LayoutNames() {
  // The names are in TButtonLayout order, so each index is the enum value; TBitBtn and
  // TSpeedButton share them for their Layout property.
  static const TEnumInfo info{{"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"}};
  return info;
}
}  // namespace

QIcon GlyphIcon(const TBitmap& glyph, int numGlyphs, QSize& size) {
  // The size is cleared first, so a caller checking size.isValid() leaves its icon size alone when
  // no icon results.
  size = QSize();
  if (glyph.Empty()) return QIcon();
  const int n = std::max(1, numGlyphs);
  // For example, a glyph 64 pixels wide with NumGlyphs 4 gives four 16-pixel images; one 3 pixels
  // wide gives width 0, and so no icon.
  const int w = glyph.Width() / n;
  if (w <= 0) return QIcon();
  size = QSize(w, glyph.Height());
  QImage image = glyph.Image().convertToFormat(QImage::Format_ARGB32);
  const QRgb transparent = image.pixel(0, image.height() - 1);
  // The bottom-left colour is keyed out only when the image has no alpha channel or that pixel is
  // opaque, so a bitmap with real transparency keeps it.
  if (!image.hasAlphaChannel() || qAlpha(transparent) == 255) {
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        if (line[x] == transparent) line[x] = qRgba(0, 0, 0, 0);
    }
  }
  auto piece = [&](int i) { return QPixmap::fromImage(image.copy(i * w, 0, w, image.height())); };
  QIcon icon;
  icon.addPixmap(piece(0), QIcon::Normal, QIcon::Off);
  if (n >= 2) icon.addPixmap(piece(1), QIcon::Disabled, QIcon::Off);
  if (n >= 3) icon.addPixmap(piece(2), QIcon::Active, QIcon::Off);
  // The fourth image serves the checked (On) state, which a down speed button shows.
  if (n >= 4) icon.addPixmap(piece(3), QIcon::Normal, QIcon::On);
  return icon;
}

// ---- TButton ----

const TClassInfo& TButton::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TButton> b("TButton", &TWinControl::StaticClass());
    b.Creatable();
    b.Bool("Cancel", &TButton::Cancel, &TButton::SetCancel, false);
    pub::Caption(b);
    b.Bool("Default", &TButton::Default, &TButton::SetDefault, false);
    pub::Enabled(b);
    pub::Font(b);
    pub::Hint(b);
    b.Int("ModalResult", &TButton::ModalResult, &TButton::SetModalResult, mrNone);
    pub::ParentFont(b);
    pub::ParentShowHint(b);
    pub::PopupMenu(b);
    pub::ShowHint(b);
    pub::TabOrder(b);
    pub::TabStop(b, true);
    pub::Visible(b);
    b.Event("OnClick", &TControl::OnClick);
    b.Event("OnEnter", &TWinControl::OnEnter);
    b.Event("OnExit", &TWinControl::OnExit);
    b.Event("OnKeyDown", &TWinControl::OnKeyDown);
    b.Event("OnKeyPress", &TWinControl::OnKeyPress);
    b.Event("OnKeyUp", &TWinControl::OnKeyUp);
    pub::MouseEvents(b);
    return b.Build();
  }();
  return info;
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, new QPushButton) {
  SetTabStop(true);
  // Qt's clicked signal runs Click inside Guard, through the Bridge object.
  QObject::connect(Button(), &QPushButton::clicked, Bridge(), [this] { Guard([&] { Click(); }); });
  SetBounds(0, 0, 75, 25);
}

QPushButton* TButton::Button() const { return static_cast<QPushButton*>(Peer()); }

void TButton::SetDefault(bool value) {
  default_ = value;
  Button()->setDefault(value);
}

void TButton::Click() {
  // The form's modal result is set before OnClick runs (in the base Click), so the handler already
  // sees it; without a parent form only OnClick runs.
  if (TCustomForm* form = ParentForm()) form->SetModalResult(modalResult_);
  TWinControl::Click();
}

std::string TButton::GetText() const { return Button()->text().toStdString(); }

void TButton::SetText(const std::string& value) {
  Button()->setText(QString::fromStdString(value));
  TextChanged();
}

// ---- TBitBtn ----

const TClassInfo& TBitBtn::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TBitBtn> b("TBitBtn", &TButton::StaticClass());
    b.Creatable();
    b.Nested("Glyph", [](TBitBtn& c) -> TBitmap& { return c.Glyph(); });
    b.Enum("Layout", LayoutNames(), &TBitBtn::Layout, &TBitBtn::SetLayout, blGlyphLeft);
    b.Int("Margin", &TBitBtn::Margin, &TBitBtn::SetMargin, -1);
    b.Int("NumGlyphs", &TBitBtn::NumGlyphs, &TBitBtn::SetNumGlyphs, 1);
    b.Int("Spacing", &TBitBtn::Spacing, &TBitBtn::SetSpacing, 4);
    return b.Build();
  }();
  return info;
}

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner) {
  // Any change to the glyph bitmap, including Assign through SetGlyph, rebuilds the icon at once.
  glyph_.OnChange = TNotifyEvent([this](TObject*) { UpdateGlyph(); });
}

void TBitBtn::SetNumGlyphs(int value) {
  // Values outside 1..4 are pulled in, so 0 becomes 1 and 7 becomes 4; the icon is rebuilt because
  // the width of each image depends on this count.
  numGlyphs_ = std::clamp(value, 1, 4);
  UpdateGlyph();
}

void TBitBtn::SetLayout(TButtonLayout value) {
  layout_ = value;
  // A push button shows its icon before or after the text only.
  Button()->setLayoutDirection(value == blGlyphRight ? Qt::RightToLeft : Qt::LeftToRight);
}

void TBitBtn::UpdateGlyph() {
  QSize size;
  Button()->setIcon(GlyphIcon(glyph_, numGlyphs_, size));
  if (size.isValid()) Button()->setIconSize(size);
}

// ---- TSpeedButton ----

const TClassInfo& TSpeedButton::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TSpeedButton> b("TSpeedButton", &TGraphicControl::StaticClass());
    b.Creatable();
    b.Bool("AllowAllUp", &TSpeedButton::AllowAllUp, &TSpeedButton::SetAllowAllUp, false);
    pub::Caption(b);
    b.Bool("Down", &TSpeedButton::Down, &TSpeedButton::SetDown, false);
    pub::Enabled(b);
    b.Bool("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat, false);
    pub::Font(b);
    b.Nested("Glyph", [](TSpeedButton& c) -> TBitmap& { return c.Glyph(); });
    b.Int("GroupIndex", &TSpeedButton::GroupIndex, &TSpeedButton::SetGroupIndex, 0);
    pub::Hint(b);
    b.Enum("Layout", LayoutNames(), &TSpeedButton::Layout, &TSpeedButton::SetLayout, blGlyphLeft);
    b.Int("Margin", &TSpeedButton::Margin, &TSpeedButton::SetMargin, -1);
    b.Int("NumGlyphs", &TSpeedButton::NumGlyphs, &TSpeedButton::SetNumGlyphs, 1);
    pub::ParentFont(b);
    pub::ParentShowHint(b);
    pub::ShowHint(b);
    b.Int("Spacing", &TSpeedButton::Spacing, &TSpeedButton::SetSpacing, 4);
    pub::Visible(b);
    b.Event("OnClick", &TControl::OnClick);
    b.Event("OnDblClick", &TControl::OnDblClick);
    pub::MouseEvents(b);
    return b.Build();
  }();
  return info;
}

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner, new QToolButton) {
  Tool()->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  glyph_.OnChange = TNotifyEvent([this](TObject*) { UpdateGlyph(); });
  QObject::connect(Tool(), &QToolButton::clicked, Bridge(), [this] { Guard([&] { Click(); }); });
  SetBounds(0, 0, 23, 22);
}

QToolButton* TSpeedButton::Tool() const { return static_cast<QToolButton*>(Peer()); }

void TSpeedButton::SetNumGlyphs(int value) {
  numGlyphs_ = std::clamp(value, 1, 4);
  UpdateGlyph();
}

void TSpeedButton::UpdateGlyph() {
  QSize size;
  Tool()->setIcon(GlyphIcon(glyph_, numGlyphs_, size));
  if (size.isValid()) Tool()->setIconSize(size);
  // The tool button style depends on whether an icon exists, so the layout is worked out again
  // after each glyph change.
  SetLayout(layout_);
}

void TSpeedButton::SetLayout(TButtonLayout value) {
  layout_ = value;
  const bool text = !Tool()->text().isEmpty();
  const bool icon = !Tool()->icon().isNull();
  // With no text the style is icon-only, even when there is no icon; with text and no icon it is
  // text-only; with both, blGlyphTop and blGlyphBottom put the text under the icon.
  if (!text)
    Tool()->setToolButtonStyle(Qt::ToolButtonIconOnly);
  else if (!icon)
    Tool()->setToolButtonStyle(Qt::ToolButtonTextOnly);
  else
    Tool()->setToolButtonStyle(value == blGlyphTop || value == blGlyphBottom ? Qt::ToolButtonTextUnderIcon
                                                                             : Qt::ToolButtonTextBesideIcon);
  // A right-to-left direction puts the icon to the right of the text for blGlyphRight; this is set
  // whatever the style.
  Tool()->setLayoutDirection(value == blGlyphRight ? Qt::RightToLeft : Qt::LeftToRight);
}

void TSpeedButton::SetFlat(bool value) {
  flat_ = value;
  Tool()->setAutoRaise(value);
}

void TSpeedButton::SetGroupIndex(int value) {
  groupIndex_ = value;
  // Only a grouped button is checkable in Qt, and its checked look is brought in line with down_.
  Tool()->setCheckable(value > 0);
  Tool()->setChecked(down_);
}

void TSpeedButton::SetDown(bool value) {
  // A button outside any group can never be down.
  if (groupIndex_ == 0) value = false;
  if (value == down_) return;
  down_ = value;
  Tool()->setChecked(value);
  // Siblings are released by setting their fields directly rather than through SetDown, so nothing
  // recurses; for example, with A and B in group 1 and B down, SetDown(true) on A releases B.
  if (value && Parent()) {
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
      auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
      if (other && other != this && other->groupIndex_ == groupIndex_ && other->down_) {
        other->down_ = false;
        other->Tool()->setChecked(false);
      }
    }
  }
}

void TSpeedButton::Click() {
  if (groupIndex_ > 0) {
    // A grouped button stays down; only AllowAllUp lets a click release it.
    if (!down_)
      SetDown(true);
    else if (allowAllUp_)
      SetDown(false);
    // Qt has already toggled a checkable button on the click, so the check state is set back from
    // down_; a down button without AllowAllUp therefore stays checked.
    Tool()->setChecked(down_);
  }
  // The new Down state is in place before OnClick runs.
  TGraphicControl::Click();
}

std::string TSpeedButton::GetText() const { return Tool()->text().toStdString(); }

void TSpeedButton::SetText(const std::string& value) {
  Tool()->setText(QString::fromStdString(value));
  // The layout is worked out again because the tool button style depends on whether the text is
  // empty.
  SetLayout(layout_);
  TextChanged();
}

}  // namespace qdb
