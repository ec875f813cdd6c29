// Scrolling controls, scroll boxes and forms: scroll bars and positions,
// the form's window, frame, showing, closing, modal runs, focus and the keys
// the form handles for its controls.
#include "ui/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "core/FormFile.h"
#include "ui/Application.h"
#include "ui/Buttons.h"
#include "ui/Menus.h"
#include "ui/PeerWidgets.h"
#include "ui/Published.h"

namespace qdb {

// ---- scroll bars ----

int TControlScrollBar::Position() const { return horizontal_ ? control_.hpos_ : control_.vpos_; }

// Scrolling is done through ScrollBy, so the stored position, the children and the bars all move
// together.
void TControlScrollBar::SetPosition(int value) {
  const int view = horizontal_ ? control_.ClientWidth() : control_.ClientHeight();
  // Clamps to the scrollable span. With Range 500 and a view of 200, the largest position is 300,
  // so asking for 400 gives 300. When the content fits, the span is 0.
  value = std::clamp(value, 0, std::max(0, Range() - view));
  // delta is the old position minus the new one. ScrollBy subtracts it, which leaves exactly
  // value, and a positive delta moves the content right or down.
  const int delta = Position() - value;
  if (delta == 0) return;
  if (horizontal_)
    control_.ScrollBy(delta, 0);
  else
    control_.ScrollBy(0, delta);
}

// The content extent in unscrolled coordinates, computed by UpdateScrollBars.
int TControlScrollBar::Range() const { return horizontal_ ? control_.contentRight_ : control_.contentBottom_; }

bool TControlScrollBar::IsShown() const { return !(horizontal_ ? control_.hbar_ : control_.vbar_)->isHidden(); }

// ---- TScrollingWinControl ----

const TClassInfo& TScrollingWinControl::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TScrollingWinControl>("TScrollingWinControl", &TWinControl::StaticClass()).Build();
  return info;
}

TScrollingWinControl::TScrollingWinControl(TComponent* AOwner, bool topLevel)
    : TWinControl(AOwner, new QFrame(nullptr, topLevel ? Qt::Window : Qt::Widget)) {
  Frame()->setFrameShape(QFrame::NoFrame);
  viewport_ = new QWidget(Peer());
  hbar_ = new QScrollBar(Qt::Horizontal, Peer());
  vbar_ = new QScrollBar(Qt::Vertical, Peer());
  // The bars start hidden. UpdateScrollBars decides whether each one is shown.
  hbar_->hide();
  vbar_->hide();
  // Watching viewport_ sends its events through PeerEvent, which is where wheel events on the
  // content are redirected.
  WatchWidget(viewport_);
  QObject::connect(hbar_, &QScrollBar::valueChanged, Bridge(), [this](int v) {
    // updatingBars_ blocks the echo when UpdateScrollBars sets the value itself. Without it, every
    // recompute would scroll the content again. A bar value v is turned into the move ScrollBy
    // needs, hpos_ - v.
    if (!updatingBars_) Guard([&] { ScrollBy(hpos_ - v, 0); });
  });
  QObject::connect(vbar_, &QScrollBar::valueChanged, Bridge(), [this](int v) {
    if (!updatingBars_) Guard([&] { ScrollBy(0, vpos_ - v); });
  });
}

TScrollingWinControl::~TScrollingWinControl() = default;

QFrame* TScrollingWinControl::Frame() const { return static_cast<QFrame*>(Peer()); }

void TScrollingWinControl::SetBorderWidth(int value) {
  border_ = value;
  UpdateScrollBars();
  Realign();
}

// The peer's size minus border_ on every side. Bars and viewport are placed inside this rectangle.
TRect TScrollingWinControl::InnerRect() const { return Rect(border_, border_, Width() - border_, Height() - border_); }

int TScrollingWinControl::ClientWidth() const {
  const TRect in = InnerRect();
  // A visible vertical bar takes its width from the client area, and the result never drops below
  // 0.
  return std::max(0, in.Width() - (vbar_->isHidden() ? 0 : vbar_->width()));
}

int TScrollingWinControl::ClientHeight() const {
  const TRect in = InnerRect();
  return std::max(0, in.Height() - (hbar_->isHidden() ? 0 : hbar_->height()));
}

QWidget* TScrollingWinControl::ClientWidget() const { return viewport_; }

void TScrollingWinControl::SetAutoScroll(bool value) {
  if (value == autoScroll_) return;
  autoScroll_ = value;
  UpdateScrollBars();
}

