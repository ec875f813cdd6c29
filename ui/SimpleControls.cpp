// Labels, single-line edits and check boxes.
#include "ui/SimpleControls.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

#include "ui/KeyMap.h"
#include "ui/Menus.h"
#include "ui/PeerWidgets.h"
#include "ui/Published.h"

namespace qdb {

namespace {

// The names follow the order of TTextLayout's enumerators.
const TEnumInfo& TextLayoutNames() {
  static const TEnumInfo info{{"tlTop", "tlCenter", "tlBottom"}};
  return info;
}
// The names follow the order of TCheckBoxState's enumerators.
const TEnumInfo& CheckStateNames() {
  static const TEnumInfo info{{"cbUnchecked", "cbChecked", "cbGrayed"}};
  return info;
}

// taLeftJustify and any value not listed map to Qt::AlignLeft.
Qt::Alignment HorizontalOf(TAlignment a) {
  switch (a) {
    case taRightJustify: return Qt::AlignRight;
    case taCenter: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
  }
}

// Limits typing to a number of characters (code points, not UTF-16 units).
class CodePointLimit : public QValidator {
 public:
  // Owned by the line edit it limits.
  CodePointLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
  // A limit of 0 or less accepts anything. A surrogate pair counts as one character: with limit 3,
  // typing a fourth character gives 4 > 3, so the edit is Invalid and rejected. QLineEdit
  // validates typed input, not setText(), which is why SetText is not cut.
  State validate(QString& input, int&) const override {
    return limit_ > 0 && CodePointCount(input) > limit_ ? Invalid : Acceptable;
  }

 private:
  int limit_;
};

}  // namespace

// ---- TLabel ----

const TClassInfo& TLabel::StaticClass() {
  // The static lambda builds the class info once, on first call. Properties are added in form-file
  // order.
  static const TClassInfo info = [] {
    TClassBuilder<TLabel> b("TLabel", &TGraphicControl::StaticClass());
    b.Creatable();
    pub::Align(b);
    b.Enum("Alignment", pub::AlignmentNames(), &TLabel::Alignment, &TLabel::SetAlignment, taLeftJustify);
    b.Bool("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize, true);
    pub::Caption(b);
    pub::Color(b, clBtnFace);
    pub::Enabled(b);
    pub::Font(b);
    pub::Hint(b);
    b.Enum("Layout", TextLayoutNames(), &TLabel::Layout, &TLabel::SetLayout, tlTop);
    pub::ParentColor(b, true);
    pub::ParentFont(b);
    pub::ParentShowHint(b);
    pub::PopupMenu(b);
    b.Bool("ShowAccelChar", &TLabel::ShowAccelChar, &TLabel::SetShowAccelChar, true);
    pub::ShowHint(b);
    b.Bool("Transparent", &TLabel::Transparent, &TLabel::SetTransparent, false);
    pub::Visible(b);
    b.Bool("WordWrap", &TLabel::WordWrap, &TLabel::SetWordWrap, false);
    b.Event("OnClick", &TControl::OnClick);
    b.Event("OnDblClick", &TControl::OnDblClick);
    pub::MouseEvents(b);
    return b.Build();
  }();
  return info;
}

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner, new QLabel) {
  // Plain text makes '&' and markup show literally. With no margin or indent the text starts at
  // the widget edge, so AdjustBounds' measurement matches what is drawn.
  Label()->setTextFormat(Qt::PlainText);
  Label()->setMargin(0);
  Label()->setIndent(0);
  InitColor(clBtnFace, true);
  SetBounds(0, 0, 65, 13);
  // With AutoSize on, this replaces the 65x13 bounds set above with the measured size of the empty
  // caption.
  UpdateLabel();
  SetLayout(tlTop);
}

QLabel* TLabel::Label() const { return static_cast<QLabel*>(Peer()); }

QString TLabel::ShownText() const {
  const QString raw = QString::fromStdString(caption_);
  if (!showAccelChar_) return raw;
  QString out;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    // Trace: "&File" gives "File" and "&&Save" gives "&Save". A trailing '&' has no next character
    // and is kept.
    if (raw[i] == '&' && i + 1 < raw.size()) ++i;
    out += raw[i];
  }
  return out;
}

void TLabel::SetText(const std::string& value) {
  // An unchanged caption skips the re-measure and TextChanged.
  if (value == caption_) return;
  caption_ = value;
  UpdateLabel();
  TextChanged();
}

void TLabel::UpdateLabel() {
  Label()->setText(ShownText());
  AdjustBounds();
}

void TLabel::SetAlignment(TAlignment value) {
  alignment_ = value;
  // Re-applies the layout so that the horizontal and vertical parts are set together on the
  // QLabel.
  SetLayout(layout_);
}

