// Panels, group boxes, radio groups, bevels, splitters and up-down arrows.
#include "ui/Panels.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <QToolButton>
#include <cmath>

#include "ui/Menus.h"
#include "ui/PeerWidgets.h"
#include "ui/Published.h"

namespace qdb {

namespace {

const TEnumInfo& BevelCutNames() {
  static const TEnumInfo info{{"bvNone", "bvLowered", "bvRaised", "bvSpace"}};
  return info;
}
const TEnumInfo& BevelShapeNames() {
  static const TEnumInfo info{{"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"}};
  return info;
}
const TEnumInfo& BevelStyleNames() {
  static const TEnumInfo info{{"bsLowered", "bsRaised"}};
  return info;
}
const TEnumInfo& ResizeStyleNames() {
  static const TEnumInfo info{{"rsNone", "rsLine", "rsUpdate", "rsPattern"}};
  return info;
}
const TEnumInfo& UDAlignNames() {
  static const TEnumInfo info{{"udLeft", "udRight"}};
  return info;
}

// Height of one text line in the font, without extra leading. It sizes the group box caption band
// and the radio button rows.
int LineHeight(const TFont& font) {
  const QFontMetrics m(font.ToQFont());
  return m.ascent() + m.descent();
}

}  // namespace

// ---- TCustomPanel ----

const TClassInfo& TCustomPanel::StaticClass() {
  static const TClassInfo info = TClassBuilder<TCustomPanel>("TCustomPanel", &TCustomControl::StaticClass()).Build();
  return info;
}

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  InitColor(clBtnFace, false);
  SetBounds(0, 0, 185, 41);
}

void TCustomPanel::SetAlignment(TAlignment value) {
  alignment_ = value;
  Invalidate();
}

void TCustomPanel::SetBevelInner(TBevelCut value) {
  bevelInner_ = value;
  BordersChanged();
}

void TCustomPanel::SetBevelOuter(TBevelCut value) {
  bevelOuter_ = value;
  BordersChanged();
}

void TCustomPanel::SetBevelWidth(int value) {
  // Bevel width is kept at 1 or more and border width at 0 or more, so the client inset never
  // shrinks below the border.
  bevelWidth_ = std::max(1, value);
  BordersChanged();
}

void TCustomPanel::SetBorderWidth(int value) {
  borderWidth_ = std::max(0, value);
  BordersChanged();
}

void TCustomPanel::BordersChanged() {
  // Borders change the client rect (see AdjustClientRect), so aligned children are realigned
  // before the repaint.
  Realign();
  Invalidate();
}

void TCustomPanel::ColorChanged() {
  TCustomControl::ColorChanged();
  Invalidate();
}

void TCustomPanel::AdjustClientRect(TRect& Rect) const {
  // Inset on each side is the border width plus the bevel width for each bevel that is not bvNone.
  // Example: border 2, both bevels set, bevel width 1 gives 4, so (0,0,185,41) becomes
  // (4,4,181,37).
  int inset = borderWidth_;
  if (bevelOuter_ != bvNone) inset += bevelWidth_;
  if (bevelInner_ != bvNone) inset += bevelWidth_;
  Rect = qdb::Rect(Rect.Left + inset, Rect.Top + inset, Rect.Right - inset, Rect.Bottom - inset);
}

void TCustomPanel::Paint() {
  TCanvas& canvas = Canvas();
  TRect rect = ClientRect();
  // A lowered cut is shadow at top-left and highlight at bottom-right, a raised cut is the
  // reverse, and any other cut (bvSpace) uses the panel colour on both sides.
  auto edges = [this](TBevelCut cut, TColor& topLeft, TColor& bottomRight) {
    topLeft = cut == bvLowered ? clBtnShadow : cut == bvRaised ? clBtnHighlight : Color();
    bottomRight = cut == bvLowered ? clBtnHighlight : cut == bvRaised ? clBtnShadow : Color();
  };
  TColor tl = clNone;
  TColor br = clNone;
  // Drawing goes outer bevel, then border in the panel colour, then inner bevel, then the fill,
  // all through the same rect.
  if (bevelOuter_ != bvNone) {
    edges(bevelOuter_, tl, br);
    Frame3D(canvas, rect, tl, br, bevelWidth_);
  }
  if (borderWidth_ > 0) Frame3D(canvas, rect, Color(), Color(), borderWidth_);
  if (bevelInner_ != bvNone) {
    edges(bevelInner_, tl, br);
    Frame3D(canvas, rect, tl, br, bevelWidth_);
  }
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(rect);
  const std::string caption = Caption();
  if (caption.empty()) return;
  canvas.Brush().SetStyle(bsClear);
  canvas.Font().Assign(&Font());
  const int w = canvas.TextWidth(caption);
  const int h = canvas.TextHeight(caption);
  // The caption is always centred vertically and centred horizontally unless justified. Example:
  // rect width 177 and text width 41 put x at rect.Left + 68.
  const int y = rect.Top + (rect.Height() - h) / 2;
  int x = rect.Left + (rect.Width() - w) / 2;
  if (alignment_ == taLeftJustify) x = rect.Left;
  if (alignment_ == taRightJustify) x = rect.Right - w;
  canvas.TextRect(rect, x, y, caption);
}

