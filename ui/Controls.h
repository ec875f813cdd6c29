// Controls: TControl (any visible control, backed by one Qt widget, its
// peer), TWinControl (a control that can hold other controls, take the
// keyboard focus and receive keys), and the two custom-painted bases
// TGraphicControl and TCustomControl that paint through a TCanvas.
//
// Geometry is in pixels relative to the parent's client area. A control's
// Parent (the control that contains it on screen) is independent of its
// Owner (the component that frees it); a TWinControl also frees the controls
// it contains when it is destroyed, whatever their owner.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Component.h"
#include "ui/Graphics.h"
#include "ui/UiTypes.h"

class QWidget;
class QObject;
class QEvent;
class QKeyEvent;
class QInputMethodEvent;
class QPainter;

namespace qdb {

class TWinControl;
class TCustomForm;
class TPopupMenu;
class ControlBridge;

class TControl : public TComponent {
  QDB_CLASS(TControl)

 public:
  ~TControl() override;

  // The Qt widget behind this control.
  QWidget* Peer() const { return peer_; }

  // ---- geometry ----
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int value) { SetBounds(value, top_, width_, height_); }
  void SetTop(int value) { SetBounds(left_, value, width_, height_); }
  void SetWidth(int value) { SetBounds(left_, top_, value, height_); }
  void SetHeight(int value) { SetBounds(left_, top_, width_, value); }
  // Moves and sizes in one step; a negative size counts as 0. A size change
  // realigns the children and calls Resize.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return Rect(left_, top_, left_ + width_, top_ + height_); }
  // The inner area children are placed in (for most controls the whole
  // control; a form's excludes its frame, a scrolling control's its bars).
  virtual int ClientWidth() const { return width_; }
  virtual int ClientHeight() const { return height_; }
  void SetClientWidth(int value) { SetWidth(width_ - ClientWidth() + value); }
  void SetClientHeight(int value) { SetHeight(height_ - ClientHeight() + value); }
  TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign value);

  // ---- parent ----
  TWinControl* Parent() const { return parent_; }
  // Places the control in AParent (nullptr: in no parent, not shown).
  virtual void SetParent(TWinControl* AParent);
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;
  // The form this control stands on (the control itself when it is a form),
  // or nullptr.
  TCustomForm* ParentForm() const;

  // ---- state ----
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Whether the control and all its parents are visible.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool value);

  // Caption and Text are the same string: what the control shows.
  std::string Caption() const { return GetText(); }
  void SetCaption(const std::string& value) { SetText(value); }
  std::string Text() const { return GetText(); }
  virtual std::string GetText() const { return text_; }
  virtual void SetText(const std::string& value);

  // ---- looks ----
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  // While ParentColor is set the control takes its parent's Color; setting
  // Color clears it.
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool value);
  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }
  void SetFont(const TFont* value) { font_.Assign(value); }
  // While ParentFont is set the control takes its parent's Font; changing
  // Font clears it.
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool value);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& value);
  // The hint is shown as a tool tip only while ShowHint is on (taken from the
  // parent while ParentShowHint is set). Text after a '|' is not shown.
  bool ShowHint() const;
  void SetShowHint(bool value);
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool value);
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* value);

  // ---- painting and order ----
  void Invalidate();
  // Paints at once (when shown).
  void Repaint();
  void Refresh() { Repaint(); }
  void Update();
  void BringToFront();
  void SendToBack();

  TPoint ClientToScreen(TPoint point) const;
  TPoint ScreenToClient(TPoint point) const;

  // Raises OnClick (also when called from code).
  virtual void Click();
  virtual void DblClick();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  void Loaded() override;

  // Runs code on behalf of this control from a Qt event; an exception goes
  // to the application's exception display instead of into Qt.
  template <class F>
  void Guard(F&& code) {
    try {
      code();
    } catch (...) {
      ReportException();
    }
  }

 protected:
  // Takes ownership of peer. The peer is hidden until the control has a
  // parent (a form shows itself).
  TControl(TComponent* AOwner, QWidget* peer);

  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Mouse handlers; the defaults raise the matching events. X and Y are
  // relative to the control.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  // Called after the size changed; the default raises OnResize.
  virtual void Resize();

  // Hooks for subclasses that map state onto their widget.
  virtual void TextChanged() {}
  virtual void FontChanged();
  virtual void ColorChanged();
  virtual void EnabledChanged() {}
  virtual void AlignChanged() {}
  // Whether clicking the peer with the mouse calls Click (widgets that report
  // their own clicks answer false).
  virtual bool ClicksFromMouse() const { return true; }
  // Whether the peer fills its background with Color, and in which role of
  // its palette Color goes.
  virtual bool FillsBackground() const { return true; }
  virtual int BackgroundRole() const;
  // Positions the peer from the model; forms override for their frame.
  virtual void UpdatePeerGeometry();
  virtual void UpdatePeerVisibility();
  // Qt events of the peer and of the internal widgets a subclass watched;
  // answering true stops the event.
  virtual bool PeerEvent(QObject* watched, QEvent* event);
  // Lets Qt events of an inner widget of the peer reach PeerEvent.
  void WatchWidget(QWidget* widget);
  ControlBridge* Bridge() const { return bridge_.get(); }

  // Sets the initial visibility without showing or hiding anything.
  void InitVisible(bool value) { visible_ = value; }
  // Sets the colour without clearing ParentColor (defaults and inheritance).
  void InitColor(TColor value, bool parentColor);
  void ApplyPalette();
  void ApplyFont();
  void SetParentShowHintFlag(bool value) { parentShowHint_ = value; }
  void ReportException();
  // Stops Qt events from reaching this control (start of destruction).
  void Silence();
  void BeforeDestruction() override;
  // Whether Width and Height are written to form files (a form may write
  // its client size instead).
  virtual bool IsSizeStored() const;
  // Whether the peer scrolls with the mouse wheel itself; other controls pass
  // the wheel on to the scrolling control they stand in.
  virtual bool HandlesWheel() const { return false; }

 private:
  friend class TWinControl;
  friend class ControlBridge;
  void AdoptParentFont();
  void AdoptParentColor();
  void ApplyHint();
  void OnFontChange(TObject*);

  QWidget* peer_ = nullptr;
  std::unique_ptr<ControlBridge> bridge_;
  TWinControl* parent_ = nullptr;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  TAlign align_ = alNone;
  bool visible_ = true;
  bool enabled_ = true;
  std::string text_;
  TColor color_ = clBtnFace;
  bool parentColor_ = false;
  TFont font_;
  bool parentFont_ = true;
  bool adoptingFont_ = false;
  std::string hint_;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  TPopupMenu* popupMenu_ = nullptr;
  bool mousePressed_ = false;
};

