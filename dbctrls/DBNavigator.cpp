// The navigator: its buttons, their layout, their enabled states and their
// actions on the dataset.
#include "dbctrls/DBNavigator.h"

#include "core/ClassBuilder.h"
#include "ui/Application.h"
#include "dbctrls/NavigatorGlyphs.h"
#include "ui/Published.h"

namespace qdb {

namespace {

// Indexed in the order of TNavigateBtn; a button shows its entry here only when the Hints list has
// no non-empty line at its index.
const char* const kDefaultHints[NavButtonCount] = {
    "First record", "Prior record", "Next record", "Last record",  "Insert record",
    "Delete record", "Edit record", "Post edit",   "Cancel edit", "Refresh data",
};

const char* const kDeleteQuestion = "Delete record?";

}  // namespace

// Names follow the button order, so a name's position is the bit used in the VisibleButtons set.
const TEnumInfo& NavigateBtnNames() {
  static const TEnumInfo info{
      {"nbFirst", "nbPrior", "nbNext", "nbLast", "nbInsert", "nbDelete", "nbEdit", "nbPost", "nbCancel", "nbRefresh"}};
  return info;
}

// ---- TNavButton ----

const TClassInfo& TNavButton::StaticClass() {
  static const TClassInfo info = TClassBuilder<TNavButton>("TNavButton", &TSpeedButton::StaticClass()).Build();
  return info;
}

// The navigator owns each button as its component owner, and the button keeps its own index so
// that a click can tell the navigator which action to run.
TNavButton::TNavButton(TDBNavigator& navigator, TNavigateBtn index)
    : TSpeedButton(&navigator), navigator_(navigator), index_(index) {
  SetNumGlyphs(2);
  TBitmap glyph;
  glyph.SetImage(NavigatorGlyph(index));
  SetGlyph(&glyph);
}

// The dataset action runs before the base class's click handling.
void TNavButton::Click() {
  navigator_.BtnClick(index_);
  TSpeedButton::Click();
}

// ---- TDBNavigator ----

const TClassInfo& TDBNavigator::StaticClass() {
  // Built once, on the first call, by the lambda invoked in place.
  static const TClassInfo info = [] {
    using N = TDBNavigator;
    TClassBuilder<N> b("TDBNavigator", &TCustomControl::StaticClass());
    b.Creatable();
    pub::Align(b);
    b.Bool("ConfirmDelete", &N::ConfirmDelete, &N::SetConfirmDelete, true);
    b.Ref("DataSource", &N::DataSource, &N::SetDataSource);
    pub::Enabled(b);
    b.Bool("Flat", &N::Flat, &N::SetFlat, false);
    b.Strings("Hints", [](N& n) -> TStringList& { return n.Hints(); });
    b.Bool("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint, false);
    pub::PopupMenu(b);
    // ShowHint is written to the form file only when it is not taken from the parent.
    b.Bool("ShowHint", &TControl::ShowHint, &TControl::SetShowHint, true)
        .StoredIf([](const N& n) { return !n.ParentShowHint(); });
    pub::TabOrder(b);
    pub::TabStop(b, false);
    pub::Visible(b);
    b.Set("VisibleButtons", NavigateBtnNames(), &N::VisibleButtons, &N::SetVisibleButtons, AllNavButtons);
    b.Event("BeforeAction", &N::BeforeAction);
    b.Event("OnClick", &N::OnNavClick);
    b.Event("OnEnter", &TWinControl::OnEnter);
    b.Event("OnExit", &TWinControl::OnExit);
    return b.Build();
  }();
  return info;
}

// Every button is created and parented here, so buttons_ never holds a null entry, which
// LayoutButtons, SetFlat and UpdateButtons rely on.
TDBNavigator::TDBNavigator(TComponent* AOwner) : TCustomControl(AOwner) {
  for (int i = 0; i < NavButtonCount; ++i) {
    auto* button = new TNavButton(*this, static_cast<TNavigateBtn>(i));
    button->SetParent(this);
    buttons_[static_cast<std::size_t>(i)] = button;
  }
  hints_.OnChange = TNotifyEvent([this](TObject* sender) { HintsChanged(sender); });
  SetShowHint(true);
  // No data source is linked yet, so UpdateButtons leaves every button disabled.
  UpdateHints();
  SetBounds(0, 0, 241, 25);
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() {
  // The link must not call back into a navigator whose buttons are gone.
  link_.SetDataSource(nullptr);
}

// The free notification moves to the new source, so that Notification can clear the link when that
// source is destroyed.
void TDBNavigator::SetDataSource(TDataSource* value) {
  if (value == link_.DataSource()) return;
  if (link_.DataSource()) RemoveFreeNotification(link_.DataSource());
  link_.SetDataSource(value);
  if (value) FreeNotification(value);
  UpdateButtons();
}

void TDBNavigator::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == link_.DataSource()) {
    link_.SetDataSource(nullptr);
    UpdateButtons();
  }
}

void TDBNavigator::SetVisibleButtons(TNavButtonSet value) {
  // Bits past the last known button are dropped.
  visibleButtons_ = value & AllNavButtons;
  LayoutButtons();
}

void TDBNavigator::SetFlat(bool value) {
  flat_ = value;
  for (TNavButton* b : buttons_) b->SetFlat(value);
}

void TDBNavigator::UpdateHints() {
  for (int i = 0; i < NavButtonCount; ++i) {
    // A short or partly blank Hints list is allowed: with three lines, buttons 3 to 9 keep their
    // default hints, as does any button whose line is empty.
    const bool own = i < hints_.Count() && !hints_.Strings(i).empty();
    buttons_[static_cast<std::size_t>(i)]->SetHint(own ? hints_.Strings(i) : kDefaultHints[i]);
  }
}

void TDBNavigator::Loaded() {
  TCustomControl::Loaded();
  // Sizes read from a form file come without Resize.
  LayoutButtons();
}

void TDBNavigator::Resize() {
  LayoutButtons();
  TCustomControl::Resize();
}

// The shown buttons share the width; the pixels that do not divide evenly
// go one each to the first buttons, so that the row ends at the right edge.
void TDBNavigator::LayoutButtons() {
  int shown = 0;
  for (int i = 0; i < NavButtonCount; ++i)
    if (visibleButtons_ & (1u << i)) ++shown;
  const int width = ClientWidth();
  // The shown count is checked first to avoid dividing by zero when no button is shown; in that
  // case every button is hidden anyway.
  const int base = shown > 0 ? width / shown : 0;
  int extra = shown > 0 ? width % shown : 0;
  int x = 0;
  for (int i = 0; i < NavButtonCount; ++i) {
    TNavButton* b = buttons_[static_cast<std::size_t>(i)];
    if (!(visibleButtons_ & (1u << i))) {
      b->SetVisible(false);
      continue;
    }
    // For a width of 241 and ten shown buttons, base is 24 and extra is 1, so the first button is
    // 25 pixels wide and the rest 24, which adds up to 241.
    const int w = base + (extra > 0 ? 1 : 0);
    if (extra > 0) --extra;
    b->SetBounds(x, 0, w, ClientHeight());
    b->SetVisible(true);
    x += w;
  }
}

void TDBNavigator::EnabledChanged() {
  TCustomControl::EnabledChanged();
  UpdateButtons();
}

// Moves are enabled by position when the dataset knows record numbers
// (Bof and Eof only say that a move already ran into an end); editing
// buttons need a dataset that may be changed.
void TDBNavigator::UpdateButtons() {
  // Value-initialised to false, so every button stays disabled when the navigator is disabled, the
  // link is inactive or there is no dataset.
  std::array<bool, NavButtonCount> on{};
  TDataSet* ds = link_.DataSet();
  if (Enabled() && link_.Active() && ds) {
    const bool editing = link_.Editing();
    const bool canModify = !link_.ReadOnly() && ds->CanModify();
    const bool empty = ds->IsEmpty();
    bool atFirst = ds->Bof();
    bool atLast = ds->Eof();
    const int recNo = ds->RecNo();
    // RecordCount is asked only when a record number is known.
    const int count = recNo > 0 ? ds->RecordCount() : 0;
    // With RecNo 1 of 5, First and Prior are disabled and Next and Last enabled, whatever Bof and
    // Eof say.
    if (recNo > 0 && count > 0) {
      atFirst = recNo == 1;
      atLast = recNo == count;
    }
    on[nbFirst] = on[nbPrior] = !empty && !atFirst;
    on[nbNext] = on[nbLast] = !empty && !atLast;
    on[nbInsert] = canModify;
    on[nbDelete] = canModify && !empty;
    on[nbEdit] = canModify && !editing && !empty;
    on[nbPost] = on[nbCancel] = canModify && editing;
    on[nbRefresh] = !editing;
  }
  for (int i = 0; i < NavButtonCount; ++i) buttons_[static_cast<std::size_t>(i)]->SetEnabled(on[static_cast<std::size_t>(i)]);
}

void TDBNavigator::BtnClick(TNavigateBtn index) {
  TDataSet* ds = link_.DataSet();
  // Without an active dataset nothing runs, not even BeforeAction.
  if (!ds || !link_.Active()) return;
  if (BeforeAction) BeforeAction(this, index);
  switch (index) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    case nbInsert: ds->Insert(); break;
    case nbDelete:
      // Any answer but Yes returns before the delete, so OnNavClick is not fired.
      if (confirmDelete_ && MessageDlg(kDeleteQuestion, mtConfirmation, mbYesNo) != mrYes) return;
      ds->Delete();
      break;
    case nbEdit: ds->Edit(); break;
    case nbPost: ds->Post(); break;
    case nbCancel: ds->Cancel(); break;
    case nbRefresh: ds->Refresh(); break;
  }
  if (OnNavClick) OnNavClick(this, index);
}

// Only the background is filled; the buttons are child controls that paint themselves.
void TDBNavigator::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
}

}  // namespace qdb