// ---- TPanel ----

const TClassInfo& TPanel::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TPanel> b("TPanel", &TCustomPanel::StaticClass());
    b.Creatable();
    pub::Align(b);
    b.Enum("Alignment", pub::AlignmentNames(), &TPanel::Alignment, &TPanel::SetAlignment, taCenter);
    b.Enum("BevelInner", BevelCutNames(), &TPanel::BevelInner, &TPanel::SetBevelInner, bvNone);
    b.Enum("BevelOuter", BevelCutNames(), &TPanel::BevelOuter, &TPanel::SetBevelOuter, bvRaised);
    b.Int("BevelWidth", &TPanel::BevelWidth, &TPanel::SetBevelWidth, 1);
    b.Int("BorderWidth", &TPanel::BorderWidth, &TPanel::SetBorderWidth, 0);
    pub::Caption(b);
    pub::Color(b, clBtnFace);
    pub::Enabled(b);
    pub::Font(b);
    pub::Hint(b);
    pub::ParentColor(b, false);
    pub::ParentFont(b);
    pub::ParentShowHint(b);
    pub::PopupMenu(b);
    pub::ShowHint(b);
    pub::TabOrder(b);
    pub::TabStop(b, false);
    pub::Visible(b);
    b.Event("OnClick", &TControl::OnClick);
    b.Event("OnDblClick", &TControl::OnDblClick);
    b.Event("OnEnter", &TWinControl::OnEnter);
    b.Event("OnExit", &TWinControl::OnExit);
    pub::MouseEvents(b);
    b.Event("OnResize", &TControl::OnResize);
    return b.Build();
  }();
  return info;
}

TPanel::TPanel(TComponent* AOwner) : TCustomPanel(AOwner) {}

// ---- group boxes ----

const TClassInfo& TCustomGroupBox::StaticClass() {
  static const TClassInfo info = TClassBuilder<TCustomGroupBox>("TCustomGroupBox", &TWinControl::StaticClass()).Build();
  return info;
}

// The peer is a QGroupBox, and its title holds the caption; GetText and SetText read and write
// that title.
TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TWinControl(AOwner, new QGroupBox) {
  InitColor(clBtnFace, true);
  SetBounds(0, 0, 185, 105);
}

QGroupBox* TCustomGroupBox::Box() const { return static_cast<QGroupBox*>(Peer()); }

std::string TCustomGroupBox::GetText() const { return Box()->title().toStdString(); }

void TCustomGroupBox::SetText(const std::string& value) {
  Box()->setTitle(QString::fromStdString(value));
  TextChanged();
}

void TCustomGroupBox::AdjustClientRect(TRect& Rect) const {
  // Below the caption line, two pixels inside the frame.
  Rect = qdb::Rect(Rect.Left + 2, Rect.Top + LineHeight(Font()) + 2, Rect.Right - 2, Rect.Bottom - 2);
}

const TClassInfo& TGroupBox::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TGroupBox> b("TGroupBox", &TCustomGroupBox::StaticClass());
    b.Creatable();
    pub::Align(b);
    pub::Caption(b);
    pub::Color(b, clBtnFace);
    pub::Enabled(b);
    pub::Font(b);
    pub::Hint(b);
    pub::ParentColor(b, true);
    pub::ParentFont(b);
    pub::ParentShowHint(b);
    pub::PopupMenu(b);
    pub::ShowHint(b);
    pub::TabOrder(b);
    pub::TabStop(b, false);
    pub::Visible(b);
    b.Event("OnClick", &TControl::OnClick);
    b.Event("OnDblClick", &TControl::OnDblClick);
    b.Event("OnEnter", &TWinControl::OnEnter);
    b.Event("OnExit", &TWinControl::OnExit);
    pub::MouseEvents(b);
    return b.Build();
  }();
  return info;
}

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomGroupBox(AOwner) {}