// The form Control stands on (Control itself when it is a form), or nullptr.
TCustomForm* GetParentForm(const TControl* Control);

class TWinControl : public TControl {
  QDB_CLASS(TWinControl)

 public:
  // Frees the controls it contains (last first), then itself.
  ~TWinControl() override;

  // The controls whose parent this is, in the order they were placed.
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  // Raises EListError for an index out of range.
  TControl* Controls(int index) const;
  // Whether control is this control or stands inside it at any depth.
  bool ContainsControl(const TControl* control) const;

  // ---- tab order ----
  // The position in the parent's tab order (0 first; -1 without a parent).
  // Setting a value outside 0 .. count-1 moves the control to the end. While
  // a form is read the values are kept and applied once it is loaded.
  int TabOrder() const;
  void SetTabOrder(int value);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool value);
  // Appends the windowed child controls in tab order, each followed at once
  // by its own tab-order list.
  void GetTabOrderList(std::vector<TWinControl*>& List) const;

  // ---- focus ----
  // True when this control and every parent up to its form are visible and
  // enabled (the form itself is not asked); false without a form.
  bool CanFocus() const;
  bool Focused() const;
  // Gives the keyboard focus to this control. Raises EInvalidOperation
  // "Cannot focus a disabled or invisible window" when CanFocus answers
  // false or the form is hidden or disabled (the control still becomes the
  // form's ActiveControl, focused when the form is shown).
  virtual void SetFocus();

  // ---- alignment and scrolling ----
  // Places the aligned children in the client area: top ones first, then
  // bottom, left, right, and last the one filling what is left.
  void Realign();
  void DisableAlign() { ++alignDisabled_; }
  void EnableAlign();
  // Moves every child by (DeltaX, DeltaY).
  virtual void ScrollBy(int DeltaX, int DeltaY);

  // The widget children's peers live in, and the one that takes the focus.
  virtual QWidget* ClientWidget() const;
  virtual QWidget* FocusWidget() const;

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  void Loaded() override;

 protected:
  TWinControl(TComponent* AOwner, QWidget* peer);

  // Key handlers. KeyDown sees the virtual key of every key pressed, then
  // KeyPress each character it types; setting Key to 0 in KeyDown swallows
  // the whole key, in KeyPress the character. The defaults raise the events.
  virtual void KeyDown(TKey& Key, TShiftState Shift);
  virtual void KeyUp(TKey& Key, TShiftState Shift);
  virtual void KeyPress(TKeyChar& Key);
  // Raise OnEnter / OnExit when the focus comes into / leaves the control.
  virtual void DoEnter();
  virtual void DoExit();
  // Whether the control handles a key itself that the form would otherwise
  // take (Tab, Enter or Escape).
  virtual bool WantsKey(TKey) const { return false; }

  // The part of the client area that aligned children fill.
  virtual void AdjustClientRect(TRect&) const {}
  // Called after a child moved, resized, appeared or disappeared.
  virtual void ChildBoundsChanged(TControl* child);
  virtual void TabStopChanged() {}

  void FontChanged() override;
  void ColorChanged() override;
  bool PeerEvent(QObject* watched, QEvent* event) override;

 private:
  friend class TControl;
  friend class TCustomForm;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  void AlignControls(TRect rect);
  void ShowHintChanged();
  // Keyboard: answers true when the event was consumed.
  bool DispatchKey(QObject* target, QKeyEvent* event);
  bool DispatchKeyRelease(QObject* target, QKeyEvent* event);
  bool DispatchInputMethod(QObject* target, QInputMethodEvent* event);
  void FixupTabList();

  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tabList_;
  int pendingTabOrder_ = -1;
  bool tabStop_ = false;
  int alignDisabled_ = 0;
  bool aligning_ = false;
};

// A control drawn by its own Paint on a canvas, that never takes the focus.
class TGraphicControl : public TControl {
  QDB_CLASS(TGraphicControl)

 public:
  TCanvas& Canvas() { return canvas_; }

 protected:
  explicit TGraphicControl(TComponent* AOwner);
  // A graphic control shown by a Qt widget of its own (a label, a tool
  // button) rather than by Paint; it still never takes the focus.
  TGraphicControl(TComponent* AOwner, QWidget* peer);
  // Paints the control; the default paints nothing.
  virtual void Paint() {}
  void FontChanged() override;

 private:
  void PaintPeer(QPainter& painter);
  TCanvas canvas_;
};

// A windowed control drawn by its own Paint on a canvas. The canvas takes
// the control's font whenever that changes and at the start of each paint.
class TCustomControl : public TWinControl {
  QDB_CLASS(TCustomControl)

 public:
  TCanvas& Canvas() { return canvas_; }

 protected:
  explicit TCustomControl(TComponent* AOwner);
  virtual void Paint() {}
  void FontChanged() override;
  // Takes the focus on click and Tab only while TabStop is set.
  void TabStopChanged() override;

 private:
  void PaintPeer(QPainter& painter);
  TCanvas canvas_;
};

}  // namespace qdb