void TScrollingWinControl::UpdatePeerGeometry() {
  TWinControl::UpdatePeerGeometry();
  UpdateScrollBars();
}

void TScrollingWinControl::ChildBoundsChanged(TControl* child) {
  TWinControl::ChildBoundsChanged(child);
  // While ScrollBy moves children, their bounds change one by one. Recomputing then would see a
  // half-moved layout, so ScrollBy recomputes once at the end instead.
  if (!scrolling_) UpdateScrollBars();
}

void TScrollingWinControl::UpdateScrollBars() {
  // Guards against re-entry, because setValue on the bars and Realign can both lead back here.
  if (updatingBars_) return;
  updatingBars_ = true;
  const int ext = Peer()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const TRect in = InnerRect();
  int right = 0;
  int bottom = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    const TControl* c = Controls(i);
    // Only visible children that are not aligned count. Aligned ones follow the view size and
    // would otherwise always fill it.
    if (!c->Visible() || c->Align() != alNone) continue;
    // Children are placed at their scrolled positions, so adding hpos_ and vpos_ gives the extent
    // in unscrolled coordinates, independent of the scroll position.
    right = std::max(right, c->Left() + c->Width() + hpos_);
    bottom = std::max(bottom, c->Top() + c->Height() + vpos_);
  }
  contentRight_ = right;
  contentBottom_ = bottom;
  bool needH = false;
  bool needV = false;
  if (autoScroll_) {
    // A bar narrows the view and may make the other one necessary.
    for (int pass = 0; pass < 2; ++pass) {
      needV = bottom > in.Height() - (needH ? ext : 0);
      needH = right > in.Width() - (needV ? ext : 0);
    }
  }
  // The view shrinks by the bar extent for each bar that is needed. The bars are placed along the
  // view's bottom and right edges.
  const int vw = std::max(0, in.Width() - (needV ? ext : 0));
  const int vh = std::max(0, in.Height() - (needH ? ext : 0));
  const bool viewChanged = viewport_->width() != vw || viewport_->height() != vh;
  viewport_->setGeometry(in.Left, in.Top, vw, vh);
  hbar_->setGeometry(in.Left, in.Top + vh, vw, ext);
  vbar_->setGeometry(in.Left + vw, in.Top, ext, vh);
  hbar_->setVisible(needH);
  vbar_->setVisible(needV);
  // The largest scroll position is the content beyond the view. With content 310 wide and a view
  // 284 wide this is 26, and it is 0 when everything fits.
  const int maxH = std::max(0, right - vw);
  const int maxV = std::max(0, bottom - vh);
  hbar_->setRange(0, maxH);
  hbar_->setPageStep(std::max(1, vw));
  hbar_->setSingleStep(8);
  hbar_->setValue(std::clamp(hpos_, 0, maxH));
  vbar_->setRange(0, maxV);
  vbar_->setPageStep(std::max(1, vh));
  vbar_->setSingleStep(8);
  vbar_->setValue(std::clamp(vpos_, 0, maxV));
  // The flag is cleared before Realign, so child moves during Realign can trigger a fresh
  // recompute.
  updatingBars_ = false;
  // Only a change in view size can move aligned children, so Realign is skipped otherwise.
  if (viewChanged) Realign();
  // Content that shrank below the scrolled position comes back into view.
  if (autoScroll_ && !scrolling_) {
    // If content shrank so that hpos_ is 40 while maxH is now 10, backX is 30. ScrollBy(30, 0)
    // brings hpos_ back to 10.
    const int backX = hpos_ > maxH ? hpos_ - maxH : 0;
    const int backY = vpos_ > maxV ? vpos_ - maxV : 0;
    if (backX > 0 || backY > 0) ScrollBy(backX, backY);
  }
}

void TScrollingWinControl::ScrollBy(int DeltaX, int DeltaY) {
  if (DeltaX == 0 && DeltaY == 0) return;
  // The positions change before the children move, so a recompute triggered inside sees the new
  // scroll state.
  hpos_ -= DeltaX;
  vpos_ -= DeltaY;
  scrolling_ = true;
  try {
    TWinControl::ScrollBy(DeltaX, DeltaY);
  } catch (...) {
    scrolling_ = false;
    throw;
  }
  scrolling_ = false;
  // One recompute after every child has moved.
  UpdateScrollBars();
}

