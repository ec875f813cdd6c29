// TDBNavigator: a row of ten buttons that move through a data source's
// dataset and edit it (first, prior, next, last, insert, delete, edit,
// post, cancel, refresh), each enabled only while its action makes sense
// in the dataset's current state.
#pragma once

#include <array>

#include "core/StringList.h"
#include "db/DataSource.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"

namespace qdb {

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
constexpr int NavButtonCount = 10;
const TEnumInfo& NavigateBtnNames();

// A set of buttons: bit n stands for button n.
using TNavButtonSet = unsigned;
constexpr TNavButtonSet NavButton(TNavigateBtn b) { return 1u << b; }
constexpr TNavButtonSet AllNavButtons = (1u << NavButtonCount) - 1;

using TNavClickEvent = TEvent<void(TObject* Sender, TNavigateBtn Button)>;

class TDBNavigator;

// One of the navigator's buttons; it knows which action it stands for.
class TNavButton : public TSpeedButton {
  QDB_CLASS(TNavButton)

 public:
  TNavButton(TDBNavigator& navigator, TNavigateBtn index);
  TNavigateBtn Index() const { return index_; }
  void Click() override;

 private:
  TDBNavigator& navigator_;
  TNavigateBtn index_;
};

class TDBNavigator : public TCustomControl {
  QDB_CLASS(TDBNavigator)

 public:
  explicit TDBNavigator(TComponent* AOwner);
  ~TDBNavigator() override;

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* value);

  // The buttons shown, spread evenly over the navigator's width.
  TNavButtonSet VisibleButtons() const { return visibleButtons_; }
  void SetVisibleButtons(TNavButtonSet value);
  // Whether the delete button asks "Delete record?" (Yes / No) first.
  bool ConfirmDelete() const { return confirmDelete_; }
  void SetConfirmDelete(bool value) { confirmDelete_ = value; }
  bool Flat() const { return flat_; }
  void SetFlat(bool value);
  // Line n, when present and not empty, replaces the default hint of
  // button n ("First record", "Prior record", ...).
  TStringList& Hints() { return hints_; }
  void SetHints(const TStringList* value) { hints_.Assign(value); }

  // The button of an action (always present, shown or not).
  TNavButton* Button(TNavigateBtn index) const { return buttons_[static_cast<std::size_t>(index)]; }
  // Carries out a button's action as a click does: BeforeAction, the
  // action on the dataset (after the confirmation for delete), OnClick.
  // Does nothing without an open dataset. What the dataset raises passes
  // on.
  void BtnClick(TNavigateBtn index);
  // Sets every button's enabled state from the dataset's state.
  void UpdateButtons();

  // BeforeAction may raise EAbort to stop the action.
  TNavClickEvent BeforeAction;
  // Published as OnClick: raised after a button's action.
  TNavClickEvent OnNavClick;

  void Loaded() override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Paint() override;
  void Resize() override;
  void EnabledChanged() override;

 private:
  class Link : public TDataLink {
   public:
    explicit Link(TDBNavigator& owner) : owner_(owner) {}

   protected:
    void ActiveChanged() override { owner_.UpdateButtons(); }
    void DataSetChanged() override { owner_.UpdateButtons(); }
    void DataSetScrolled(int) override { owner_.UpdateButtons(); }
    void EditingChanged() override { owner_.UpdateButtons(); }

   private:
    TDBNavigator& owner_;
  };

  void LayoutButtons();
  void UpdateHints();
  void HintsChanged(TObject*) { UpdateHints(); }

  Link link_{*this};
  std::array<TNavButton*, NavButtonCount> buttons_{};
  TNavButtonSet visibleButtons_ = AllNavButtons;
  bool confirmDelete_ = true;
  bool flat_ = false;
  TStringList hints_;
};

}  // namespace qdb
