// TQuorvelDBEdit and TQuorvelDBText: an edit box and a label that show one
// field of the current record of a dataset bound through a data source. The
// data source pushes values into them; the dataset pulls the edits' texts
// into the record when the engine posts.
#pragma once

#include <string>

#include "engine/UQuorvelDataSet.h"
#include "ui/SimpleControls.h"

namespace qdb {

class TQuorvelDataSource;

// Sender is the edit. NewValue may be replaced by the handler: what it
// leaves is written into the record (the edit's own Text is unchanged).
using TEditBeforeSetDataEvent = TEvent<void(TComponent* Sender, std::string OldValue, std::string& NewValue)>;
using TEditAfterSetDataEvent = TEvent<void(TComponent* Sender, std::string FieldValue)>;
using TEditBeforeGetDataEvent = TEvent<void(TComponent* Sender, std::string FieldValue)>;
using TEditAfterGetDataEvent = TEvent<void(TComponent* Sender, std::string FieldValue)>;

class TQuorvelDBEdit : public TEdit {
  QDB_CLASS(TQuorvelDBEdit)

 public:
  // Starts with an empty text and no preferred input method.
  explicit TQuorvelDBEdit(TComponent* AOwner);
  // Leaves its data source's list, so that no later broadcast reaches it.
  ~TQuorvelDBEdit() override;

  TQuorvelDataSource* DataSource() const { return FDataSource; }
  // Leaves the current data source's list (also when Value is the same
  // source) and joins Value's. Shows nothing: the next refresh does.
  void SetDataSource(TQuorvelDataSource* Value);
  // The field name exactly as assigned, spaces included.
  const TQuorvelDbControlFieldStr& DataField() const { return FDataField; }
  // Stores the name; when it is not blank and the bound dataset is open,
  // shows the field's value at once (no events, state not asked). A failing
  // engine call raises and leaves the text as it was.
  void SetDataField(const TQuorvelDbControlFieldStr& Value);

  // Moves the focus on from this edit through its parent's tab-order list:
  // to the first control that can take it after this edit's TabOrder
  // position, or to the list's first control (unchecked: raises
  // EInvalidOperation when it cannot take the focus) when this edit's
  // position is the last.
  void FocusNextControl();

  // Shows a value read from the record (the data source's refreshes, the
  // field assignment). The text counts as unchanged until it is changed
  // otherwise.
  void ShowFieldValue(const std::string& Value);
  // Shows what the user typed for this field in another control (a grid
  // row of the same record). Whether the text counts as changed stays as it
  // was: a changed edit then writes the same text at the post as the
  // control it came from.
  void ShowTypedElsewhere(const std::string& Value);
  // Whether the text was changed (typed, or set by the application) since
  // a value from the record was last shown. Only such a text is written
  // into the record at a post: an edit that was not refreshed while the
  // record is edited still shows the old value, which must not overwrite
  // what the user typed elsewhere.
  bool ChangedSinceShown() const { return FChangedSinceShown; }

  TEditBeforeSetDataEvent OnBeforeSetData;
  TEditAfterSetDataEvent OnAfterSetData;
  TEditBeforeGetDataEvent OnBeforeGetData;
  TEditAfterGetDataEvent OnAfterGetData;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Change() override;
  // After the inherited handling (OnKeyPress): Enter moves the focus on; any
  // other character starts an edit of the record when the table is open, in
  // "Browse", the field is not a key field and there is a current record.
  // The character is always typed.
  void KeyPress(TKeyChar& Key) override;

 private:
  TQuorvelDataSource* FDataSource = nullptr;
  TQuorvelDbControlFieldStr FDataField;
  bool FShowingFieldValue = false;
  bool FChangedSinceShown = false;
};

class TQuorvelDBText : public TLabel {
  QDB_CLASS(TQuorvelDBText)

 public:
  explicit TQuorvelDBText(TComponent* AOwner);
  // Leaves its data source's list, so that no later broadcast reaches it.
  ~TQuorvelDBText() override;

  TQuorvelDataSource* DataSource() const { return FDataSource; }
  // As the edit's: leaves the current list, joins Value's, shows nothing.
  void SetDataSource(TQuorvelDataSource* Value);
  const TQuorvelDbControlFieldStr& DataField() const { return FDataField; }
  // A plain store.
  void SetDataField(const TQuorvelDbControlFieldStr& Value) { FDataField = Value; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TQuorvelDataSource* FDataSource = nullptr;
  TQuorvelDbControlFieldStr FDataField;
};

}  // namespace qdb