void TScrollingWinControl::ScrollInView(TControl* AControl) {
  if (!AControl || AControl == this) return;
  int x = AControl->Left();
  int y = AControl->Top();
  const TWinControl* p = AControl->Parent();
  // Adds up the offsets of each parent to get the control's position in this control's client
  // coordinates.
  for (; p && p != this; p = p->Parent()) {
    x += p->Left();
    y += p->Top();
  }
  // A control that is not inside this one is ignored.
  if (p != this) return;
  int dx = 0;
  int dy = 0;
  if (x < 0)
    dx = -x;
  else if (x + AControl->Width() > ClientWidth())
    dx = std::max(ClientWidth() - (x + AControl->Width()), -x);
  if (y < 0)
    dy = -y;
  else if (y + AControl->Height() > ClientHeight())
    dy = std::max(ClientHeight() - (y + AControl->Height()), -y);
  ScrollBy(dx, dy);
}

bool TScrollingWinControl::ForwardWheel(QEvent* wheel) {
  // The vertical bar is preferred and the horizontal one is the fallback. With neither shown,
  // false lets the wheel event go on as usual.
  QScrollBar* bar = !vbar_->isHidden() ? vbar_ : !hbar_->isHidden() ? hbar_ : nullptr;
  if (!bar) return false;
  QCoreApplication::sendEvent(bar, wheel);
  return true;
}

bool TScrollingWinControl::PeerEvent(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && (watched == viewport_ || watched == Peer())) return ForwardWheel(event);
  return TWinControl::PeerEvent(watched, event);
}

// ---- TScrollBox ----

