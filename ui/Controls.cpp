// TControl and TWinControl: the model of a control and its Qt peer, parent
// and child lists, colours, fonts, hints, alignment, tab order, focus, and
// the routing of the peer's mouse and keyboard events.
#include "ui/Controls.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>

#include "core/ClassBuilder.h"
#include "ui/Application.h"
#include "ui/Forms.h"
#include "ui/KeyMap.h"
#include "ui/Menus.h"
#include "ui/PeerWidgets.h"

namespace qdb {

// ---- plumbing ----

bool ControlBridge::eventFilter(QObject* watched, QEvent* event) {
  // Without a control the filter lets every event through; otherwise the control's PeerEvent
  // decides, and an answer of true stops the event before the watched widget sees it.
  if (!control_) return false;
  return control_->PeerEvent(watched, event);
}

// Stores the control as an untyped pointer in a dynamic property of the widget, so ControlOfWidget
// can find it from the peer or any widget below it.
void MarkPeer(QWidget* widget, TControl* control) {
  widget->setProperty("qdbControl", QVariant::fromValue(static_cast<void*>(control)));
}

// Walks up through the Qt parents and returns the control of the nearest tagged widget, so an
// inner widget of a peer maps to the peer's control; nullptr when no ancestor is tagged.
TControl* ControlOfWidget(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property("qdbControl");
    if (v.isValid()) return static_cast<TControl*>(v.value<void*>());
  }
  return nullptr;
}

// Calls the target's own event handler directly, skipping its event filters so the bridge does not
// see the event a second time; the event is marked accepted first, so false means the handler
// ignored it.
bool DeliverDirect(QObject* target, QEvent* event) {
  event->setAccepted(true);
  target->event(event);
  return event->isAccepted();
}

// ---- TControl ----

const TClassInfo& TControl::StaticClass() {
  // Built once on first call; Width and Height are written only while IsSizeStored answers true,
  // which lets a subclass store another size instead.
  static const TClassInfo info =
      TClassBuilder<TControl>("TControl", &TComponent::StaticClass())
          .Int("Left", &TControl::Left, &TControl::SetLeft)
          .Int("Top", &TControl::Top, &TControl::SetTop)
          .Int("Width", &TControl::Width, &TControl::SetWidth)
          .StoredIf([](const TControl& c) { return c.IsSizeStored(); })
          .Int("Height", &TControl::Height, &TControl::SetHeight)
          .StoredIf([](const TControl& c) { return c.IsSizeStored(); })
          .Build();
  return info;
}

TControl::TControl(TComponent* AOwner, QWidget* peer)
    : TComponent(AOwner), peer_(peer), bridge_(std::make_unique<ControlBridge>(this)) {
  // Tagging lets Focused map Qt's focus widget back to this control, and the filter routes every
  // peer event through PeerEvent.
  MarkPeer(peer_, this);
  peer_->installEventFilter(bridge_.get());
  // A click on a control is the control's: it does not reach its parent.
  peer_->setAttribute(Qt::WA_NoMousePropagation);
  // Edits to the font arrive in OnFontChange, which clears ParentFont unless the edit came from
  // AdoptParentFont.
  font_.OnChange = TNotifyEvent([this](TObject* sender) { OnFontChange(sender); });
  // Pushes the initial font onto the peer; ApplyPalette then sets the background and the text
  // colour taken from the font.
  ApplyFont();
  ApplyPalette();
}

TControl::~TControl() {
  // Drops the bridge so Qt events raised while the peer is torn down no longer reach this control.
  Silence();
  // Unlinks from the parent's control and tab lists while the parent still exists.
  if (parent_) parent_->RemoveControl(this);
  // Owned components may stand inside this control on screen: they go
  // before the widget that holds theirs.
  DestroyComponents();
  // The control owns its peer; Qt deletes any child widgets still under it along with it.
  delete peer_;
  peer_ = nullptr;
}

void TControl::Silence() {
  // Safe to call repeatedly: BeforeDestruction and both destructors call it, and only the first
  // call resets the bridge.
  if (!bridge_) return;
  bridge_.reset();
}

void TControl::ReportException() {
  // Must run inside a catch block, since it takes the exception in flight; with an Application the
  // exception goes to its handler.
  std::exception_ptr e = std::current_exception();
  if (Application) {
    Application->HandleException(this, e);
    return;
  }
  // Without an application the exception is rethrown only to learn its type: EAbort stays silent,
  // a std::exception prints its message to stderr, anything else a plain line.
  try {
    std::rethrow_exception(e);
  } catch (const EAbort&) {
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "Unhandled exception: %s\n", ex.what());
  } catch (...) {
    std::fprintf(stderr, "Unhandled exception\n");
  }
}

