// TfMain, the test application's main form: the table SystemMenu.XDB read
// by a provider into a client dataset, shown in a grid with a navigator;
// "ApplyUpdate" sends the cached changes back into the data file. The form
// and all its settings are stored as the form text ":/forms/TfMain.qfm".
#pragma once

#include <string>
#include <vector>

#include "db/ClientDataSet.h"
#include "db/DataSource.h"
#include "db/Provider.h"
#include "table/UXDBTable.h"
#include "ui/Buttons.h"
#include "dbctrls/DBGrid.h"
#include "dbctrls/DBNavigator.h"
#include "ui/Forms.h"

namespace qdb {

class TfMain : public TForm {
  QDB_CLASS(TfMain)

 public:
  explicit TfMain(TComponent* AOwner);

  // Published fields, set when the form is read.
  TXDBTable* XDBTable1 = nullptr;
  TDataSetProvider* DataSetProvider1 = nullptr;
  TClientDataSet* ClientDataSet1 = nullptr;
  TDataSource* DataSource1 = nullptr;
  TDBGrid* DBGrid1 = nullptr;
  TDBNavigator* DBNavigator1 = nullptr;
  TButton* Button1 = nullptr;

  // Applies every cached change (no error limit). Changes the table refuses
  // stay cached and are listed in one error message box, each with the
  // engine's reason.
  void Button1Click(TObject* Sender);
  // Applies every cached change as Button1Click does; answers whether
  // nothing stays cached. A post or apply that raises is shown, not raised.
  bool ApplyCachedChanges();

  // Where the table's data file is, decided when a form is read: a path
  // set here (empty: none) replaces the stored FileName; otherwise a
  // stored name without a folder is taken from the program's folder.
  static void SetDataFile(const std::string& path);
  static std::string DataFileFor(const std::string& storedFileName);

 protected:
  // Points the table at its data file before the table opens, and watches
  // the open and the apply for failures.
  void Loaded() override;
  // With changes not yet applied (cached, or typed into the record being
  // edited) asks whether to apply them: Apply closes only when every change
  // was applied (the refused ones are listed), Discard closes and drops
  // them, Cancel keeps the window open.
  bool CloseQuery() override;

 private:
  // Raises EDatabaseError with the engine's reason when the table opened
  // without its data file.
  void CheckDataFileOpened();
  void RowFailed(TDataSet* Delta, const EReconcileError& E, TUpdateKind UpdateKind, TReconcileAction& Action);

  std::vector<std::string> failedRows_;
};

// The main form's instance, set by Application->CreateForm.
extern TfMain* fMain;

}  // namespace qdb