// ---- TRadioGroup ----

const TClassInfo& TRadioGroup::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TRadioGroup> b("TRadioGroup", &TCustomGroupBox::StaticClass());
    b.Creatable();
    pub::Align(b);
    pub::Caption(b);
    pub::Color(b, clBtnFace);
    b.Int("Columns", &TRadioGroup::Columns, &TRadioGroup::SetColumns, 1);
    pub::Enabled(b);
    pub::Font(b);
    pub::Hint(b);
    b.Int("ItemIndex", &TRadioGroup::ItemIndex, &TRadioGroup::SetItemIndex, -1);
    b.Strings("Items", [](TRadioGroup& c) -> TStringList& { return c.Items(); });
    pub::ParentColor(b, true);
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
    return b.Build();
  }();
  return info;
}

// The QButtonGroup is a child of the box widget, so Qt deletes it with the box. Every change to
// Items rebuilds the buttons.
TRadioGroup::TRadioGroup(TComponent* AOwner) : TCustomGroupBox(AOwner), group_(new QButtonGroup(Box())) {
  SetTabStop(true);
  items_.OnChange = TNotifyEvent([this](TObject*) { RebuildButtons(); });
}

// Detaching the handler keeps a change to items_ during destruction from rebuilding buttons on a
// partly destroyed object.
TRadioGroup::~TRadioGroup() { items_.OnChange = nullptr; }

// All old buttons are deleted and new ones are made; each button's id in the group and its
// captured index equal its item index.
void TRadioGroup::RebuildButtons() {
  for (QRadioButton* b : buttons_) delete b;
  buttons_.clear();
  for (int i = 0; i < items_.Count(); ++i) {
    auto* button = new QRadioButton(QString::fromStdString(items_.Strings(i)), Box());
    button->setFont(Font().ToQFont());
    group_->addButton(button, i);
    WatchWidget(button);
    QObject::connect(button, &QRadioButton::clicked, Bridge(), [this, i] { ButtonClicked(i); });
    button->show();
    buttons_.push_back(button);
  }
  // While loading, an index past the current items is kept because Loaded checks it later;
  // otherwise it falls back to none.
  if (itemIndex_ >= items_.Count() && !IsLoading()) itemIndex_ = -1;
  if (itemIndex_ >= 0 && itemIndex_ < static_cast<int>(buttons_.size())) buttons_[static_cast<std::size_t>(itemIndex_)]->setChecked(true);
  ArrangeButtons();
}

// Buttons fill column by column. With rows = ceil(count / columns), 5 items in 2 columns give 3
// rows: items 0–2 in column 0 and 3–4 in column 1. Example: 185x105 with line height 16 gives
// button width 87, room 84, button height 28 and top 17.
void TRadioGroup::ArrangeButtons() {
  const int count = static_cast<int>(buttons_.size());
  if (count == 0) return;
  const int th = LineHeight(Font());
  const int rows = (count + columns_ - 1) / columns_;
  const int buttonWidth = std::max(0, (Width() - 10) / columns_);
  const int room = std::max(0, Height() - th - 5);
  const int buttonHeight = room / rows;
  const int top = th + 1 + (room % rows) / 2;
  for (int i = 0; i < count; ++i) {
    const int column = i / rows;
    const int row = i % rows;
    buttons_[static_cast<std::size_t>(i)]->setGeometry(8 + column * buttonWidth, top + row * buttonHeight, buttonWidth,
                                                       buttonHeight);
  }
}

void TRadioGroup::ButtonClicked(int index) {
  // A click on the button that is already chosen raises nothing.
  if (index == itemIndex_) return;
  itemIndex_ = index;
  Guard([&] { Click(); });
}