void TLabel::SetLayout(TTextLayout value) {
  layout_ = value;
  const Qt::Alignment v = value == tlCenter ? Qt::AlignVCenter : value == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
  Label()->setAlignment(HorizontalOf(alignment_) | v);
}

void TLabel::SetAutoSize(bool value) {
  autoSize_ = value;
  AdjustBounds();
}

void TLabel::SetWordWrap(bool value) {
  wordWrap_ = value;
  Label()->setWordWrap(value);
  AdjustBounds();
}

void TLabel::SetTransparent(bool value) {
  transparent_ = value;
  // ApplyPalette is re-run after the flag changes; the flag is what FillsBackground returns.
  ApplyPalette();
}

void TLabel::SetShowAccelChar(bool value) {
  showAccelChar_ = value;
  UpdateLabel();
}

void TLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustBounds();
}

void TLabel::Loaded() {
  TGraphicControl::Loaded();
  AdjustBounds();
}

void TLabel::AdjustBounds() {
  // Nothing happens while loading. Loaded calls this once the properties are all in.
  if (!autoSize_ || IsLoading()) return;
  const QFontMetrics fm(Font().ToQFont());
  // Ascent plus descent, without leading, is the height of one line.
  const int lineHeight = fm.ascent() + fm.descent();
  QString text = ShownText();
  // An empty caption measures as one blank, so the label keeps a line.
  if (text.isEmpty()) text = " ";
  if (wordWrap_) {
    // The width is kept and only the height follows the text. The very tall box keeps the text
    // from being clipped, and max(1, ...) avoids a zero width.
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, Width()), 1 << 20), Qt::TextWordWrap | Qt::TextExpandTabs, text);
    SetBounds(Left(), Top(), Width(), r.height());
    return;
  }
  const QStringList lines = text.split('\n');
  int w = 0;
  for (const QString& line : lines) w = std::max(w, fm.horizontalAdvance(line));
  // Height is lines times lineHeight, so "a\nb" is two lines high.
  const int h = lineHeight * static_cast<int>(lines.size());
  // A right-justified label keeps its right edge: Left 10, Width 65 and w 40 give left 35, so the
  // right edge stays at 75.
  const int left = alignment_ == taRightJustify ? Left() + Width() - w : Left();
  SetBounds(left, Top(), w, h);
}

// ---- TEdit ----

const TClassInfo& TEdit::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TEdit> b("TEdit", &TWinControl::StaticClass());
    b.Creatable();
    b.Bool("AutoSelect", &TEdit::AutoSelect, &TEdit::SetAutoSelect, true);
    pub::Color(b, clWindow);
    pub::Enabled(b);
    pub::Font(b);
    pub::Hint(b);
    b.Str("ImeName", &TEdit::ImeName, &TEdit::SetImeName, std::string());
    b.Int("MaxLength", &TEdit::MaxLength, &TEdit::SetMaxLength, 0);
    pub::ParentColor(b, false);
    pub::ParentFont(b);
    pub::ParentShowHint(b);
    pub::PopupMenu(b);
    b.Bool("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly, false);
    pub::ShowHint(b);
    pub::TabOrder(b);
    pub::TabStop(b, true);
    b.Str("Text", &TEdit::GetText, &TEdit::SetText, std::string());
    pub::Visible(b);
    b.Event("OnChange", &TEdit::OnChange);
    b.Event("OnClick", &TControl::OnClick);
    b.Event("OnDblClick", &TControl::OnDblClick);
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

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, new QLineEdit) {
  // Field values can be long: the widget's own limit is lifted, MaxLength
  // decides.
  LineEdit()->setMaxLength(1 << 24);
  InitColor(clWindow, false);
  SetTabStop(true);
  // textChanged fires for typing and for setText alike, so OnChange covers both. Bridge() as the
  // context object drops the connection together with the bridge.
  QObject::connect(LineEdit(), &QLineEdit::textChanged, Bridge(), [this] {
    // No OnChange is raised while the form is loading.
    if (!IsLoading()) Guard([&] { Change(); });
  });
  SetBounds(0, 0, 121, 21);
}

QLineEdit* TEdit::LineEdit() const { return static_cast<QLineEdit*>(Peer()); }

std::string TEdit::GetText() const { return LineEdit()->text().toStdString(); }

void TEdit::SetText(const std::string& value) {
  const QString text = QString::fromStdString(value);
  // Equal text returns early, so TextChanged is not called for it.
  if (text == LineEdit()->text()) return;
  LineEdit()->setText(text);
  TextChanged();
}

void TEdit::Change() {
  if (OnChange) OnChange(this);
}

void TEdit::SetMaxLength(int value) {
  // Negative values are clamped to 0, meaning no limit.
  maxLength_ = std::max(0, value);
  const QValidator* old = LineEdit()->validator();
  LineEdit()->setValidator(maxLength_ > 0 ? new CodePointLimit(maxLength_, LineEdit()) : nullptr);
  // The old validator is deleted only after the replacement is installed, so the line edit never
  // points at a deleted one.
  delete old;
}