void TControl::WatchWidget(QWidget* widget) {
  // After Silence there is no bridge, and the widget is left unwatched.
  if (bridge_) widget->installEventFilter(bridge_.get());
}

bool TControl::IsSizeStored() const { return true; }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Example: SetBounds(10, 10, -5, 20) stores a width of 0; repeating the call with the same
  // values returns at once without touching the peer or the parent.
  AWidth = std::max(0, AWidth);
  AHeight = std::max(0, AHeight);
  if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_) return;
  // Decided before the fields change; a pure move skips both Realign and Resize.
  const bool resized = AWidth != width_ || AHeight != height_;
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  UpdatePeerGeometry();
  // The peer moves first; the parent may then realign its aligned children, which can call
  // SetBounds on this control again.
  if (parent_) parent_->ChildBoundsChanged(this);
  if (resized) {
    // Children are realigned to the new client area before OnResize runs, so the handler sees them
    // already placed.
    if (auto* self = dynamic_cast<TWinControl*>(this)) self->Realign();
    // Resize is not raised while the control is being read or destroyed.
    if (!IsLoading() && !IsDestroying()) Resize();
  }
}

void TControl::UpdatePeerGeometry() { peer_->setGeometry(left_, top_, width_, height_); }

void TControl::SetAlign(TAlign value) {
  if (value == align_) return;
  align_ = value;
  AlignChanged();
  // Without a parent the new alignment waits until InsertControl calls ChildBoundsChanged.
  if (parent_) parent_->Realign();
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == parent_) return;
  // Walks up from the new parent; meeting this control means AParent is this control or a
  // descendant of it, which would loop the parent chain.
  for (const TControl* p = AParent; p; p = p->parent_)
    if (p == this) throw EInvalidOperation("A control cannot contain itself");
  // Leaving the old parent hides the peer and removes it from its Qt parent before the new parent
  // takes it.
  if (parent_) parent_->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

TComponent* TControl::GetParentComponent() const { return parent_; }

void TControl::SetParentComponent(TComponent* Value) {
  // Used when reading forms: a component that is not a TWinControl is ignored rather than made a
  // parent.
  if (auto* p = dynamic_cast<TWinControl*>(Value)) SetParent(p);
}

TCustomForm* GetParentForm(const TControl* Control) { return Control ? Control->ParentForm() : nullptr; }

TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

void TControl::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  UpdatePeerVisibility();
  if (parent_) parent_->ChildBoundsChanged(this);
}

// A control without a parent is never shown whatever Visible says, so a new control stays off
// screen until it is placed.
void TControl::UpdatePeerVisibility() { peer_->setVisible(visible_ && parent_ != nullptr); }

bool TControl::Showing() const {
  const TControl* c = this;
  // Stops at the first hidden control in the chain; only the topmost control's peer is asked
  // whether Qt shows it.
  for (; c; c = c->parent_) {
    if (!c->visible_) return false;
    if (!c->parent_) break;
  }
  return c && c->peer_->isVisible();
}

void TControl::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  peer_->setEnabled(value);
  EnabledChanged();
}

void TControl::SetText(const std::string& value) {
  if (value == text_) return;
  text_ = value;
  TextChanged();
}

// ---- colour, font, hint ----

void TControl::SetColor(TColor value) {
  // Setting the current colour still counts while ParentColor is on: it clears ParentColor so the
  // colour stops following the parent.
  if (value == color_ && !parentColor_) return;
  color_ = value;
  parentColor_ = false;
  ColorChanged();
}

// Bypasses ColorChanged, so controls that follow this one's colour are not updated.
void TControl::InitColor(TColor value, bool parentColor) {
  color_ = value;
  parentColor_ = parentColor;
  ApplyPalette();
}

void TControl::SetParentColor(bool value) {
  if (value == parentColor_) return;
  parentColor_ = value;
  // Turning it on copies the parent's colour at once; turning it off keeps the current colour.
  if (value) AdoptParentColor();
}

void TControl::AdoptParentColor() {
  // Nothing to do without a parent or when the colours already match; otherwise ColorChanged
  // repaints, and in a TWinControl passes the colour on to the children that follow it.
  if (!parent_ || parent_->color_ == color_) return;
  color_ = parent_->color_;
  ColorChanged();
}