void TRadioGroup::SetItemIndex(int value) {
  // During loading the raw value is stored, and Loaded validates it once the items exist.
  if (IsLoading()) {
    itemIndex_ = value;
    return;
  }
  const int count = static_cast<int>(buttons_.size());
  // Out-of-range values are clamped, not rejected. With 3 buttons, 7 becomes 2 and -5 becomes -1.
  value = std::clamp(value, -1, count - 1);
  if (value == itemIndex_) return;
  itemIndex_ = value;
  // An exclusive group keeps one button checked: lift that while clearing.
  group_->setExclusive(false);
  for (QRadioButton* b : buttons_) b->setChecked(false);
  if (value >= 0) buttons_[static_cast<std::size_t>(value)]->setChecked(true);
  group_->setExclusive(true);
  // OnClick is raised for changes made from code too, but only when the index actually changed.
  Click();
}

void TRadioGroup::SetColumns(int value) {
  // At least one column keeps the division in ArrangeButtons from dividing by zero.
  columns_ = std::clamp(value, 1, 16);
  ArrangeButtons();
}

void TRadioGroup::Loaded() {
  TCustomGroupBox::Loaded();
  // The index stored while loading is applied only if it names an existing button; otherwise it
  // becomes -1. No Click is raised here.
  const int wanted = itemIndex_;
  itemIndex_ = -1;
  const int count = static_cast<int>(buttons_.size());
  if (wanted >= 0 && wanted < count) {
    itemIndex_ = wanted;
    buttons_[static_cast<std::size_t>(wanted)]->setChecked(true);
  }
  ArrangeButtons();
}

// Focus goes to the checked button, else to the first button, else to the box itself.
QWidget* TRadioGroup::FocusWidget() const {
  if (itemIndex_ >= 0 && itemIndex_ < static_cast<int>(buttons_.size())) return buttons_[static_cast<std::size_t>(itemIndex_)];
  if (!buttons_.empty()) return buttons_.front();
  return Peer();
}

void TRadioGroup::Resize() {
  ArrangeButtons();
  TCustomGroupBox::Resize();
}

void TRadioGroup::FontChanged() {
  TCustomGroupBox::FontChanged();
  // Buttons copied the font when they were created, so they need it again, and a new line height
  // changes the layout.
  for (QRadioButton* b : buttons_) b->setFont(Font().ToQFont());
  ArrangeButtons();
}

// ---- TBevel ----

const TClassInfo& TBevel::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TBevel> b("TBevel", &TGraphicControl::StaticClass());
    b.Creatable();
    pub::Align(b);
    pub::Hint(b);
    pub::ParentShowHint(b);
    b.Enum("Shape", BevelShapeNames(), &TBevel::Shape, &TBevel::SetShape, bsBox);
    pub::ShowHint(b);
    b.Enum("Style", BevelStyleNames(), &TBevel::Style, &TBevel::SetStyle, bsLowered);
    pub::Visible(b);
    return b.Build();
  }();
  return info;
}

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
  // The bevel ignores the mouse, so clicks reach whatever lies beneath it.
  Peer()->setAttribute(Qt::WA_TransparentForMouseEvents);
  InitColor(clBtnFace, true);
  SetBounds(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape value) {
  shape_ = value;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle value) {
  style_ = value;
  Invalidate();
}

void TBevel::Paint() {
  TCanvas& c = Canvas();
  // Style only decides which colour comes first. Lowered starts with shadow on the outer or upper
  // line; raised starts with highlight.
  const TColor first = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
  const TColor second = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
  const int w = Width();
  const int h = Height();
  auto line = [&c](TColor color, int x1, int y1, int x2, int y2) {
    c.Pen().SetColor(color);
    c.MoveTo(x1, y1);
    c.LineTo(x2, y2);
  };
  switch (shape_) {
    case bsBox: {
      TRect r = ClientRect();
      Frame3D(c, r, first, second, 1);
      break;
    }
    case bsFrame:
      // Two rectangles, the second one pixel down and to the right of the first, give a two-tone
      // frame.
      c.Brush().SetColor(first);
      c.FrameRect(Rect(0, 0, w - 1, h - 1));
      c.Brush().SetColor(second);
      c.FrameRect(Rect(1, 1, w, h));
      break;
    case bsTopLine:
      // Each line shape is two adjacent one-pixel lines; bottom and right lines sit at h-2/h-1 and
      // w-2/w-1.
      line(first, 0, 0, w, 0);
      line(second, 0, 1, w, 1);
      break;
    case bsBottomLine:
      line(first, 0, h - 2, w, h - 2);
      line(second, 0, h - 1, w, h - 1);
      break;
    case bsLeftLine:
      line(first, 0, 0, 0, h);
      line(second, 1, 0, 1, h);
      break;
    case bsRightLine:
      line(first, w - 2, 0, w - 2, h);
      line(second, w - 1, 0, w - 1, h);
      break;
    // bsSpacer draws nothing.
    default:
      break;
  }
}

