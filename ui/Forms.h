// Scrolling controls and forms. A TScrollingWinControl shows scroll bars
// when its children reach past its client area; scrolling moves the
// children, so a child's Left and Top are always relative to what is in view.
// A form is a top-level window whose Width and Height include a nominal frame
// for its border style (the window manager draws the real one) and whose
// client area is the Qt window.
#pragma once

#include <functional>
#include <string>

#include "core/TypeInfo.h"
#include "ui/Controls.h"

class QFrame;
class QScrollBar;
class QEventLoop;

namespace qdb {

class TScrollingWinControl;
class TButton;

// One scroll bar of a scrolling control. Position is how far the content is
// scrolled (children have moved left or up by that much); Range is the
// extent of the content at position 0.
class TControlScrollBar {
 public:
  int Position() const;
  void SetPosition(int value);
  int Range() const;
  // Whether the bar is shown (it is shown while the content does not fit).
  bool IsShown() const;

 private:
  friend class TScrollingWinControl;
  TControlScrollBar(TScrollingWinControl& control, bool horizontal) : control_(control), horizontal_(horizontal) {}
  TScrollingWinControl& control_;
  bool horizontal_;
};

class TScrollingWinControl : public TWinControl {
  QDB_CLASS(TScrollingWinControl)

 public:
  ~TScrollingWinControl() override;

  TControlScrollBar& HorzScrollBar() { return horz_; }
  TControlScrollBar& VertScrollBar() { return vert_; }
  // Without AutoScroll no scroll bars appear.
  bool AutoScroll() const { return autoScroll_; }
  void SetAutoScroll(bool value);

  // Scrolls just enough to show AControl (a child at any depth): a control
  // left of or above the view comes to its left or top edge, one past its
  // right or bottom edge to that edge.
  void ScrollInView(TControl* AControl);
  // Moves the children by (DeltaX, DeltaY); the scroll positions follow
  // (scrolling right by 10 is ScrollBy(-10, 0)).
  void ScrollBy(int DeltaX, int DeltaY) override;

  int ClientWidth() const override;
  int ClientHeight() const override;
  QWidget* ClientWidget() const override;

  // Scrolls for a wheel turned over this control or a child that does not
  // scroll; answers whether it scrolled.
  bool ForwardWheel(QEvent* wheel);

 protected:
  // Builds the peer: a frame holding the view the children live in and two
  // scroll bars. A form passes the window flags of a top-level window.
  TScrollingWinControl(TComponent* AOwner, bool topLevel = false);

  // The area inside the control's border, in peer coordinates.
  virtual TRect InnerRect() const;
  void SetBorderWidth(int value);
  QFrame* Frame() const;

  void ChildBoundsChanged(TControl* child) override;
  void UpdatePeerGeometry() override;
  bool PeerEvent(QObject* watched, QEvent* event) override;
  bool HandlesWheel() const override { return true; }
  void UpdateScrollBars();

 private:
  friend class TControlScrollBar;
  QWidget* viewport_;
  QScrollBar* hbar_;
  QScrollBar* vbar_;
  TControlScrollBar horz_{*this, true};
  TControlScrollBar vert_{*this, false};
  int hpos_ = 0;
  int vpos_ = 0;
  int border_ = 0;
  bool autoScroll_ = true;
  bool updatingBars_ = false;
  bool scrolling_ = false;
  int contentRight_ = 0;
  int contentBottom_ = 0;
};

// A scrolling control to place on a form, with a sunken border by default.
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;

class TScrollBox : public TScrollingWinControl {
  QDB_CLASS(TScrollBox)

 public:
  explicit TScrollBox(TComponent* AOwner);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);

 private:
  TBorderStyle borderStyle_ = bsSingle;
};

enum TBorderIcon : unsigned { biSystemMenu = 1u << 0, biMinimize = 1u << 1, biMaximize = 1u << 2, biHelp = 1u << 3 };
using TBorderIcons = unsigned;
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = TEvent<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = TEvent<void(TObject* Sender, bool& CanClose)>;

// A form's stored text is missing.
class EResNotFound : public Exception {
  using Exception::Exception;
};

class TCustomForm : public TScrollingWinControl {
  QDB_CLASS(TCustomForm)

 public:
  // A form without stored text (NewForm reads a form class's text).
  explicit TCustomForm(TComponent* AOwner);
  // Frees its components first, then the window.
  ~TCustomForm() override;

