// The navigator and its buttons: class information, construction of the
// ten buttons with their pictures, binding to a data source, the enabled
// states and the click handlers.
#include "controls/UQuorvelDBNavigator.h"

#include "controls/NavGlyphs.h"
#include "controls/UQuorvelDataSource.h"
#include "core/ClassBuilder.h"
#include "ui/Application.h"

namespace qdb {

namespace {

constexpr int kHeight = 31;
const char* const kDeleteQuestion = "確定要刪除資料??";

struct ButtonLayout {
  const char* caption;
  int left;
  void (TQuorvelDBNavigator::*click)(TObject*);
};

constexpr ButtonLayout kLayout[kNavButtonCount] = {
    {"First", 2, &TQuorvelDBNavigator::BtnFirstClick},     {"Prior", 63, &TQuorvelDBNavigator::BtnPriorClick},
    {"Next", 123, &TQuorvelDBNavigator::BtnNextClick},     {"Last", 183, &TQuorvelDBNavigator::BtnLastClick},
    {"Insert", 266, &TQuorvelDBNavigator::BtnAddClick},    {"Edit", 326, &TQuorvelDBNavigator::BtnEditClick},
    {"Delete", 386, &TQuorvelDBNavigator::BtnDeleteClick}, {"Query", 446, &TQuorvelDBNavigator::BtnQueryClick},
    {"Post", 506, &TQuorvelDBNavigator::BtnSaveClick},     {"Cancel", 566, &TQuorvelDBNavigator::BtnCancelClick},
};

template <TNavButton Which>
void PublishButton(TClassBuilder<TQuorvelDBNavigator>& b, const char* name) {
  b.Nested(std::string("Btn") + name + "Pic", [](TQuorvelDBNavigator& n) -> TBitmap& { return n.ButtonPic(Which); });
}

template <TNavButton Which>
void PublishCaption(TClassBuilder<TQuorvelDBNavigator>& b, const char* name) {
  using T = TQuorvelDBNavigator;
  b.Str(std::string("Btn") + name + "Caption", &T::CaptionOf<Which>, &T::SetCaptionOf<Which>);
}

}  // namespace

// ---- TNavBtn ----

const TClassInfo& TNavBtn::StaticClass() {
  // Enabled (default true) comes published from the button classes.
  static const TClassInfo info = TClassBuilder<TNavBtn>("TNavBtn", &TBitBtn::StaticClass()).Creatable().Build();
  return info;
}

TNavBtn::TNavBtn(TComponent* AOwner) : TBitBtn(AOwner) {
  SetBounds(Left(), 2, 60, 28);
  SetNumGlyphs(2);
}

// ---- TQuorvelDBNavigator ----

const TClassInfo& TQuorvelDBNavigator::StaticClass() {
  using T = TQuorvelDBNavigator;
  static const TClassInfo info = [] {
    TClassBuilder<T> b("TQuorvelDBNavigator", &TPanel::StaticClass());
    b.Creatable();
    b.Bool("ConfirmDelete", &T::ConfirmDelete, &T::SetConfirmDelete);
    b.Ref("DataSource", &T::DataSource, &T::SetDataSource);
    PublishButton<nbFirst>(b, "First");
    PublishButton<nbPrior>(b, "Prior");
    PublishButton<nbNext>(b, "Next");
    PublishButton<nbLast>(b, "Last");
    PublishButton<nbAdd>(b, "Add");
    PublishButton<nbEdit>(b, "Edit");
    PublishButton<nbDelete>(b, "Delete");
    PublishButton<nbQuery>(b, "Query");
    PublishButton<nbSave>(b, "Save");
    PublishButton<nbCancel>(b, "Cancel");
    PublishCaption<nbFirst>(b, "First");
    PublishCaption<nbPrior>(b, "Prior");
    PublishCaption<nbNext>(b, "Next");
    PublishCaption<nbLast>(b, "Last");
    PublishCaption<nbAdd>(b, "Add");
    PublishCaption<nbEdit>(b, "Edit");
    PublishCaption<nbDelete>(b, "Delete");
    PublishCaption<nbQuery>(b, "Query");
    PublishCaption<nbSave>(b, "Save");
    PublishCaption<nbCancel>(b, "Cancel");
    b.Event("OnBeforeNavBtnClick", &T::OnBeforeNavBtnClick);
    b.Event("OnAfterNavBtnClick", &T::OnAfterNavBtnClick);
    return b.Build();
  }();
  return info;
}

TQuorvelDBNavigator::TQuorvelDBNavigator(TComponent* AOwner) : TPanel(AOwner) {
  SetCaption(" ");
  SetColor(RGB(242, 245, 180));
  SetBounds(Left(), Top(), 630, kHeight);
  SetBevelInner(bvLowered);
  SetBevelOuter(bvRaised);
  FConfirmDelete = true;
  for (int i = 0; i < kNavButtonCount; ++i) {
    // No owner: the buttons are stored through the navigator's picture and
    // caption properties, never as components of the form.
    auto* button = new TNavBtn(nullptr);
    FButtons[i] = button;
    button->SetCaption(kLayout[i].caption);
    button->SetLeft(kLayout[i].left);
    DrawNavGlyph(static_cast<TNavButton>(i), button->Glyph());
    button->SetParent(this);
    const auto click = kLayout[i].click;
    button->OnClick = TNotifyEvent([this, click](TObject* Sender) { (this->*click)(Sender); });
  }
}

TQuorvelDBNavigator::~TQuorvelDBNavigator() {
  if (FDataSource && FDataSource->IndexOfControl(this) >= 0) FDataSource->UnregisterNavigator(this);
  for (TNavBtn*& button : FButtons) FreeAndNil(button);
}

void TQuorvelDBNavigator::Resize() {
  // The height is fixed; the width is free and the buttons do not move.
  SetHeight(kHeight);
}

void TQuorvelDBNavigator::Loaded() {
  TPanel::Loaded();
  // Sizes read from a form do not run Resize while loading.
  SetHeight(kHeight);
}

void TQuorvelDBNavigator::Notification(TComponent* AComponent, TOperation Operation) {
  TPanel::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FDataSource) FDataSource = nullptr;
}