namespace {
const TEnumInfo& BorderStyleNames() {
  static const TEnumInfo info{{"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}};
  return info;
}
const TEnumInfo& BorderIconNames() {
  static const TEnumInfo info{{"biSystemMenu", "biMinimize", "biMaximize", "biHelp"}};
  return info;
}
const TEnumInfo& PositionNames() {
  static const TEnumInfo info{{"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
                               "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"}};
  return info;
}
}  // namespace

const TClassInfo& TScrollBox::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TScrollBox> b("TScrollBox", &TScrollingWinControl::StaticClass());
    b.Creatable();
    pub::Align(b);
    b.Bool("AutoScroll", &TScrollBox::AutoScroll, &TScrollBox::SetAutoScroll, true);
    b.Enum("BorderStyle", BorderStyleNames(), &TScrollBox::BorderStyle, &TScrollBox::SetBorderStyle, bsSingle);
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

// Sets the defaults that StaticClass declares: button-face colour, single border and 185x41.
TScrollBox::TScrollBox(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  InitColor(clBtnFace, false);
  SetBorderStyle(bsSingle);
  SetBounds(0, 0, 185, 41);
}

void TScrollBox::SetBorderStyle(TBorderStyle value) {
  borderStyle_ = value;
  const bool framed = value != bsNone;
  // A framed box gets a 2-pixel border width. InnerRect then keeps the viewport and bars inside
  // the drawn frame.
  Frame()->setFrameShape(framed ? QFrame::StyledPanel : QFrame::NoFrame);
  Frame()->setFrameShadow(QFrame::Sunken);
  SetBorderWidth(framed ? 2 : 0);
}

// ---- TCustomForm ----

namespace {
const char* kCannotFocus = "Cannot focus a disabled or invisible window";
}  // namespace

const TClassInfo& TCustomForm::StaticClass() {
  static const TClassInfo info = TClassBuilder<TCustomForm>("TCustomForm", &TScrollingWinControl::StaticClass()).Build();
  return info;
}

// The peer is created as a top-level window. Forms start hidden and do not take their parent's
// font.
TCustomForm::TCustomForm(TComponent* AOwner) : TScrollingWinControl(AOwner, true) {
  InitVisible(false);
  SetParentFont(false);
  InitColor(clBtnFace, false);
  ApplyWindowFlags();
  // The client area starts at 320x240. The outer size adds the frame that FrameWidth and
  // FrameHeight give for the current border style.
  SetBounds(0, 0, 320 + FrameWidth(), 240 + FrameHeight());
}

TCustomForm::~TCustomForm() {
  // Silence is called before DestroyComponents.
  Silence();
  // The controls' widgets live inside the window: free them first.
  DestroyComponents();
}

void TCustomForm::BeforeDestruction() {
  if (OnDestroy) Guard([&] { OnDestroy(this); });
  // Quitting the running modal loop lets RunModal return instead of waiting on a form that is
  // being destroyed.
  if (modalLoop_) modalLoop_->quit();
  TScrollingWinControl::BeforeDestruction();
}

std::string TCustomForm::GetText() const { return Peer()->windowTitle().toStdString(); }

void TCustomForm::SetText(const std::string& value) {
  Peer()->setWindowTitle(QString::fromStdString(value));
  TextChanged();
}

// Fixed frame sizes, not values asked from the window manager: 8 for sizeable styles, 6 for the
// other framed styles and 0 without a border.
int TCustomForm::FrameWidth() const {
  switch (borderStyle_) {
    case bsNone: return 0;
    case bsSizeable:
    case bsSizeToolWin: return 8;
    default: return 6;
  }
}

int TCustomForm::FrameHeight() const {
  switch (borderStyle_) {
    case bsNone: return 0;
    case bsToolWindow:
    // The caption adds 19, or 16 for tool windows. bsSizeable gives 27, bsDialog 25, bsToolWindow
    // 22 and bsSizeToolWin 24.
    case bsSizeToolWin: return FrameWidth() + 16;
    default: return FrameWidth() + 19;
  }
}

TRect TCustomForm::InnerRect() const {
  // A parented form acts as an ordinary scrolling control. A top-level form's client area is its
  // outer size minus the frame, and the peer is sized to that.
  if (Parent()) return TScrollingWinControl::InnerRect();
  return Rect(0, 0, std::max(0, Width() - FrameWidth()), std::max(0, Height() - FrameHeight()));
}

int TCustomForm::ClientWidth() const { return TScrollingWinControl::ClientWidth(); }
int TCustomForm::ClientHeight() const { return TScrollingWinControl::ClientHeight(); }

void TCustomForm::SetBorderStyle(TFormBorderStyle value) {
  if (value == borderStyle_) return;
  // The client area keeps its size; the outer size follows the frame.
  const int cw = Width() - FrameWidth();
  const int ch = Height() - FrameHeight();
  borderStyle_ = value;
  ApplyWindowFlags();
  // A sizeable form of 328x267 has a client area of 320x240. Switching to bsNone sets 320x240, and
  // switching to bsDialog sets 326x265.
  SetBounds(Left(), Top(), cw + FrameWidth(), ch + FrameHeight());
  UpdatePeerGeometry();
}

void TCustomForm::SetBorderIcons(TBorderIcons value) {
  if (value == borderIcons_) return;
  borderIcons_ = value;
  ApplyWindowFlags();
}

void TCustomForm::ApplyWindowFlags() {
  // The window type follows the style: Dialog for bsDialog, Tool for the tool styles, and a plain
  // Window otherwise.
  Qt::WindowFlags flags = Qt::Window;
  if (borderStyle_ == bsDialog) flags = Qt::Dialog;
  if (borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin) flags = Qt::Tool;
  // CustomizeWindowHint makes Qt use only the hints given here instead of its default set of
  // title-bar buttons.
  flags |= Qt::CustomizeWindowHint;
  if (borderStyle_ == bsNone) {
    flags |= Qt::FramelessWindowHint;
  } else {
    flags |= Qt::WindowTitleHint;
    if (borderIcons_ & biSystemMenu) {
      flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      // Minimize is left off dialogs and maximize is left off forms that cannot be resized,
      // whatever BorderIcons says. Every button needs biSystemMenu.
      if ((borderIcons_ & biMinimize) && borderStyle_ != bsDialog) flags |= Qt::WindowMinimizeButtonHint;
      if ((borderIcons_ & biMaximize) && Sizeable()) flags |= Qt::WindowMaximizeButtonHint;
      if (borderIcons_ & biHelp) flags |= Qt::WindowContextHelpButtonHint;
    }
  }
  // setWindowFlags hides a visible widget, so it is skipped when nothing changes, and a shown
  // window is shown again afterwards.
  if (Peer()->windowFlags() == flags) return;
  const bool shown = Peer()->isVisible();
  Peer()->setWindowFlags(flags);
  if (shown) Peer()->show();
}

void TCustomForm::UpdatePeerGeometry() {
  if (Parent()) {
    TScrollingWinControl::UpdatePeerGeometry();
    return;
  }
  // syncingGeometry_ makes PeerEvent ignore the Move and Resize events that these calls cause, so
  // they are not written back through SetBounds.
  syncingGeometry_ = true;
  const TRect in = InnerRect();
  Peer()->move(Left(), Top());
  if (Sizeable()) {
    Peer()->setMinimumSize(0, 0);
    // Clears the limits that an earlier fixed-size style set, because without that a resize could
    // not go past them.
    Peer()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    Peer()->resize(in.Width(), in.Height());
  } else {
    // Fixed size keeps the user from resizing a form whose style is not sizeable.
    Peer()->setFixedSize(in.Width(), in.Height());
  }
  syncingGeometry_ = false;
  UpdateScrollBars();
}

void TCustomForm::UpdatePeerVisibility() {
  if (Parent()) {
    TScrollingWinControl::UpdatePeerVisibility();
    return;
  }
  Peer()->setVisible(Visible());
}

void TCustomForm::PlaceByPosition() {
  // Placement happens once, on the first show. positioned_ is set even for poDesigned and the
  // other styles that return below, so a later change of Position has no effect once the form has
  // been shown.
  if (positioned_ || Parent()) return;
  positioned_ = true;
  QRect area;
  switch (position_) {
    case poScreenCenter:
    case poDesktopCenter:
      if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
      break;
    case poMainFormCenter:
    case poOwnerFormCenter: {
      const TCustomForm* over = position_ == poOwnerFormCenter ? dynamic_cast<TCustomForm*>(Owner())
                                                               : (Application ? Application->MainForm() : nullptr);
      if (over && over != this)
        area = QRect(over->Left(), over->Top(), over->Width(), over->Height());
      else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
      break;
    }
    default:
      return;
  }
  if (area.isEmpty()) return;
  // Centres the current size in the area. On a 1920x1040 area at (0, 0), a 328x267 form goes to
  // (796, 386).
  SetBounds(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2, Width(), Height());
}

void TCustomForm::SetVisible(bool value) {
  if (value == Visible()) return;
  if (IsLoading()) {
    // While loading, only the flag is recorded. Loaded shows the form once every property has been
    // read.
    InitVisible(value);
    return;
  }
  if (Parent()) {
    TScrollingWinControl::SetVisible(value);
    return;
  }
  if (value) {
    PlaceByPosition();
    // OnShow runs before the window appears, after its position is set.
    if (OnShow) OnShow(this);
    // Qt focuses a control of its choosing as the window appears; the form
    // decides instead, so those focus changes are not Enter and Exit.
    showing_ = true;
    try {
      TScrollingWinControl::SetVisible(true);
    } catch (...) {
      showing_ = false;
      throw;
    }
    showing_ = false;
    // The remembered active control gets focus if it can still take it. Otherwise the first
    // control in tab order with TabStop set gets focus.
    if (activeControl_ && activeControl_->CanFocus())
      FocusControl(activeControl_);
    else
      SelectFirst();
  } else {
    // OnHide runs while the window is still visible.
    if (OnHide) OnHide(this);
    TScrollingWinControl::SetVisible(false);
  }
}

void TCustomForm::Loaded() {
  const bool show = Visible();
  // Clearing the flag first makes the SetVisible(true) below do real work, because SetVisible
  // returns early when the value is unchanged. Positioning, OnShow and focus then run after the
  // base Loaded has finished.
  InitVisible(false);
  TScrollingWinControl::Loaded();
  if (show) SetVisible(true);
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TCustomForm::Close() {
  if (modal_) {
    SetModalResult(mrCancel);
    return;
  }
  // OnCloseQuery can veto here, and then nothing else happens.
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  // Closing the main form hides it and ends the application for every action except caNone.
  if (Application && Application->MainForm() == this) {
    Hide();
    Application->Terminate();
    return;
  }
  switch (action) {
    case caHide: Hide(); break;
    case caMinimize: Peer()->showMinimized(); break;
    // caFree and any other action value release the form.
    default: Release(); break;
  }
}

void TCustomForm::Release() {
  // Free is queued on the Qt event loop. The form is deleted after the current handler returns,
  // not while its code may still be on the stack.
  QMetaObject::invokeMethod(Bridge(), [this] { Free(); }, Qt::QueuedConnection);
}

void TCustomForm::SetModalResult(TModalResult value) {
  modalResult_ = value;
  // Only a real result ends the modal loop. Setting mrNone keeps it running.
  if (modal_ && value != mrNone && modalLoop_) modalLoop_->quit();
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || !Enabled()) throw EInvalidOperation("Cannot make a visible window modal");
  // With an application object, the run goes through its Dialogs, which call back into RunModal.
  // Otherwise it runs directly here.
  if (Application) return Application->Dialogs().ModalForm(*this);
  return RunModal(nullptr);
}

TModalResult TCustomForm::RunModal(const std::function<void()>& whileShown, const std::function<void()>& stuck) {
  if (Visible() || !Enabled()) throw EInvalidOperation("Cannot make a visible window modal");
  QEventLoop loop;
  modalResult_ = mrNone;
  modal_ = true;
  modalLoop_ = &loop;
  // finish runs on both the normal and the exceptional exit. The form then stops being modal and
  // stops blocking other windows.
  auto finish = [&] {
    modalLoop_ = nullptr;
    modal_ = false;
    Peer()->setWindowModality(Qt::NonModal);
  };
  try {
    Peer()->setWindowModality(Qt::ApplicationModal);
    Show();
    bool acted = false;
    if (whileShown) {
      // whileShown runs once after the loop has started. The timer's context is loop, so it goes
      // with the loop. After the call, acted makes the code below stop instead of waiting.
      QTimer::singleShot(0, &loop, [&] {
        whileShown();
        acted = true;
        loop.quit();
      });
    }
    for (;;) {
      // The loop is entered only while no result is set and the application is still running. A
      // result set before the loop starts, such as one set from OnShow, skips the wait.
      if (modalResult_ == mrNone && !(Application && Application->Terminated())) loop.exec();
      // Ending the application cancels the dialog.
      if (Application && Application->Terminated()) modalResult_ = mrCancel;
      // CloseModal can veto the close. It then resets the result to mrNone and the loop waits
      // again.
      if (modalResult_ != mrNone && CloseModal()) break;
      if (acted) {
        if (stuck) stuck();
        // If whileShown left the form open, stuck is told and the result becomes mrCancel, so a
        // scripted run never waits for user input.
        if (modalResult_ == mrNone) modalResult_ = mrCancel;
        break;
      }
    }
    Hide();
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return modalResult_;
}

bool TCustomForm::CloseModal() {
  TCloseAction action = caHide;
  // The default action is caHide. A vetoed query becomes caNone and OnClose is skipped, while
  // otherwise OnClose may change the action.
  if (!CloseQuery()) action = caNone;
  if (action != caNone) DoClose(action);
  // A veto is ignored once the application has been told to end, so the modal loop still exits.
  if (action == caNone && !(Application && Application->Terminated())) {
    modalResult_ = mrNone;
    return false;
  }
  if (action == caFree) Release();
  return true;
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  // A control is accepted only if it can take focus now. On a hidden form it is only remembered
  // and gets focus when SetVisible shows the form.
  if (control && !control->CanFocus()) throw EInvalidOperation(kCannotFocus);
  activeControl_ = control;
  if (control && Visible() && Peer()->isVisible()) FocusControl(control);
}

void TCustomForm::FocusControl(TWinControl* control) {
  if (!control->CanFocus()) throw EInvalidOperation(kCannotFocus);
  // activeControl_ is set before the form's own state is checked. A throw on a hidden or disabled
  // form still leaves the control to be focused when the form is shown.
  activeControl_ = control;
  if (!Visible() || !Enabled() || !Peer()->isVisible()) throw EInvalidOperation(kCannotFocus);
  // In an inactive window this only marks the widget to focus once the
  // window is active.
  control->FocusWidget()->setFocus(Qt::OtherFocusReason);
  if (!Peer()->isActiveWindow()) {
    // Window managers (and the offscreen platform) activate a window later
    // or not at all; the application makes it its active window at once so
    // that the focus is where the program put it.
    Peer()->activateWindow();
    if (!Peer()->isActiveWindow()) QApplication::setActiveWindow(Peer());
    control->FocusWidget()->setFocus(Qt::OtherFocusReason);
  }
  FocusedControlChanged(control);
}

void TCustomForm::FocusedControlChanged(TWinControl* control) {
  // Focus changes during showing or destruction raise no Enter or Exit.
  if (control == focusedControl_ || IsDestroying() || showing_) return;
  TWinControl* old = focusedControl_;
  focusedControl_ = control;
  activeControl_ = control;
  // Exit on the old control comes before Enter on the new one. The second test skips Enter if the
  // Exit handler moved focus elsewhere.
  if (old) old->DoExit();
  if (control && focusedControl_ == control) control->DoEnter();
}

void TCustomForm::ControlRemoved(TControl* control) {
  auto* container = dynamic_cast<TWinControl*>(control);
  // A control leaves if it is the removed control or lies inside it, so removing a panel also
  // clears a focused edit box inside that panel.
  auto leaves = [&](TWinControl* c) { return c && (c == control || (container && container->ContainsControl(c))); };
  if (leaves(activeControl_)) activeControl_ = nullptr;
  if (leaves(focusedControl_)) focusedControl_ = nullptr;
}

void TCustomForm::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  const int n = static_cast<int>(list.size());
  if (n == 0) return;
  const auto found = std::find(list.begin(), list.end(), CurControl);
  // If CurControl is not in the list, the search starts just before the first entry when going
  // forward, or just after the last when going back.
  const int start = found == list.end() ? (GoForward ? -1 : n) : static_cast<int>(found - list.begin());
  for (int step = 1; step <= n; ++step) {
    // Wraps in both directions. With n 5 and start 4, forward step 1 gives (5 % 5 + 5) % 5 = 0.
    // With start 0, backward step 1 gives (-1 % 5 + 5) % 5 = 4.
    const int i = ((GoForward ? start + step : start - step) % n + n) % n;
    TWinControl* c = list[static_cast<std::size_t>(i)];
    // Coming back round to CurControl means no other control can take focus, and focus stays where
    // it was.
    if (c == CurControl) return;
    if (c->CanFocus() && (!CheckTabStop || c->TabStop())) {
      FocusControl(c);
      return;
    }
  }
}

void TCustomForm::SelectFirst() { SelectNext(nullptr, true, true); }

TButton* TCustomForm::FindButton(bool defaultButton) const {
  // A stack-based search through every nested container. Containers pushed later are searched
  // first, so the match found is not necessarily the first button in tab order.
  std::vector<const TWinControl*> pending{this};
  while (!pending.empty()) {
    const TWinControl* w = pending.back();
    pending.pop_back();
    for (int i = 0; i < w->ControlCount(); ++i) {
      TControl* c = w->Controls(i);
      if (auto* b = dynamic_cast<TButton*>(c)) {
        const bool wanted = defaultButton ? b->Default() : b->Cancel();
        if (wanted && b->Visible() && b->Enabled()) return b;
      }
      if (auto* child = dynamic_cast<const TWinControl*>(c)) pending.push_back(child);
    }
  }
  return nullptr;
}

bool TCustomForm::DialogKey(TWinControl* from, TKey key, TShiftState shift) {
  // Tab without Ctrl or Alt moves focus, and Shift makes it go backward. A control that wants Tab
  // for itself keeps it.
  if (key == VK_TAB && !(shift & (ssCtrl | ssAlt)) && !from->WantsKey(VK_TAB)) {
    SelectNext(from, (shift & ssShift) == 0, true);
    return true;
  }
  // Alt+Enter is left to the control.
  if (key == VK_RETURN && !(shift & ssAlt) && !from->WantsKey(VK_RETURN)) {
    // A focused button acts as the default one.
    if (auto* b = dynamic_cast<TButton*>(from)) {
      b->Click();
      return true;
    }
    if (TButton* b = FindButton(true)) {
      b->Click();
      return true;
    }
  }
  if (key == VK_ESCAPE && !from->WantsKey(VK_ESCAPE)) {
    if (TButton* b = FindButton(false)) {
      b->Click();
      return true;
    }
  }
  // false tells the caller the key was not used, so it goes on to the control.
  return false;
}

bool TCustomForm::PeerEvent(QObject* watched, QEvent* event) {
  if (watched == Peer() && !Parent()) {
    switch (event->type()) {
      case QEvent::Close:
        // Ignoring the Qt close event leaves the decision to Close, which may hide, free,
        // minimize, veto or end a modal run.
        Guard([&] { Close(); });
        event->ignore();
        return true;
      case QEvent::Resize:
        if (!syncingGeometry_ && Peer()->isVisible()) {
          const QSize s = Peer()->size();
          const TRect in = InnerRect();
          if (s.width() != in.Width() || s.height() != in.Height()) {
            syncingGeometry_ = true;
            // A user resize changes the peer's size, which is the client area. Adding the frame
            // back gives the form's outer bounds.
            Guard([&] { SetBounds(Left(), Top(), s.width() + FrameWidth(), s.height() + FrameHeight()); });
            syncingGeometry_ = false;
          }
        }
        // Returning false lets the event go on through normal Qt handling.
        return false;
      case QEvent::Move:
        if (!syncingGeometry_ && Peer()->isVisible()) {
          const QPoint p = Peer()->pos();
          if (p.x() != Left() || p.y() != Top()) {
            syncingGeometry_ = true;
            Guard([&] { SetBounds(p.x(), p.y(), Width(), Height()); });
            syncingGeometry_ = false;
          }
        }
        return false;
      case QEvent::WindowActivate:
        if (OnActivate) Guard([&] { OnActivate(this); });
        return false;
      default:
        break;
    }
  }
  return TScrollingWinControl::PeerEvent(watched, event);
}

void TCustomForm::ReadForm(const std::string& text, const TClassRegistry& registry, const std::string& sourceName) {
  TFormReader(registry).ReadInto(*this, text, sourceName);
}

// The form is read from the Qt resource ":/forms/" plus the class name and ".qfm". A form of class
// TMainForm reads ":/forms/TMainForm.qfm".
std::string TCustomForm::FormResourceName() const { return ClassName() + ".qfm"; }

void TCustomForm::InitializeForm() {
  // Reading needs the application's class registry to create the components listed in the form
  // text.
  if (!Application) throw EInvalidOperation("Forms are read through the application object, which does not exist");
  const std::string name = FormResourceName();
  QFile file(QString::fromStdString(":/forms/" + name));
  if (!file.open(QIODevice::ReadOnly)) throw EResNotFound("Resource " + name + " not found");
  const QByteArray bytes = file.readAll();
  ReadForm(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), Application->Classes(), name);
  // OnCreate runs after reading, so its handler sees every loaded component and property.
  if (OnCreate) Guard([&] { OnCreate(this); });
}

// ---- TForm ----

const TClassInfo& TForm::StaticClass() {
  static const TClassInfo info = [] {
    TClassBuilder<TForm> b("TForm", &TCustomForm::StaticClass());
    b.Creatable();
    b.Bool("AutoScroll", &TForm::AutoScroll, &TForm::SetAutoScroll, true);
    b.Set("BorderIcons", BorderIconNames(), &TForm::BorderIcons, &TForm::SetBorderIcons,
          biSystemMenu | biMinimize | biMaximize);
    b.Enum("BorderStyle", BorderStyleNames(), &TForm::BorderStyle, &TForm::SetBorderStyle, bsSizeable);
    pub::Caption(b);
    // The client size is written only when AutoScroll is off.
    b.Int("ClientHeight", &TControl::ClientHeight, &TControl::SetClientHeight)
        .StoredIf([](const TForm& f) { return !f.AutoScroll(); });
    b.Int("ClientWidth", &TControl::ClientWidth, &TControl::SetClientWidth)
        .StoredIf([](const TForm& f) { return !f.AutoScroll(); });
    // Declared as the window colour, so that a form's button-face colour is
    // always written.
    pub::Color(b, clWindow);
    pub::Enabled(b);
    pub::Font(b);
    pub::Hint(b);
    b.Bool("KeyPreview", &TForm::KeyPreview, &TForm::SetKeyPreview, false);
    b.Bool("OldCreateOrder", &TForm::OldCreateOrder, &TForm::SetOldCreateOrder);
    pub::PopupMenu(b);
    b.Enum("Position", PositionNames(), &TForm::Position, &TForm::SetPosition, poDesigned);
    b.Bool("ShowHint", &TControl::ShowHint, &TControl::SetShowHint, false);
    // Forms default to hidden. A stored Visible of true makes Loaded show the form.
    pub::Visible(b, false);
    b.Event("OnActivate", &TForm::OnActivate);
    b.Event("OnClick", &TControl::OnClick);
    b.Event("OnClose", &TForm::OnClose);
    b.Event("OnCloseQuery", &TForm::OnCloseQuery);
    b.Event("OnCreate", &TForm::OnCreate);
    b.Event("OnDestroy", &TForm::OnDestroy);
    b.Event("OnHide", &TForm::OnHide);
    b.Event("OnKeyDown", &TWinControl::OnKeyDown);
    b.Event("OnKeyPress", &TWinControl::OnKeyPress);
    b.Event("OnKeyUp", &TWinControl::OnKeyUp);
    pub::MouseEvents(b);
    b.Event("OnResize", &TControl::OnResize);
    b.Event("OnShow", &TForm::OnShow);
    b.Int("PixelsPerInch", &TForm::PixelsPerInch, &TForm::SetPixelsPerInch);
    b.Int("TextHeight", &TForm::TextHeight, &TForm::SetTextHeight);
    return b.Build();
  }();
  return info;
}

TForm::TForm(TComponent* AOwner) : TCustomForm(AOwner) {}

}  // namespace qdb
