// TfExplorer, the table explorer's main form: one data file shown in the
// suite's own grid, with a navigator, a row of bound edits for the current
// record's fields, a filter line and the table menu. The form's layout is
// the form text ":/forms/TfExplorer.qfm".
#pragma once

#include <cstdint>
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

  // An open of a file at least this large, and a filter over at least this
  // many records, say in the status line that they are working before they
  // start (any open or filter shows the busy cursor while it runs).
  std::uintmax_t LongOpenBytes = 16u * 1024u * 1024u;
  int LongFilterRecords = 100000;

  // Published event handlers.
  void MenuButtonClick(TObject* Sender);
  void TableMenuClick(TObject* Sender, std::string MenuCaption);

 protected:
  void Loaded() override;
  // The window closes only once a pending edit is settled.
  bool CloseQuery() override;
  // The grid and the rows below it follow the window's size, and the grid
  // shows as many rows as fit.
  void Resize() override;

 private:
  void ClearFieldEdits();
  void BuildFieldEdits();
  void ShowStatus();
  void LayOutControls();
  // The data rows the grid's height holds, below its title row.
  int RowsThatFit() const;
  void FitGridRows();
  void FilterEditKeyDown(TObject* Sender, TKey& Key, TShiftState Shift);
  // Runs work under the busy cursor (restored however work ends); when
  // announce is set, note is painted into the status line first. Work that
  // took over a second is named in the status line afterwards.
  void RunBusy(const std::string& note, bool announce, const std::function<void()>& work);
  // Runs action; an exception it raises is shown as a message box.
  void Guarded(const std::function<void()>& action);

  std::map<std::string, std::function<void()>> commands_;
  std::vector<TQuorvelDBEdit*> edits_;
  std::vector<TLabel*> labels_;
  // The form's layout as read: the room right of the grid and below it, and
  // the gaps from the grid to the navigator and from there to the field box.
  bool laidOut_ = false;
  int rightGap_ = 0;
  int bottomGap_ = 0;
  int navGap_ = 0;
  int fieldGap_ = 0;
  // "Opened in 2.3 s" after work that took over a second, until the next.
  std::string tookNote_;
};

// Registers the classes the explorer's form holds (beyond the control
// layer's, which come with the application object).
void RegisterExplorerClasses(TClassRegistry& Registry);

}  // namespace qdb