void TControl::ColorChanged() { ApplyPalette(); }

void TControl::ApplyPalette() {
  QPalette pal = peer_->palette();
  const auto role = static_cast<QPalette::ColorRole>(BackgroundRole());
  // A control that does not fill its background leaves its background role alone.
  if (FillsBackground()) pal.setColor(role, ColorToQColor(color_));
  const QColor text = ColorToQColor(font_.Color());
  // Text roles always follow the font colour, but only in the Active and Inactive groups, so the
  // Disabled group keeps Qt's own disabled text colour.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(g, QPalette::WindowText, text);
    pal.setColor(g, QPalette::Text, text);
    pal.setColor(g, QPalette::ButtonText, text);
  }
  peer_->setPalette(pal);
  // Qt's automatic fill is switched on only when Color went into the Window role; with any other
  // background role it stays off.
  peer_->setAutoFillBackground(FillsBackground() && role == QPalette::Window);
}

int TControl::BackgroundRole() const { return peer_->backgroundRole(); }

void TControl::OnFontChange(TObject*) {
  // A font change made by code clears ParentFont; one made by AdoptParentFont, which sets
  // adoptingFont_, keeps it set.
  if (!adoptingFont_) parentFont_ = false;
  FontChanged();
}

void TControl::FontChanged() {
  ApplyFont();
  ApplyPalette();
}

void TControl::ApplyFont() { peer_->setFont(font_.ToQFont()); }

void TControl::SetParentFont(bool value) {
  if (value == parentFont_) return;
  parentFont_ = value;
  if (value) AdoptParentFont();
}

void TControl::AdoptParentFont() {
  if (!parent_) return;
  // Marks the Assign as inherited for OnFontChange; the flag is cleared on both the normal and the
  // exception path so later edits are not mistaken for inherited ones.
  adoptingFont_ = true;
  try {
    font_.Assign(&parent_->font_);
  } catch (...) {
    adoptingFont_ = false;
    throw;
  }
  adoptingFont_ = false;
}

void TControl::SetHint(const std::string& value) {
  // Stored even when unchanged, and the tool tip is rebuilt each time.
  hint_ = value;
  ApplyHint();
}

bool TControl::ShowHint() const {
  // Follows the chain upwards while each control has ParentShowHint set; the top control, or one
  // without a parent, answers with its own flag.
  if (parentShowHint_ && parent_) return parent_->ShowHint();
  return showHint_;
}

void TControl::SetShowHint(bool value) {
  showHint_ = value;
  parentShowHint_ = false;
  ApplyHint();
  // A windowed control passes the change down, since its children may take their ShowHint from it.
  if (auto* w = dynamic_cast<TWinControl*>(this)) w->ShowHintChanged();
}

void TControl::SetParentShowHint(bool value) {
  parentShowHint_ = value;
  ApplyHint();
  if (auto* w = dynamic_cast<TWinControl*>(this)) w->ShowHintChanged();
}

void TControl::ApplyHint() {
  // find gives npos when there is no '|', and substr then keeps the whole hint. Example:
  // "Save|Saves the file" shows "Save".
  const std::string shortHint = hint_.substr(0, hint_.find('|'));
  // An empty tool tip turns Qt's tip off while ShowHint answers false.
  peer_->setToolTip(ShowHint() ? QString::fromStdString(shortHint) : QString());
}

void TControl::SetPopupMenu(TPopupMenu* value) {
  if (value == popupMenu_) return;
  // Registering for the menu's free notification lets Notification clear the pointer if the menu
  // is freed first; the old menu's registration is dropped before switching.
  if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
  popupMenu_ = value;
  if (popupMenu_) popupMenu_->FreeNotification(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == popupMenu_) popupMenu_ = nullptr;
}

// ---- painting and order ----

void TControl::Invalidate() { peer_->update(); }
void TControl::Repaint() { peer_->repaint(); }
// Same as Repaint: paints at once rather than scheduling an update.
void TControl::Update() { peer_->repaint(); }

void TControl::BringToFront() {
  // Keeps the parent's list in stacking order, last on top; among aligned controls at equal
  // positions the list order also decides which AlignControls places first.
  peer_->raise();
  if (parent_) {
    auto& list = parent_->controls_;
    // parent_ is set only by InsertControl, which also lists the control, so find always succeeds
    // here.
    list.erase(std::find(list.begin(), list.end(), this));
    list.push_back(this);
  }
}

