// TQuorvelDataSource: links one TQuorvelDataSet to the controls that show or
// drive its current record, and pushes the engine's state and values into
// them through a small set of broadcasts.
#pragma once

#include "core/Component.h"
#include "core/StringList.h"
#include "engine/UQuorvelDataSet.h"

namespace qdb {

class TQuorvelDBEdit;
class TQuorvelDBText;
class TQuorvelDBNavigator;
class TQuorvelDBGrid;

// The bound controls are kept in registration order as (component name at
// registration, control) pairs; the controls are not owned. Broadcasts walk
// that list from first to last, taking its length once, and act only on
// entries whose class is exactly TQuorvelDBEdit, TQuorvelDBText,
// TQuorvelDBNavigator or TQuorvelDBGrid: a control of a derived class stays
// registered but is never touched.
//
// Every broadcast talks to the engine of the linked dataset directly. A
// failing engine call raises out of the broadcast; the controls handled
// before it keep their new contents.
class TQuorvelDataSource : public TComponent {
  QDB_CLASS(TQuorvelDataSource)

 public:
  explicit TQuorvelDataSource(TComponent* AOwner);
  // Clears every entry's object reference (the controls are neither freed
  // nor told) and lets go of the dataset's back reference to this source.
  ~TQuorvelDataSource() override;

  // Published DataSet. Setting it clears the old dataset's back reference,
  // sets the new one's to this source and, when the new dataset is open,
  // shows its current record (RefreshIfActive). A dataset serves one data
  // source at a time: linking a second source redirects its notifications.
  TQuorvelDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TQuorvelDataSet* Value);

  // ---- registration ----
  // Register: a null control is ignored, and so is one already in the list;
  // otherwise (its Name, it) is appended. Unregister: a null control is
  // ignored; one that is not in the list raises EListError.
  void RegisterDBEdit(TQuorvelDBEdit* Edit);
  void UnregisterDBEdit(TQuorvelDBEdit* Edit);
  void RegisterDBText(TQuorvelDBText* Text);
  void UnregisterDBText(TQuorvelDBText* Text);
  void RegisterNavigator(TQuorvelDBNavigator* Navigator);
  void UnregisterNavigator(TQuorvelDBNavigator* Navigator);
  // Called by the grid when it builds its columns and when its data source
  // changes. Defined with the grid (QuorvelDataSourceGrids.cpp), whose class
  // these need in full.
  void RegisterGrid(TQuorvelDBGrid* Grid);
  void UnregisterGrid(TQuorvelDBGrid* Grid);

  // The bound controls: Strings(i) is the name a control had when it
  // registered, Objects(i) the control.
  const TStringList& Controls() const { return *FControls; }
  // The position of a control in the list, or -1.
  int IndexOfControl(const TObject* Control) const { return FControls->IndexOfObject(Control); }

  // ---- broadcasts (nothing happens without a linked dataset, except where
  // said) ----

  // Shows the current record in every edit, label and grid; nothing at all
  // while the engine's state is "Edit". In "Insert" edits and labels are
  // emptied; on a closed table edits are emptied and labels show their own
  // component name. A blank DataField leaves the control as it is.
  void RefreshControls();
  // RefreshControls when a dataset is linked and its Active is true.
  void RefreshIfActive();
  // As RefreshControls for edits and labels only, and without emptying
  // them in "Insert": a grid cell that moved the cursor shows the record in
  // the field controls.
  void RefreshFieldControls();
  // The user typed Text for Field into a grid row of the record being
  // edited or inserted: every edit of that field shows it, so that typing
  // there goes on from it instead of from the value read before the edit
  // began (see TQuorvelDBEdit::ShowTypedElsewhere).
  void ShowCellTextInEdits(const std::string& Field, const std::string& Text);
  // The user typed Text into an edit of Field while a record is edited or
  // inserted: each writable grid's cell of that field in the record's row (the new
  // record's row, or the row showing the current record) shows it, in the
  // grid's editor too when that is in the cell, so that typing in the grid
  // goes on from it and the two write the same at the post whichever goes
  // first. Whether the cell counts as modified stays as it was (defined
  // with the grid, QuorvelDataSourceGrids.cpp).
  void ShowEditTextInGrids(const std::string& Field, const std::string& Text);
  // Sets every navigator's ten buttons from the engine's state: nothing in
  // "InActive"; Post and Cancel only in "Insert" and "Edit"; in "Browse"
  // the moves and Query, with Add, Edit and Delete unless the table is
  // read-only, First off at the first record and Last off at the last.
  void UpdateNavigators();

  // ---- grid broadcasts (QuorvelDataSourceGrids.cpp) ----
  // Every grid reacts to the engine's state: builds its columns in
  // "Browse" when it has none, adds the new record's row in "Insert",
  // retires its in-place editors and drops the extra row in "Cancel".
  void UpdateGridsForState();
  // Called by the navigator before it moves the cursor: each grid's focus
  // follows the current record at its next page refresh, and the grid
  // forgets its top record where the move may leave its page.
  void PrepareGridsForFirst();
  void PrepareGridsForLast();
  void PrepareGridsForNext();
  void PrepareGridsForPrior();
  void PrepareGridsForPost();
  // Every grid forgets the record number of its first page row.
  void ResetGridTops();
  // Every grid takes the record number of its first page row from its
  // first cell.
  void StoreGridTops();
  // Moves the focus of every grid but Grid to the same column and row.
  void SyncOtherGrids(TQuorvelDBGrid* Grid, int Col, int Row);
  // Whether every grid's row of the current record shows it as the engine
  // holds it; a grid that does not says so and shows it again (see
  // TQuorvelDBGrid::ConfirmCurrentRowShown). Asked before a button acts on
  // the current record.
  bool ConfirmGridsShowCurrentRecord();
  // The grid part of collecting a post's values (the dataset asks while the
  // engine posts): when Control is exactly a grid, writes its edit row.
  void CollectGridValues(TObject* Control, bool Inserting);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void AddControl(TComponent* Control);
  void RemoveControl(TComponent* Control);
  IFileDataSet* Engine() const;
  // The grid row of RefreshControls for one list entry.
  void RefreshGridEntry(TObject* Control);

  TStringList* FControls = nullptr;
  TQuorvelDataSet* FDataSet = nullptr;
  // Set while one control's typed text is shown in the others, whose
  // changes then go no further.
  bool FShowingTypedText = false;
  struct TShowingTypedText {
    explicit TShowingTypedText(bool& flag) : Flag(flag) { Flag = true; }
    ~TShowingTypedText() { Flag = false; }
    TShowingTypedText(const TShowingTypedText&) = delete;
    TShowingTypedText& operator=(const TShowingTypedText&) = delete;
    bool& Flag;
  };
};

}  // namespace qdb