int TEdit::SelStart() const {
  const QLineEdit* e = LineEdit();
  // With a selection this is its start; otherwise it is the caret. The UTF-16 index is converted
  // to code points, so after a surrogate pair and 'b', the caret at UTF-16 3 gives 2.
  const int pos = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
  return CodePointIndexOf(e->text(), pos);
}

void TEdit::SetSelStart(int value) {
  QLineEdit* e = LineEdit();
  // Deselecting first leaves only the caret at the new position. Negative values go to 0.
  e->deselect();
  e->setCursorPosition(Utf16IndexOf(e->text(), std::max(0, value)));
}

int TEdit::SelLength() const {
  const QLineEdit* e = LineEdit();
  if (!e->hasSelectedText()) return 0;
  return CodePointCount(e->selectedText());
}

void TEdit::SetSelLength(int value) {
  QLineEdit* e = LineEdit();
  const int start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
  // The length is counted in code points from the current start, then converted back to UTF-16.
  // From start 1, a length of 2 over two surrogate pairs spans 4 UTF-16 units.
  const int startCp = CodePointIndexOf(e->text(), start);
  const int end = Utf16IndexOf(e->text(), startCp + std::max(0, value));
  e->setSelection(start, end - start);
}

// Returned as UTF-8.
std::string TEdit::SelText() const { return LineEdit()->selectedText().toStdString(); }

void TEdit::SelectAll() { LineEdit()->selectAll(); }

bool TEdit::ReadOnly() const { return LineEdit()->isReadOnly(); }

void TEdit::SetReadOnly(bool value) { LineEdit()->setReadOnly(value); }

// ---- TCheckBox ----

const TClassInfo& TCheckBox::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TCheckBox> b("TCheckBox", &TWinControl::StaticClass());
    b.Creatable();
    b.Enum("Alignment", pub::AlignmentNames(), &TCheckBox::Alignment, &TCheckBox::SetAlignment, taRightJustify);
    b.Bool("AllowGrayed", &TCheckBox::AllowGrayed, &TCheckBox::SetAllowGrayed, false);
    pub::Caption(b);
    b.Bool("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked, false);
    pub::Color(b, clBtnFace);
    pub::Enabled(b);
    pub::Font(b);
    pub::Hint(b);
    pub::ParentColor(b, true);
    pub::ParentFont(b);
    pub::ParentShowHint(b);
    pub::PopupMenu(b);
    pub::ShowHint(b);
    b.Enum("State", CheckStateNames(), &TCheckBox::State, &TCheckBox::SetState, cbUnchecked)
        .StoredIf([](const TCheckBox& c) { return c.State() == cbGrayed; });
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

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner, new QCheckBox) {
  InitColor(clBtnFace, true);
  SetTabStop(true);
  QObject::connect(Box(), &QCheckBox::stateChanged, Bridge(), [this](int qtState) {
    // While SetState drives the widget, updating_ stops this handler, so SetState raises OnClick
    // itself, once.
    if (updating_) return;
    // A change made by the user is mapped back from Qt's state into state_ before OnClick.
    state_ = qtState == Qt::Checked ? cbChecked : qtState == Qt::PartiallyChecked ? cbGrayed : cbUnchecked;
    if (!IsLoading()) Guard([&] { Click(); });
  });
  SetBounds(0, 0, 97, 17);
}

QCheckBox* TCheckBox::Box() const { return static_cast<QCheckBox*>(Peer()); }

void TCheckBox::SetState(TCheckBoxState value) {
  // Without AllowGrayed, cbGrayed becomes cbUnchecked. An unchanged state returns before OnClick.
  if (value == cbGrayed && !allowGrayed_) value = cbUnchecked;
  if (value == state_) return;
  state_ = value;
  updating_ = true;
  Box()->setCheckState(value == cbChecked ? Qt::Checked : value == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
  updating_ = false;
  if (!IsLoading()) Click();
}

void TCheckBox::SetAllowGrayed(bool value) {
  allowGrayed_ = value;
  // Tristate lets the user click through the partially checked state as well.
  Box()->setTristate(value);
}

void TCheckBox::SetAlignment(TAlignment value) {
  alignment_ = value;
  // A right-to-left direction puts the caption left of the box for taLeftJustify.
  Box()->setLayoutDirection(value == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

std::string TCheckBox::GetText() const { return Box()->text().toStdString(); }

void TCheckBox::SetText(const std::string& value) {
  // No equality check is made here, so TextChanged follows every call.
  Box()->setText(QString::fromStdString(value));
  TextChanged();
}

}  // namespace qdb