// ---- TSplitter ----

const TClassInfo& TSplitter::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TSplitter> b("TSplitter", &TGraphicControl::StaticClass());
    b.Creatable();
    pub::Align(b, alLeft);
    b.Bool("Beveled", &TSplitter::Beveled, &TSplitter::SetBeveled, false);
    pub::Color(b, clBtnFace);
    b.Int("MinSize", &TSplitter::MinSize, &TSplitter::SetMinSize, 30);
    pub::ParentColor(b, true);
    b.Enum("ResizeStyle", ResizeStyleNames(), &TSplitter::ResizeStyle, &TSplitter::SetResizeStyle, rsPattern);
    pub::Visible(b);
    b.Event("OnMoved", &TSplitter::OnMoved);
    return b.Build();
  }();
  return info;
}

TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner) {
  InitColor(clBtnFace, true);
  SetBounds(0, 0, 3, 100);
  SetAlign(alLeft);
  // Called directly so the cursor matches the default alLeft alignment from the start.
  AlignChanged();
}

void TSplitter::AlignChanged() {
  const bool across = Align() == alTop || Align() == alBottom;
  Peer()->setCursor(across ? Qt::SplitVCursor : Qt::SplitHCursor);
}

void TSplitter::SetBeveled(bool value) {
  beveled_ = value;
  Invalidate();
}

void TSplitter::Paint() {
  TCanvas& c = Canvas();
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(Color());
  c.FillRect(ClientRect());
  if (!beveled_) return;
  TRect r = ClientRect();
  Frame3D(c, r, clBtnHighlight, clBtnShadow, 1);
}

// Returns the nearest visible sibling with the same alignment that lies wholly on the near side.
// Example: with the splitter at Left 100, a sibling at Left 0 and width 100 has distance 0 and
// beats one of width 50 at distance 50. Overlapping siblings have negative distance and are
// skipped. alNone and alClient find nothing.
TControl* TSplitter::FindControl() const {
  TWinControl* parent = Parent();
  if (!parent || Align() == alNone || Align() == alClient) return nullptr;
  TControl* best = nullptr;
  int bestDistance = 0;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    int distance = -1;
    switch (Align()) {
      case alLeft: distance = Left() - (c->Left() + c->Width()); break;
      case alRight: distance = c->Left() - (Left() + Width()); break;
      case alTop: distance = Top() - (c->Top() + c->Height()); break;
      default: distance = c->Top() - (Top() + Height()); break;
    }
    if (distance >= 0 && (!best || distance < bestDistance)) {
      best = c;
      bestDistance = distance;
    }
  }
  return best;
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  target_ = FindControl();
  if (!target_) return;
  const bool horizontal = Align() == alLeft || Align() == alRight;
  // The start point is kept in screen coordinates, so the drag distance stays right while the
  // resized target moves the splitter.
  start_ = ClientToScreen(TPoint{X, Y});
  startSize_ = horizontal ? target_->Width() : target_->Height();
  // The room the dragged control may take: what the filling control has
  // beyond its own minimum, or else the free space up to the far edge.
  TControl* filler = nullptr;
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    TControl* c = Parent()->Controls(i);
    // If several visible controls are alClient, the last one wins.
    if (c->Visible() && c->Align() == alClient) filler = c;
  }
  int room = 0;
  if (filler) {
    // The room can be negative here; the max below turns that into no growth.
    room = (horizontal ? filler->Width() : filler->Height()) - minSize_;
  } else {
    switch (Align()) {
      case alLeft: room = Parent()->ClientWidth() - (Left() + Width()); break;
      case alRight: room = Left(); break;
      case alTop: room = Parent()->ClientHeight() - (Top() + Height()); break;
      default: room = Top(); break;
    }
  }
  // Example: target width 100, filler width 300 and MinSize 30 give a maxSize_ of 370.
  maxSize_ = startSize_ + std::max(0, room);
}

