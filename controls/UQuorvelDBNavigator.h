// TQuorvelDBNavigator: a panel of ten picture buttons that move the cursor
// of a dataset bound through a data source, start, post and cancel edits,
// delete after a confirmation, and offer a query hook. TNavBtn is its
// button.
#pragma once

#include <array>
#include <string>

#include "engine/Brevix_TLB.h"
#include "ui/Buttons.h"
#include "ui/Panels.h"

namespace qdb {

class TQuorvelDataSource;

// A bitmap button 60 x 28 at top 2 whose glyph holds two images side by
// side: the enabled look, then the disabled look.
class TNavBtn : public TBitBtn {
  QDB_CLASS(TNavBtn)

 public:
  explicit TNavBtn(TComponent* AOwner);
};

// Sender is the clicked button (not the navigator); BtnName names it.
using TNavBtnPressedEvent = TEvent<void(TComponent* Sender, std::string BtnName)>;

// The ten buttons, in their order on the panel.
enum TNavButton { nbFirst, nbPrior, nbNext, nbLast, nbAdd, nbEdit, nbDelete, nbQuery, nbSave, nbCancel };
constexpr int kNavButtonCount = 10;

class TQuorvelDBNavigator : public TPanel {
  QDB_CLASS(TQuorvelDBNavigator)

 public:
  // A 630 x 31 panel coloured RGB(242, 245, 180) with a lowered inner and a
  // raised outer bevel, ConfirmDelete on, and its ten buttons (no owner, so
  // they are not stored on their own) all enabled.
  explicit TQuorvelDBNavigator(TComponent* AOwner);
  // Leaves its data source's list (so that no later UpdateNavigators reaches
  // it), then frees the buttons in order.
  ~TQuorvelDBNavigator() override;

  // Ask "確定要刪除資料??" (Yes / No) before deleting; when off, Delete
  // deletes without asking.
  bool ConfirmDelete() const { return FConfirmDelete; }
  void SetConfirmDelete(bool Value) { FConfirmDelete = Value; }

  TQuorvelDataSource* DataSource() const { return FDataSource; }
  // Lets the old data source set the buttons one last time and leaves it;
  // then joins Value and takes its buttons' states at once.
  void SetDataSource(TQuorvelDataSource* Value);

  // Sets each button's Enabled, in button order.
  void SetButtonsEnabled(bool First, bool Prior, bool Next, bool Last, bool Add, bool Edit, bool Delete, bool Query,
                         bool Save, bool Cancel);

  TNavBtn* Button(TNavButton Which) const { return FButtons[Which]; }
  TNavBtn* BtnFirst() const { return FButtons[nbFirst]; }
  TNavBtn* BtnPrior() const { return FButtons[nbPrior]; }
  TNavBtn* BtnNext() const { return FButtons[nbNext]; }
  TNavBtn* BtnLast() const { return FButtons[nbLast]; }
  TNavBtn* BtnAdd() const { return FButtons[nbAdd]; }
  TNavBtn* BtnEdit() const { return FButtons[nbEdit]; }
  TNavBtn* BtnDelete() const { return FButtons[nbDelete]; }
  TNavBtn* BtnQuery() const { return FButtons[nbQuery]; }
  TNavBtn* BtnSave() const { return FButtons[nbSave]; }
  TNavBtn* BtnCancel() const { return FButtons[nbCancel]; }

  // The picture and caption properties (BtnFirstPic ... BtnCancelPic,
  // BtnFirstCaption ... BtnCancelCaption): the button's own glyph and
  // caption. Setting a picture copies the bitmap into the glyph.
  TBitmap& ButtonPic(TNavButton Which) const { return FButtons[Which]->Glyph(); }
  void SetButtonPic(TNavButton Which, const TBitmap* Value) { FButtons[Which]->SetGlyph(Value); }
  std::string ButtonCaption(TNavButton Which) const { return FButtons[Which]->Caption(); }
  void SetButtonCaption(TNavButton Which, const std::string& Value) { FButtons[Which]->SetCaption(Value); }
  // The same, one accessor per property for the class information.
  template <TNavButton Which>
  std::string CaptionOf() const {
    return ButtonCaption(Which);
  }
  template <TNavButton Which>
  void SetCaptionOf(const std::string& Value) {
    SetButtonCaption(Which, Value);
  }

  // The buttons' click handlers. Each does nothing at all without a data
  // source that has a dataset; otherwise it raises OnBeforeNavBtnClick, runs
  // its engine operation and raises OnAfterNavBtnClick. The four moves first
  // prepare the grids and finally update the navigators; Post prepares the
  // grids first. A failing engine call raises and skips what follows it.
  void BtnFirstClick(TObject* Sender);
  void BtnPriorClick(TObject* Sender);
  void BtnNextClick(TObject* Sender);
  void BtnLastClick(TObject* Sender);
  void BtnAddClick(TObject* Sender);
  void BtnEditClick(TObject* Sender);
  void BtnDeleteClick(TObject* Sender);
  void BtnQueryClick(TObject* Sender);
  void BtnSaveClick(TObject* Sender);
  void BtnCancelClick(TObject* Sender);

  TNavBtnPressedEvent OnBeforeNavBtnClick;
  TNavBtnPressedEvent OnAfterNavBtnClick;

  // A navigator read from a form keeps the fixed height too.
  void Loaded() override;

 protected:
  // Height back to 31; the buttons stay where they are and OnResize is not
  // raised.
  void Resize() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  // The engine of the bound data source's dataset, or nullptr when a click
  // must do nothing.
  IFileDataSet* ClickEngine() const;
  void Before(TNavButton Which, const char* BtnName);
  void After(TNavButton Which, const char* BtnName);
  // A move: prepare the grids, Before, the engine's move, After, update.
  void Move(TNavButton Which, const char* BtnName, void (TQuorvelDataSource::*prepare)(), void (IFileDataSet::*move)());
  // Before, the engine operation, After.
  void Plain(TNavButton Which, const char* BtnName, void (IFileDataSet::*operation)());

  std::array<TNavBtn*, kNavButtonCount> FButtons{};
  bool FConfirmDelete = true;
  TQuorvelDataSource* FDataSource = nullptr;
};

}  // namespace qdb