void TControl::SendToBack() {
  // The mirror of BringToFront: lowest in Qt and first in the parent's list.
  peer_->lower();
  if (parent_) {
    auto& list = parent_->controls_;
    list.erase(std::find(list.begin(), list.end(), this));
    list.insert(list.begin(), this);
  }
}

TPoint TControl::ClientToScreen(TPoint point) const {
  // Client coordinates here are the peer's own coordinates.
  const QPoint p = peer_->mapToGlobal(QPoint(point.X, point.Y));
  return TPoint{p.x(), p.y()};
}

TPoint TControl::ScreenToClient(TPoint point) const {
  const QPoint p = peer_->mapFromGlobal(QPoint(point.X, point.Y));
  return TPoint{p.x(), p.y()};
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::Loaded() { TComponent::Loaded(); }

// Silences the bridge as soon as destruction begins, before any destructor body runs, so Qt events
// during teardown never reach a partly destroyed control.
void TControl::BeforeDestruction() {
  TComponent::BeforeDestruction();
  Silence();
}

// ---- Qt events ----

namespace {
// Positions arrive in the coordinates of the widget that got them; an inner widget's are mapped
// into the peer's. Example: (5, 5) in a child widget placed at (20, 30) in the peer becomes (25,
// 35).
QPoint ToPeer(QObject* watched, QWidget* peer, QPoint pos) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || w == peer) return pos;
  return w->mapTo(peer, pos);
}
}  // namespace

bool TControl::PeerEvent(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      const QPoint pos = ToPeer(watched, peer_, me->position().toPoint());
      // Only a left press arms a later Click; returning false lets the widget handle the press as
      // well.
      mousePressed_ = me->button() == Qt::LeftButton;
      Guard([&] { MouseDown(MouseButtonOf(me->button()), ShiftOf(me->modifiers(), me->buttons()), pos.x(), pos.y()); });
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(event);
      const QPoint pos = ToPeer(watched, peer_, me->position().toPoint());
      // Needs a left press and release with the release still inside the peer. Example: on a 100
      // by 20 peer, a release at (120, 5) gives MouseUp but no Click.
      const bool click = ClicksFromMouse() && me->button() == Qt::LeftButton && mousePressed_ &&
                         peer_->rect().contains(pos);
      // Cleared on every left release, so a release without a fresh press cannot click.
      if (me->button() == Qt::LeftButton) mousePressed_ = false;
      Guard([&] { MouseUp(MouseButtonOf(me->button()), ShiftOf(me->modifiers(), me->buttons()), pos.x(), pos.y()); });
      // Click follows MouseUp in its own Guard, so an exception in MouseUp still lets Click run.
      if (click) Guard([&] { Click(); });
      return false;
    }
    case QEvent::MouseButtonDblClick: {
      auto* me = static_cast<QMouseEvent*>(event);
      const QPoint pos = ToPeer(watched, peer_, me->position().toPoint());
      // DblClick runs first, then a MouseDown flagged ssDouble; Qt has already delivered the first
      // press and release of the pair as separate events.
      Guard([&] { DblClick(); });
      Guard([&] {
        MouseDown(MouseButtonOf(me->button()), ShiftOf(me->modifiers(), me->buttons()) | ssDouble, pos.x(), pos.y());
      });
      return false;
    }
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(event);
      const QPoint pos = ToPeer(watched, peer_, me->position().toPoint());
      Guard([&] { MouseMove(ShiftOf(me->modifiers(), me->buttons()), pos.x(), pos.y()); });
      return false;
    }
    case QEvent::ContextMenu: {
      // Without a menu or with AutoPopup off the widget gets the event; otherwise it is consumed
      // so the widget shows no menu of its own.
      if (!popupMenu_ || !popupMenu_->AutoPopup()) return false;
      auto* ce = static_cast<QContextMenuEvent*>(event);
      Guard([&] {
        popupMenu_->SetPopupComponent(this);
        popupMenu_->Popup(ce->globalPos().x(), ce->globalPos().y());
      });
      return true;
    }
    case QEvent::Wheel: {
      // Controls that do not scroll pass the wheel to the scrolling control
      // they stand in.
      if (watched != peer_ || HandlesWheel()) return false;
      for (TWinControl* p = parent_; p; p = p->parent_)
        if (auto* s = dynamic_cast<TScrollingWinControl*>(p)) return s->ForwardWheel(event);
      return false;
    }
    default:
      return false;
  }
}

// ---- TWinControl ----