void TSplitter::MouseMove(TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!target_ || !(Shift & ssLeft)) return;
  const TPoint p = ClientToScreen(TPoint{X, Y});
  int delta = 0;
  switch (Align()) {
    // The delta is positive when dragging away from the target. For alLeft that is rightward; for
    // alRight it is leftward.
    case alLeft: delta = p.X - start_.X; break;
    case alRight: delta = start_.X - p.X; break;
    case alTop: delta = p.Y - start_.Y; break;
    default: delta = start_.Y - p.Y; break;
  }
  // The upper bound is never below MinSize, which std::clamp requires. Example: start 100 and
  // delta -90 give 10, clamped to 30.
  const int size = std::clamp(startSize_ + delta, minSize_, std::max(minSize_, maxSize_));
  if (Align() == alLeft || Align() == alRight)
    target_->SetWidth(size);
  else
    target_->SetHeight(size);
}

void TSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  // OnMoved fires once per drag, and only if a target was found at the press.
  if (Button != mbLeft || !target_) return;
  target_ = nullptr;
  if (OnMoved) OnMoved(this);
}

// ---- TUpDown ----

// Lets the Up and Down keys typed into the associate step the position.
class TUpDown::ArrowFilter : public QObject {
 public:
  explicit ArrowFilter(TUpDown& owner) : owner_(owner) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // Returning true consumes the Up or Down key, so the associate itself never sees it.
    if (event->type() != QEvent::KeyPress || !owner_.arrowKeys_ || !owner_.Enabled()) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
    owner_.Guard([&] { owner_.Step(key == Qt::Key_Up ? btNext : btPrev); });
    return true;
  }

 private:
  TUpDown& owner_;
};

const TClassInfo& TUpDown::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TUpDown> b("TUpDown", &TWinControl::StaticClass());
    b.Creatable();
    b.Enum("AlignButton", UDAlignNames(), &TUpDown::AlignButton, &TUpDown::SetAlignButton, udRight);
    b.Ref("Associate", &TUpDown::Associate, &TUpDown::SetAssociate);
    b.Bool("ArrowKeys", &TUpDown::ArrowKeys, &TUpDown::SetArrowKeys, true);
    pub::Enabled(b);
    pub::Hint(b);
    b.Int("Min", &TUpDown::Min, &TUpDown::SetMin, 0);
    b.Int("Max", &TUpDown::Max, &TUpDown::SetMax, 100);
    b.Int("Increment", &TUpDown::Increment, &TUpDown::SetIncrement, 1);
    pub::ParentShowHint(b);
    pub::PopupMenu(b);
    b.Int("Position", &TUpDown::Position, &TUpDown::SetPosition, 0);
    pub::ShowHint(b);
    pub::TabOrder(b);
    pub::TabStop(b, false);
    b.Bool("Thousands", &TUpDown::Thousands, &TUpDown::SetThousands, true);
    pub::Visible(b);
    b.Bool("Wrap", &TUpDown::Wrap, &TUpDown::SetWrap, false);
    b.Event("OnChanging", &TUpDown::OnChanging);
    b.Event("OnClick", &TUpDown::OnClick);
    return b.Build();
  }();
  return info;
}

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner, new QWidget), arrowFilter_(std::make_unique<ArrowFilter>(*this)) {
  // The up-down never takes focus; keys reach it through the filter on the associate.
  Peer()->setFocusPolicy(Qt::NoFocus);
  up_ = new QToolButton(Peer());
  down_ = new QToolButton(Peer());
  for (QToolButton* b : {up_, down_}) {
    b->setFocusPolicy(Qt::NoFocus);
    // Auto-repeat makes a held button keep emitting clicked, so the value keeps stepping.
    b->setAutoRepeat(true);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  QObject::connect(up_, &QToolButton::clicked, Bridge(), [this] { Guard([&] { Step(btNext); }); });
  QObject::connect(down_, &QToolButton::clicked, Bridge(), [this] { Guard([&] { Step(btPrev); }); });
  SetBounds(0, 0, 15, 21);
  LayoutArrows();
}

TUpDown::~TUpDown() {
  Silence();
  // The filter object dies with this up-down, so it must be removed from an associate that
  // outlives it.
  if (associate_) associate_->Peer()->removeEventFilter(arrowFilter_.get());
}

void TUpDown::LayoutArrows() {
  // The upper arrow gets half the height and the lower one the rest: 21 splits into 10 and 11.
  const int half = Height() / 2;
  up_->setGeometry(0, 0, Width(), half);
  down_->setGeometry(0, half, Width(), Height() - half);
}

void TUpDown::Resize() {
  LayoutArrows();
  TWinControl::Resize();
}

void TUpDown::SetMin(int value) {
  min_ = value;
  // While loading, Min and Max are stored without clamping; Loaded clamps Position once both are
  // known.
  if (!IsLoading()) SetPosition(position_);
}

void TUpDown::SetMax(int value) {
  max_ = value;
  if (!IsLoading()) SetPosition(position_);
}

void TUpDown::SetPosition(int value) {
  // Clamping uses the smaller and larger of Min and Max, so Min may exceed Max.
  if (!IsLoading()) value = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  position_ = value;
  if (!IsLoading()) ShowInAssociate();
}

void TUpDown::SetThousands(bool value) {
  thousands_ = value;
  if (!IsLoading()) ShowInAssociate();
}

void TUpDown::SetAlignButton(TUDAlignButton value) {
  alignButton_ = value;
  if (!IsLoading()) PlaceBesideAssociate();
}

void TUpDown::SetAssociate(TWinControl* value) {
  if (value == associate_) return;
  // A self associate is refused. The old associate loses both the key filter and the free
  // notification before the new one gets them.
  if (value == this) throw EInvalidOperation("An up-down cannot be its own associate");
  if (associate_) {
    associate_->Peer()->removeEventFilter(arrowFilter_.get());
    associate_->RemoveFreeNotification(this);
  }
  associate_ = value;
  if (!associate_) return;
  // The free notification makes Notification clear associate_ when the associate is freed.
  associate_->FreeNotification(this);
  associate_->Peer()->installEventFilter(arrowFilter_.get());
  if (!IsLoading()) {
    PlaceBesideAssociate();
    ShowInAssociate();
  }
}

void TUpDown::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == associate_) associate_ = nullptr;
}

