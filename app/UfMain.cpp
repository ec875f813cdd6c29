// The main form: its published fields, the data file's place, the apply
// button and the reports of what failed.
#include "app/UfMain.h"

#include <QCoreApplication>
#include <QDir>

#include "core/ClassBuilder.h"
#include "server/PgLocation.h"
#include "ui/Application.h"

namespace qdb {

TfMain* fMain = nullptr;

namespace {

const char* const kApplyQuestion =
    "Some changes have not been applied to the data file yet. Apply them before closing?";

std::string& DataFileSetting() {
  static std::string path;
  return path;
}

// A failed change named by its kind and key, e.g. "Insert ACC/01/01". The
// key is the value of each required field (the table's key fields), as the
// change found the record: after an insert, before a modification.
std::string DescribeChange(TDataSet& delta, TUpdateKind kind) {
  std::string key;
  auto add = [&](TField* f) {
    if (!key.empty()) key += "/";
    key += (kind == ukModify ? f->OldValue() : f->Value()).AsString();
  };
  for (TField* f : delta.Fields())
    if (f->Required()) add(f);
  if (key.empty() && delta.FieldCount() > 0) add(delta.Fields()[0]);
  const char* what = kind == ukInsert ? "Insert" : kind == ukDelete ? "Delete" : "Change";
  return key.empty() ? what : std::string(what) + " " + key;
}

}  // namespace

const TClassInfo& TfMain::StaticClass() {
  static const TClassInfo info = TClassBuilder<TfMain>("TfMain", &TForm::StaticClass())
                                     .Field("XDBTable1", &TfMain::XDBTable1)
                                     .Field("DataSetProvider1", &TfMain::DataSetProvider1)
                                     .Field("ClientDataSet1", &TfMain::ClientDataSet1)
                                     .Field("DataSource1", &TfMain::DataSource1)
                                     .Field("DBGrid1", &TfMain::DBGrid1)
                                     .Field("DBNavigator1", &TfMain::DBNavigator1)
                                     .Field("Button1", &TfMain::Button1)
                                     .Method("Button1Click", &TfMain::Button1Click)
                                     .Build();
  return info;
}

TfMain::TfMain(TComponent* AOwner) : TForm(AOwner) {}

void TfMain::SetDataFile(const std::string& path) { DataFileSetting() = path; }

std::string TfMain::DataFileFor(const std::string& storedFileName) {
  if (!DataFileSetting().empty()) return DataFileSetting();
  const QString stored = QString::fromStdString(storedFileName);
  if (stored.isEmpty() || QDir::isAbsolutePath(stored)) return storedFileName;
  return QDir(QCoreApplication::applicationDirPath()).filePath(stored).toStdString();
}

void TfMain::Loaded() {
  // The form's own Loaded runs before its components': the table has not
  // opened yet.
  if (XDBTable1) {
    XDBTable1->SetFileName(DataFileFor(XDBTable1->FileName()));
    XDBTable1->AfterOpen = TDataSetNotifyEvent([this](TDataSet*) { CheckDataFileOpened(); });
  }
  if (ClientDataSet1) {
    ClientDataSet1->OnReconcileError =
        TReconcileErrorEvent([this](TDataSet* d, const EReconcileError& e, TUpdateKind k, TReconcileAction& a) {
          RowFailed(d, e, k, a);
        });
  }
  TForm::Loaded();
}

// The engine leaves a file it cannot open closed and keeps the reason; the
// framework would show an empty table instead.
void TfMain::CheckDataFileOpened() {
  TQuorvelDataSet* file = XDBTable1->FileDataSet();
  if (!file || file->Active()) return;
  std::string reason = file->Engine() ? file->Engine()->GetLastError().AsString() : std::string();
  if (reason.empty()) reason = "the storage engine gave no reason";
  // A server table's location may hold a password: it is shown without.
  const std::string& name = XDBTable1->FileName();
  if (server::IsServerLocation(name))
    throw EDatabaseError("Cannot open the table '" + server::ShownLocation(name) + "': " + reason);
  throw EDatabaseError("Cannot open the data file '" + name + "': " + reason);
}

void TfMain::RowFailed(TDataSet* Delta, const EReconcileError& E, TUpdateKind UpdateKind, TReconcileAction& Action) {
  Action = raSkip;  // the change stays cached
  failedRows_.push_back(DescribeChange(*Delta, UpdateKind) + ": " + E.Message());
}

void TfMain::Button1Click(TObject*) { ApplyCachedChanges(); }

bool TfMain::ApplyCachedChanges() {
  failedRows_.clear();
  try {
    ClientDataSet1->ApplyUpdates(-1);
  } catch (const Exception& e) {
    // The record being edited could not be posted into the cache.
    failedRows_.clear();
    MessageDlg(e.Message(), mtError, mbOKOnly);
    return false;
  }
  if (failedRows_.empty()) return true;
  std::string text = failedRows_.size() == 1 ? "1 change could not be applied and stays cached:"
                                             : std::to_string(failedRows_.size()) +
                                                   " changes could not be applied and stay cached:";
  for (const std::string& row : failedRows_) text += "\n" + row;
  failedRows_.clear();
  MessageDlg(text, mtError, mbOKOnly);
  return false;
}

bool TfMain::CloseQuery() {
  if (!TForm::CloseQuery()) return false;
  TClientDataSet* data = ClientDataSet1;
  if (!data || !data->Active()) return true;
  bool typed = false;
  if (data->State() == dsEdit || data->State() == dsInsert) {
    // Text still in the grid's editor counts as typed.
    data->UpdateRecord();
    typed = data->Modified();
  }
  if (!typed && data->ChangeCount() == 0) return true;
  switch (SaveChangesDlg(kApplyQuestion, "Apply")) {
    case mrYes: return ApplyCachedChanges();
    case mrNo: return true;
    default: return false;
  }
}

}  // namespace qdb