void TQuorvelDBNavigator::SetDataSource(TQuorvelDataSource* Value) {
  if (FDataSource) {
    FDataSource->UpdateNavigators();
    FDataSource->UnregisterNavigator(this);
  }
  FDataSource = Value;
  if (!Value) return;
  Value->FreeNotification(this);
  Value->RegisterNavigator(this);
  Value->UpdateNavigators();
}

void TQuorvelDBNavigator::SetButtonsEnabled(bool First, bool Prior, bool Next, bool Last, bool Add, bool Edit,
                                            bool Delete, bool Query, bool Save, bool Cancel) {
  const bool states[kNavButtonCount] = {First, Prior, Next, Last, Add, Edit, Delete, Query, Save, Cancel};
  for (int i = 0; i < kNavButtonCount; ++i) FButtons[i]->SetEnabled(states[i]);
}

// ---- clicks ----

IFileDataSet* TQuorvelDBNavigator::ClickEngine() const {
  if (!FDataSource || !FDataSource->DataSet()) return nullptr;
  return FDataSource->DataSet()->Engine();
}

void TQuorvelDBNavigator::Before(TNavButton Which, const char* BtnName) {
  if (OnBeforeNavBtnClick) OnBeforeNavBtnClick(FButtons[Which], BtnName);
}

void TQuorvelDBNavigator::After(TNavButton Which, const char* BtnName) {
  if (OnAfterNavBtnClick) OnAfterNavBtnClick(FButtons[Which], BtnName);
}

void TQuorvelDBNavigator::Move(TNavButton Which, const char* BtnName, void (TQuorvelDataSource::*prepare)(),
                               void (IFileDataSet::*move)()) {
  IFileDataSet* engine = ClickEngine();
  if (!engine) return;
  (FDataSource->*prepare)();
  Before(Which, BtnName);
  (engine->*move)();
  After(Which, BtnName);
  // An event handler may have unbound the navigator.
  if (FDataSource) FDataSource->UpdateNavigators();
}

void TQuorvelDBNavigator::Plain(TNavButton Which, const char* BtnName, void (IFileDataSet::*operation)()) {
  IFileDataSet* engine = ClickEngine();
  if (!engine) return;
  Before(Which, BtnName);
  (engine->*operation)();
  After(Which, BtnName);
}

void TQuorvelDBNavigator::BtnFirstClick(TObject*) {
  Move(nbFirst, "First", &TQuorvelDataSource::PrepareGridsForFirst, &IFileDataSet::First);
}

void TQuorvelDBNavigator::BtnPriorClick(TObject*) {
  Move(nbPrior, "Prior", &TQuorvelDataSource::PrepareGridsForPrior, &IFileDataSet::Prior);
}

void TQuorvelDBNavigator::BtnNextClick(TObject*) {
  Move(nbNext, "Next", &TQuorvelDataSource::PrepareGridsForNext, &IFileDataSet::Next);
}

void TQuorvelDBNavigator::BtnLastClick(TObject*) {
  Move(nbLast, "Last", &TQuorvelDataSource::PrepareGridsForLast, &IFileDataSet::Last);
}

void TQuorvelDBNavigator::BtnAddClick(TObject*) {
  Plain(nbAdd, "Add", &IFileDataSet::Append);
}

// Edit and Delete act on the record as the engine last read it, which may
// be a version another user stored after a grid's row showing it was filled:
// the user is told, and acts again on what the row then shows.
void TQuorvelDBNavigator::BtnEditClick(TObject*) {
  if (!ClickEngine() || !FDataSource->ConfirmGridsShowCurrentRecord()) return;
  Plain(nbEdit, "Edit", &IFileDataSet::Edit);
}

void TQuorvelDBNavigator::BtnDeleteClick(TObject*) {
  IFileDataSet* engine = ClickEngine();
  if (!engine || !FDataSource->ConfirmGridsShowCurrentRecord()) return;
  Before(nbDelete, "Delete");
  // Without the confirmation the record is deleted at once: a Delete button
  // that never deletes would report a delete that did not happen.
  if (!FConfirmDelete || MessageDlg(kDeleteQuestion, mtConfirmation, mbYesNo) == mrYes) engine->Delete();
  After(nbDelete, "Delete");
}

void TQuorvelDBNavigator::BtnQueryClick(TObject*) {
  if (!ClickEngine()) return;
  Before(nbQuery, "Query");
  After(nbQuery, "Query");
}

void TQuorvelDBNavigator::BtnSaveClick(TObject*) {
  IFileDataSet* engine = ClickEngine();
  if (!engine) return;
  FDataSource->PrepareGridsForPost();
  Before(nbSave, "Post");
  engine->Post();  // its answer is not looked at: the notifications show the outcome
  After(nbSave, "Post");
}

void TQuorvelDBNavigator::BtnCancelClick(TObject*) {
  Plain(nbCancel, "Cancel", &IFileDataSet::Cancel);
}

}  // namespace qdb