const TClassInfo& TWinControl::StaticClass() {
  static const TClassInfo info = TClassBuilder<TWinControl>("TWinControl", &TControl::StaticClass()).Build();
  return info;
}

TWinControl::TWinControl(TComponent* AOwner, QWidget* peer) : TControl(AOwner, peer) {}

TWinControl::~TWinControl() {
  // Children are unlinked and freed from the back; RemoveControl clears each child's parent_, so
  // the child's destructor does not unlink it a second time.
  Silence();
  while (!controls_.empty()) {
    TControl* child = controls_.back();
    RemoveControl(child);
    child->Free();
  }
}

TControl* TWinControl::Controls(int index) const {
  // Example: with three controls, index 3 raises EListError "List index out of bounds (3)".
  if (index < 0 || index >= ControlCount()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return controls_[static_cast<std::size_t>(index)];
}

bool TWinControl::ContainsControl(const TControl* control) const {
  // Walks up from control: true for this control itself, false for nullptr.
  for (const TControl* c = control; c; c = c->parent_)
    if (c == this) return true;
  return false;
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  control->parent_ = this;
  if (auto* w = dynamic_cast<TWinControl*>(control)) {
    // Windowed children also join the tab list at its end. A tab order set while unparented is
    // applied now, unless the child is still being read, in which case its Loaded applies it.
    tabList_.push_back(w);
    if (!w->IsLoading() && w->pendingTabOrder_ >= 0) {
      const int wanted = w->pendingTabOrder_;
      w->pendingTabOrder_ = -1;
      w->SetTabOrder(wanted);
    }
  }
  // Qt hides a widget when it is reparented, so geometry and visibility are pushed again after the
  // move.
  control->peer_->setParent(ClientWidget());
  control->UpdatePeerGeometry();
  control->UpdatePeerVisibility();
  // Inherited font, colour and hint are taken now that a parent exists.
  if (control->parentFont_) control->AdoptParentFont();
  if (control->parentColor_) control->AdoptParentColor();
  control->ApplyHint();
  ChildBoundsChanged(control);
}

void TWinControl::RemoveControl(TControl* control) {
  auto it = std::find(controls_.begin(), controls_.end(), control);
  // Removing a control that is not a child does nothing.
  if (it == controls_.end()) return;
  controls_.erase(it);
  tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), control), tabList_.end());
  // The form forgets a focus that leaves it with the control.
  if (TCustomForm* form = ParentForm()) form->ControlRemoved(control);
  control->parent_ = nullptr;
  // A destroying child keeps its Qt parent, since its own destructor deletes the peer; any other
  // child is hidden and unparented so it leaves the screen.
  if (!control->IsDestroying()) {
    control->peer_->hide();
    control->peer_->setParent(nullptr);
  }
  // A parent that is itself being destroyed does not realign.
  if (!IsDestroying()) ChildBoundsChanged(control);
}

void TWinControl::ChildBoundsChanged(TControl* child) {
  // aligning_ blocks the nested call made while AlignControls moves children; a child with alNone
  // never triggers it.
  if (child->align_ != alNone && !aligning_) Realign();
}

int TWinControl::TabOrder() const {
  // A pending value wins over the list position, so a value set before parenting or during reading
  // reads back unchanged.
  if (pendingTabOrder_ >= 0) return pendingTabOrder_;
  if (!Parent()) return -1;
  const auto& list = Parent()->tabList_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int value) {
  // Kept for later while there is no parent or reading is under way; InsertControl or Loaded
  // applies it.
  if (IsLoading() || !Parent()) {
    pendingTabOrder_ = value;
    return;
  }
  auto& list = Parent()->tabList_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  const int count = static_cast<int>(list.size());
  // Example: with three other controls in the list, 7 or -1 becomes 3, the last place.
  if (value < 0 || value > count) value = count;
  list.insert(list.begin() + value, this);
}

void TWinControl::FixupTabList() {
  // Controls read from a form carry the tab order they were stored with;
  // the others keep their place behind them.
  std::stable_sort(tabList_.begin(), tabList_.end(), [](const TWinControl* a, const TWinControl* b) {
    // Controls with no stored order sort as INT32_MAX, so stable_sort keeps them behind the others
    // in their old order. Example: pending 2, none, 0 become 0, 2, none.
    const int ka = a->pendingTabOrder_ >= 0 ? a->pendingTabOrder_ : INT32_MAX;
    const int kb = b->pendingTabOrder_ >= 0 ? b->pendingTabOrder_ : INT32_MAX;
    return ka < kb;
  });
  // Every pending value is used up here, so TabOrder reads list positions from now on.
  for (TWinControl* c : tabList_) c->pendingTabOrder_ = -1;
}