  // ---- showing and closing ----
  // Showing raises OnShow just before the window appears, places a centred
  // form, and gives the focus to ActiveControl or the first control that
  // takes it; hiding raises OnHide.
  void SetVisible(bool value) override;
  // Asks OnCloseQuery, then OnClose with caHide; then hides (caHide), frees
  // the form later (caFree) or does nothing (caNone). Closing the main form
  // ends the application; closing a modal form sets ModalResult to mrCancel.
  void Close();
  // Shows the form modally and answers its ModalResult once it closed.
  // Tests answer through the application's dialog seam. Raises
  // EInvalidOperation for a visible or disabled form.
  TModalResult ShowModal();
  TModalResult ModalResult() const { return modalResult_; }
  // A result other than mrNone ends a modal run.
  void SetModalResult(TModalResult value);
  bool Modal() const { return modal_; }
  // Frees the form once the current event is handled.
  void Release();

  // ---- looks ----
  std::string GetText() const override;
  void SetText(const std::string& value) override;
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle value);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons value);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  int ClientWidth() const override;
  int ClientHeight() const override;
  // Width and Height minus the client size: the nominal frame.
  int FrameWidth() const;
  int FrameHeight() const;

  // Kept as read from form files (they do not change the layout).
  int PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(int value) { pixelsPerInch_ = value; }
  int TextHeight() const { return textHeight_; }
  void SetTextHeight(int value) { textHeight_ = value; }
  bool OldCreateOrder() const { return oldCreateOrder_; }
  void SetOldCreateOrder(bool value) { oldCreateOrder_ = value; }

  // ---- keyboard and focus ----
  // With KeyPreview the form's KeyDown and KeyPress see every key before the
  // focused control does.
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool value) { keyPreview_ = value; }
  // The control that has the focus, or gets it when the form is shown.
  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* control);
  // Gives the focus to control; raises as TWinControl::SetFocus says.
  void FocusControl(TWinControl* control);
  // Focuses the next (or previous) control in the tab order after
  // CurControl that can take the focus (and has TabStop, if asked).
  void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);

  // ---- stored text ----
  // Reads a form's text into this form (its components are created owned by
  // it); raises EReadError as the form reader does.
  void ReadForm(const std::string& text, const TClassRegistry& registry, const std::string& sourceName = "form");
  // The name of the form's text among the program's Qt resources: it lies
  // at ":/forms/" + FormResourceName(). The default is the class name with
  // ".qfm" (for TfMain, ":/forms/TfMain.qfm").
  virtual std::string FormResourceName() const;
  // Reads the resource with the application's class registry, then raises
  // OnCreate. Raises EResNotFound when the resource is missing.
  void InitializeForm();

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 protected:
  virtual bool CloseQuery();
  virtual void DoClose(TCloseAction& Action);
  void BeforeDestruction() override;
  // A form read with Visible = True shows once it is loaded.
  void Loaded() override;
  bool IsSizeStored() const override { return AutoScroll(); }
  TRect InnerRect() const override;
  void UpdatePeerGeometry() override;
  void UpdatePeerVisibility() override;
  bool PeerEvent(QObject* watched, QEvent* event) override;

 private:
  friend class TControl;
  friend class TWinControl;
  friend class TDialogSeam;
  // The modal run. whileShown (the dialog seam's scripted answer) runs once
  // the form shows; if the form still stands when it is done, stuck is told
  // and the form closes with mrCancel regardless of OnCloseQuery, so that a
  // scripted run can never wait for a user.
  TModalResult RunModal(const std::function<void()>& whileShown, const std::function<void()>& stuck = nullptr);
  bool CloseModal();
  void ApplyWindowFlags();
  void PlaceByPosition();
  void SelectFirst();
  bool Sizeable() const { return borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin; }
  // Tab, Enter and Escape that the focused control does not take itself.
  bool DialogKey(TWinControl* from, TKey key, TShiftState shift);
  TButton* FindButton(bool defaultButton) const;
  void FocusedControlChanged(TWinControl* control);
  void ControlRemoved(TControl* control);

  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  TPosition position_ = poDesigned;
  bool positioned_ = false;
  bool keyPreview_ = false;
  int pixelsPerInch_ = 96;
  int textHeight_ = 13;
  bool oldCreateOrder_ = false;
  TModalResult modalResult_ = mrNone;
  bool modal_ = false;
  QEventLoop* modalLoop_ = nullptr;
  TWinControl* activeControl_ = nullptr;
  TWinControl* focusedControl_ = nullptr;
  bool syncingGeometry_ = false;
  bool showing_ = false;
};

class TForm : public TCustomForm {
  QDB_CLASS(TForm)

 public:
  explicit TForm(TComponent* AOwner);
};

// Creates a form of class T owned by AOwner and reads its stored text (see
// TCustomForm::InitializeForm); the form is freed again when that raises.
template <class T>
T* NewForm(TComponent* AOwner) {
  T* form = new T(AOwner);
  try {
    form->InitializeForm();
  } catch (...) {
    form->Free();
    throw;
  }
  return form;
}

}  // namespace qdb