void TUpDown::Loaded() {
  TWinControl::Loaded();
  // Applies what was deferred during loading: clamps Position, shows it in the associate and moves
  // beside it.
  SetPosition(position_);
  PlaceBesideAssociate();
}

void TUpDown::PlaceBesideAssociate() {
  // Only an associate in the same parent is followed, since both positions are relative to that
  // parent. The up-down takes the associate's top and height.
  if (!associate_ || associate_->Parent() != Parent()) return;
  const int left = alignButton_ == udRight ? associate_->Left() + associate_->Width() : associate_->Left() - Width();
  SetBounds(left, associate_->Top(), Width(), associate_->Height());
}

std::string TUpDown::PositionText() const {
  // The absolute value is taken as long long so the most negative int does not overflow. Example:
  // -1234567 gives "1234567", commas go in at 4 then 1, and the result is "-1,234,567".
  std::string digits = std::to_string(std::abs(static_cast<long long>(position_)));
  if (thousands_)
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), 1, ',');
  return (position_ < 0 ? "-" : "") + digits;
}

void TUpDown::ShowInAssociate() {
  if (associate_) associate_->SetText(PositionText());
}

void TUpDown::Step(TUDBtnType button) {
  // Each step starts from the number the associate shows, which the user
  // may have typed over.
  int current = position_;
  if (associate_) {
    std::string text = associate_->Text();
    // Commas and surrounding spaces are removed; text that still does not parse leaves position_
    // as the starting point.
    std::erase(text, ',');
    bool ok = false;
    const int typed = QString::fromStdString(text).trimmed().toInt(&ok);
    if (ok) current = typed;
  }
  const int low = std::min(min_, max_);
  const int high = std::max(min_, max_);
  // The sum is kept in long long so it cannot overflow int. Example: min 0, max 10, increment 3,
  // current 9 and Next give 12, which becomes 10, or 0 with Wrap.
  long long next = static_cast<long long>(current) + (button == btNext ? increment_ : -increment_);
  if (next > high) next = wrap_ ? low : high;
  if (next < low) next = wrap_ ? high : low;
  bool allow = true;
  // A handler can veto by clearing allow; then neither the position nor the associate's text
  // changes.
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return;
  position_ = static_cast<int>(next);
  ShowInAssociate();
  // OnClick receives the button that caused the step, after the new position is already shown.
  if (OnClick) OnClick(this, button);
}

}  // namespace qdb