void TWinControl::SetTabStop(bool value) {
  if (value == tabStop_) return;
  tabStop_ = value;
  TabStopChanged();
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) const {
  // Depth first: each child is followed at once by its own descendants before the next sibling.
  for (TWinControl* c : tabList_) {
    List.push_back(c);
    c->GetTabOrderList(List);
  }
}

bool TWinControl::CanFocus() const {
  const TCustomForm* form = ParentForm();
  if (!form) return false;
  // The walk stops at the form, so the form's own Visible and Enabled are not checked.
  for (const TControl* c = this; c && c != form; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const {
  QWidget* focus = QApplication::focusWidget();
  // The focus widget may be an inner widget of the peer; a focused child control maps to that
  // child, so this answers false.
  return focus && ControlOfWidget(focus) == this;
}

void TWinControl::SetFocus() {
  TCustomForm* form = ParentForm();
  // Only the lack of a form raises here; the form's FocusControl handles every other case.
  if (!form) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  form->FocusControl(this);
}

QWidget* TWinControl::ClientWidget() const { return Peer(); }
QWidget* TWinControl::FocusWidget() const { return Peer(); }

void TWinControl::Realign() {
  // Skipped while disabled, already aligning, loading or destroying; EnableAlign and Loaded make
  // up for a skipped pass.
  if (alignDisabled_ > 0 || aligning_ || IsLoading() || IsDestroying()) return;
  TRect rect = ClientRect();
  // A subclass may reserve part of the client area before the aligned children share the rest.
  AdjustClientRect(rect);
  aligning_ = true;
  try {
    AlignControls(rect);
  } catch (...) {
    // aligning_ is reset on both paths, so a throwing SetBounds cannot block alignment for good.
    aligning_ = false;
    throw;
  }
  aligning_ = false;
}

void TWinControl::EnableAlign() {
  // Counts nested DisableAlign calls; only the call that brings the count to zero realigns, and a
  // call at zero does nothing.
  if (alignDisabled_ > 0 && --alignDisabled_ == 0) Realign();
}

void TWinControl::AlignControls(TRect rect) {
  // Each kind takes its slice off the remaining rectangle in this order, so top and bottom
  // controls span the full width and left and right ones only the height between them.
  for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
    std::vector<TControl*> list;
    for (TControl* c : controls_)
      if (c->align_ == kind && c->visible_) list.push_back(c);
    // Controls of one kind stack in the order of their current positions.
    auto key = [kind](const TControl* c) {
      switch (kind) {
        case alTop: return c->top_;
        // Bottom and right keys are negated far edges, so the control nearest the edge sorts
        // first. Example: bottoms at 200 and 150 give keys -200 and -150, and the first goes
        // against the edge.
        case alBottom: return -(c->top_ + c->height_);
        case alLeft: return c->left_;
        case alRight: return -(c->left_ + c->width_);
        default: return 0;
      }
    };
    std::stable_sort(list.begin(), list.end(), [&](TControl* a, TControl* b) { return key(a) < key(b); });
    for (TControl* c : list) {
      switch (kind) {
        case alTop:
          // Example: in a 300 by 200 client area, a 30-high top control gets (0, 0, 300, 30) and
          // the rectangle's Top becomes 30.
          c->SetBounds(rect.Left, rect.Top, rect.Width(), c->height_);
          rect.Top += c->height_;
          break;
        case alBottom:
          c->SetBounds(rect.Left, rect.Bottom - c->height_, rect.Width(), c->height_);
          rect.Bottom -= c->height_;
          break;
        case alLeft:
          c->SetBounds(rect.Left, rect.Top, c->width_, rect.Height());
          rect.Left += c->width_;
          break;
        case alRight:
          c->SetBounds(rect.Right - c->width_, rect.Top, c->width_, rect.Height());
          rect.Right -= c->width_;
          break;
        default:
          // Every alClient control receives the same remaining rectangle.
          c->SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
          break;
      }
    }
  }
}

void TWinControl::ScrollBy(int DeltaX, int DeltaY) {
  if (DeltaX == 0 && DeltaY == 0) return;
  // Iterates a copy, since SetBounds can run OnResize handlers that change the child list.
  const std::vector<TControl*> children = controls_;
  for (TControl* c : children) c->SetBounds(c->left_ + DeltaX, c->top_ + DeltaY, c->width_, c->height_);
}

void TWinControl::Loaded() {
  TControl::Loaded();
  // Children's stored orders are sorted first; this control's own pending order is applied here
  // only if the parent has finished reading, otherwise the parent's FixupTabList uses it.
  FixupTabList();
  if (Parent() && !Parent()->IsLoading() && pendingTabOrder_ >= 0) {
    const int wanted = pendingTabOrder_;
    pendingTabOrder_ = -1;
    SetTabOrder(wanted);
  }
  // Covers the alignment passes skipped while reading.
  Realign();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  // Iterates a copy, in case adopting the font runs handlers that change the child list.
  for (TControl* c : std::vector<TControl*>(controls_))
    if (c->parentFont_) c->AdoptParentFont();
}

void TWinControl::ColorChanged() {
  TControl::ColorChanged();
  // AdoptParentColor calls ColorChanged on the child, so a windowed child passes the colour
  // further down.
  for (TControl* c : std::vector<TControl*>(controls_))
    if (c->parentColor_) c->AdoptParentColor();
}

void TWinControl::ShowHintChanged() {
  // Rebuilds every tool tip below, since any child may take ShowHint from above.
  for (TControl* c : controls_) {
    c->ApplyHint();
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->ShowHintChanged();
  }
}

void TWinControl::KeyDown(TKey& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(TKey& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(TKeyChar& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// ---- keyboard routing ----

bool TWinControl::PeerEvent(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* ke = static_cast<QKeyEvent*>(event);
      bool consumed = false;
      Guard([&] {
        consumed = event->type() == QEvent::KeyPress ? DispatchKey(watched, ke) : DispatchKeyRelease(watched, ke);
      });
      // The widget gets the key itself; a key it ignores stops at this
      // control instead of travelling on to the parent controls.
      if (!consumed && !DeliverDirect(watched, event) && watched != Peer()) DeliverDirect(Peer(), event);
      event->accept();
      return true;
    }
    case QEvent::InputMethod: {
      bool consumed = false;
      Guard([&] { consumed = DispatchInputMethod(watched, static_cast<QInputMethodEvent*>(event)); });
      // True only when the handlers changed the characters; the replacement has then already been
      // delivered.
      return consumed;
    }
    case QEvent::FocusIn: {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // Focus coming back after a popup closes is not a change of the focused control.
      if (reason == Qt::PopupFocusReason) return false;
      TCustomForm* form = ParentForm();
      // Only controls on a form report; the form itself does not.
      if (form && form != this) Guard([&] { form->FocusedControlChanged(this); });
      return false;
    }
    default:
      return TControl::PeerEvent(watched, event);
  }
}

bool TWinControl::DispatchKey(QObject* target, QKeyEvent* event) {
  TCustomForm* form = ParentForm();
  // With KeyPreview on, the form's handlers see each key and character before this control's.
  auto* preview = (form && form != this && form->KeyPreview()) ? static_cast<TWinControl*>(form) : nullptr;
  const TShiftState shift = ShiftOf(event->modifiers());
  const TKey vk = VirtualKeyOf(event->key(), event->modifiers());
  if (vk != 0) {
    TKey key = vk;
    if (preview) preview->KeyDown(key, shift);
    if (key != 0) KeyDown(key, shift);
    // A key zeroed by either KeyDown is consumed; otherwise the form may take it as a dialog key,
    // given the original value.
    if (key == 0) return true;
    if (form && form != this && form->DialogKey(this, vk, shift)) return true;
  }
  std::u32string chars = CodePointsOf(event->text());
  // The DEL character (U+007F) is dropped from the typed text.
  chars.erase(std::remove(chars.begin(), chars.end(), U'\x7f'), chars.end());
  // A key that types nothing goes to the widget unchanged.
  if (chars.empty()) return false;
  std::u32string typed;
  bool changed = false;
  for (char32_t c : chars) {
    TKeyChar ch = c;
    if (preview) preview->KeyPress(ch);
    if (ch != 0) KeyPress(ch);
    if (ch != c) changed = true;
    if (ch != 0) typed.push_back(ch);
  }
  // Unchanged characters let the original event through. Example: a handler turning "a" into "A"
  // delivers a replacement typing "A"; one setting it to 0 delivers nothing, and the key is
  // consumed.
  if (!changed) return false;
  if (!typed.empty()) {
    // The widget types what the handlers left, as a key of its own.
    QKeyEvent replacement(QEvent::KeyPress, Qt::Key_unknown, event->modifiers(), TextOf(typed));
    if (!DeliverDirect(target, &replacement) && target != Peer()) DeliverDirect(Peer(), &replacement);
  }
  return true;
}

bool TWinControl::DispatchKeyRelease(QObject*, QKeyEvent* event) {
  TKey key = VirtualKeyOf(event->key(), event->modifiers());
  // A release has no character pass and no form preview; true only when KeyUp zeroed the key.
  if (key == 0) return false;
  KeyUp(key, ShiftOf(event->modifiers()));
  return key == 0;
}

bool TWinControl::DispatchInputMethod(QObject* target, QInputMethodEvent* event) {
  // The same character pass as DispatchKey, but on committed input-method text and with no
  // KeyDown.
  const std::u32string chars = CodePointsOf(event->commitString());
  if (chars.empty()) return false;
  TCustomForm* form = ParentForm();
  auto* preview = (form && form != this && form->KeyPreview()) ? static_cast<TWinControl*>(form) : nullptr;
  std::u32string typed;
  bool changed = false;
  for (char32_t c : chars) {
    TKeyChar ch = c;
    if (preview) preview->KeyPress(ch);
    if (ch != 0) KeyPress(ch);
    if (ch != c) changed = true;
    if (ch != 0) typed.push_back(ch);
  }
  if (!changed) return false;
  // Keeps the preedit and attributes and commits the filtered text over the same range; the
  // replacement goes only to the target.
  QInputMethodEvent replacement(event->preeditString(), event->attributes());
  replacement.setCommitString(TextOf(typed), event->replacementStart(), event->replacementLength());
  DeliverDirect(target, &replacement);
  return true;
}

// ---- custom-painted controls ----

const TClassInfo& TGraphicControl::StaticClass() {
  static const TClassInfo info = TClassBuilder<TGraphicControl>("TGraphicControl", &TControl::StaticClass()).Build();
  return info;
}

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner, new PaintSurface) {
  auto* surface = static_cast<PaintSurface*>(Peer());
  surface->setFocusPolicy(Qt::NoFocus);
  // Qt repaints the new surface through onPaint, which runs Paint on the canvas.
  surface->onPaint = [this](QPainter& p) { PaintPeer(p); };
  canvas_.Font().Assign(&Font());
}

TGraphicControl::TGraphicControl(TComponent* AOwner, QWidget* peer) : TControl(AOwner, peer) {
  // This peer draws itself; only its focus is turned off.
  peer->setFocusPolicy(Qt::NoFocus);
  canvas_.Font().Assign(&Font());
}

void TGraphicControl::FontChanged() {
  TControl::FontChanged();
  canvas_.Font().Assign(&Font());
}

void TGraphicControl::PaintPeer(QPainter& painter) {
  // The font is copied again at every paint; Guard keeps a throwing Paint from skipping EndPaint.
  canvas_.Font().Assign(&Font());
  canvas_.BeginPaint(&painter);
  Guard([&] { Paint(); });
  canvas_.EndPaint();
}

const TClassInfo& TCustomControl::StaticClass() {
  static const TClassInfo info = TClassBuilder<TCustomControl>("TCustomControl", &TWinControl::StaticClass()).Build();
  return info;
}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner, new PaintSurface) {
  auto* surface = static_cast<PaintSurface*>(Peer());
  surface->onPaint = [this](QPainter& p) { PaintPeer(p); };
  canvas_.Font().Assign(&Font());
  // Sets the initial focus policy to match TabStop.
  TabStopChanged();
}

// StrongFocus takes the focus by Tab and by click.
void TCustomControl::TabStopChanged() { Peer()->setFocusPolicy(TabStop() ? Qt::StrongFocus : Qt::NoFocus); }

void TCustomControl::FontChanged() {
  TWinControl::FontChanged();
  canvas_.Font().Assign(&Font());
}

void TCustomControl::PaintPeer(QPainter& painter) {
  // Same sequence as TGraphicControl::PaintPeer.
  canvas_.Font().Assign(&Font());
  canvas_.BeginPaint(&painter);
  Guard([&] { Paint(); });
  canvas_.EndPaint();
}

}  // namespace qdb

namespace qdb::pub {

const TEnumInfo& AlignNames() {
  // Built once on first use and shared by every caller.
  static const TEnumInfo info{{"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}};
  return info;
}

const TEnumInfo& AlignmentNames() {
  static const TEnumInfo info{{"taLeftJustify", "taRightJustify", "taCenter"}};
  return info;
}

}  // namespace qdb::pub
