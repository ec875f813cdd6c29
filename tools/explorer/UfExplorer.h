// TfExplorer, the table explorer's main form: one data file shown in the
// suite's own grid, with a navigator, a row of bound edits for the current
// record's fields, a filter line and the table menu. The form's layout is
// the form text ":/forms/TfExplorer.qfm".
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "controls/UQuorvelDBEdit.h"
#include "controls/UQuorvelDBNavigator.h"
#include "controls/UQuorvelDataSource.h"
#include "grid/UQuorvelDBGrid.h"
#include "ui/Buttons.h"
#include "ui/Forms.h"
#include "ui/Menus.h"
#include "ui/SimpleControls.h"

namespace qdb {

class TfExplorer : public TForm {
  QDB_CLASS(TfExplorer)

 public:
  explicit TfExplorer(TComponent* AOwner);

  // Published fields, set when the form is read.
  TQuorvelDataSet* Table1 = nullptr;
  TQuorvelDataSource* Source1 = nullptr;
  TQuorvelDBGrid* Grid1 = nullptr;
  TQuorvelDBNavigator* Nav1 = nullptr;
  TScrollBox* FieldBox = nullptr;
  TLabel* FilterLabel = nullptr;
  TEdit* FilterEdit = nullptr;
  TButton* MenuButton = nullptr;
  TPopupMenu* TableMenu = nullptr;
  TLabel* StatusLabel = nullptr;

  // Closes the open table and opens the data file at path, rebuilding the
  // grid's columns and the field edits. A record being edited is settled
  // first (SettlePendingEdit); when the user cancels, nothing changes and
  // the answer is false. A file the engine cannot open is
  // reported in a message box with the engine's reason; answers whether the
  // table is open.
  bool OpenTable(const std::string& path);
  // Asks for a data file with an open dialog and opens it; false when the
  // dialog was cancelled or the file could not be opened.
  bool AskAndOpen();
  // Shows only the records that meet the line (one condition such as
  // "Name LIKE 'A*'"); an empty line shows every record again. A line the
  // engine refuses is reported and the table stays as it was.
  void ApplyFilterLine(const std::string& line);
  // Settles a record being edited, closes the table and runs the fields
  // editor on it; afterwards opens the
  // data file picked there (a new table's file, say), or the file that was
  // open when nothing was picked.
  void DefineFields();
  // Turns the descending order on or off.
  void SetDescending(bool descending);
  // Runs the table menu's command of that caption; unknown captions do
  // nothing.
  void RunCommand(const std::string& caption);

  // With a record being edited or inserted (in the grid or a field edit)
  // asks whether to save it: Save posts it and answers whether it was
  // stored (a refusal is shown with the engine's reason, and the record
  // stays as typed), Discard cancels the edit and answers true, Cancel
  // answers false. Without such a record answers true and asks nothing.
  bool SettlePendingEdit();

  // The field edits, one per field of the open table, in field order.
  const std::vector<TQuorvelDBEdit*>& FieldEdits() const { return edits_; }

  // Published event handlers.
  void MenuButtonClick(TObject* Sender);
  void TableMenuClick(TObject* Sender, std::string MenuCaption);

 protected:
  void Loaded() override;
  // The window closes only once a pending edit is settled.
  bool CloseQuery() override;

 private:
  void ClearFieldEdits();
  void BuildFieldEdits();
  void ShowStatus();
  // Runs action; an exception it raises is shown as a message box.
  void Guarded(const std::function<void()>& action);

  std::map<std::string, std::function<void()>> commands_;
  std::vector<TQuorvelDBEdit*> edits_;
  std::vector<TLabel*> labels_;
};

// Registers the classes the explorer's form holds (beyond the control
// layer's, which come with the application object).
void RegisterExplorerClasses(TClassRegistry& Registry);

}  // namespace qdb
