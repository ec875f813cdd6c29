// The table explorer's main form: opening a file, the field edits, the
// filter line, the order and the table menu.
#include "tools/explorer/UfExplorer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "controls/ControlsClasses.h"
#include "core/ClassBuilder.h"
#include "server/PgLocation.h"
#include "ui/Application.h"
#include "ui/FileDialogs.h"

namespace qdb {

namespace {

// The engine's name for the explorer's user of a file. (The name
// "Explorer" makes the dataset write a schema file beside the data file at
// every open, which a browsing tool must not do.)
const char* const kAccessUser = "TableExplorer";

const char* const kOpenCommand = "Open...";
const char* const kFilterCommand = "Apply filter line";
const char* const kClearFilterCommand = "Show all records";
const char* const kDescendingCommand = "Descending order";
const char* const kDefineFieldsCommand = "Define fields...";
const char* const kSaveQuestion = "The record you are editing has not been saved. Save it?";

constexpr int kEditWidth = 120;
constexpr int kEditGap = 8;
// Work that takes longer than this is named in the status line afterwards.
constexpr qint64 kLongWorkMs = 1000;

// A table as the status line and notes name it: a data file by its file
// name, a server table by its own name (its location may hold a password).
std::string TableName(const std::string& location) {
  if (!server::IsServerLocation(location)) return std::filesystem::path(location).filename().string();
  try {
    return server::PgLocation::Parse(location).Table() + " (server)";
  } catch (const std::exception&) {
    return server::ShownLocation(location);
  }
}

std::string EngineReason(TQuorvelDataSet& table) {
  std::string reason = table.Engine() ? table.Engine()->GetLastError().AsString() : std::string();
  return reason.empty() ? "the storage engine gave no reason" : reason;
}

}  // namespace

const TClassInfo& TfExplorer::StaticClass() {
  using T = TfExplorer;
  static const TClassInfo info = TClassBuilder<T>("TfExplorer", &TForm::StaticClass())
                                     .Field("Table1", &T::Table1)
                                     .Field("Source1", &T::Source1)
                                     .Field("Grid1", &T::Grid1)
                                     .Field("Nav1", &T::Nav1)
                                     .Field("FieldBox", &T::FieldBox)
                                     .Field("FilterLabel", &T::FilterLabel)
                                     .Field("FilterEdit", &T::FilterEdit)
                                     .Field("MenuButton", &T::MenuButton)
                                     .Field("TableMenu", &T::TableMenu)
                                     .Field("StatusLabel", &T::StatusLabel)
                                     .Method("MenuButtonClick", &T::MenuButtonClick)
                                     .Method("TableMenuClick", &T::TableMenuClick)
                                     .Build();
  return info;
}

TfExplorer::TfExplorer(TComponent* AOwner) : TForm(AOwner) {}

void TfExplorer::Loaded() {
  TForm::Loaded();
  if (Table1) Table1->SetAccessUser(kAccessUser);
  // The table menu's commands by caption; the grid's right-click and the
  // menu button show the same menu. Further table commands join here.
  commands_[kOpenCommand] = [this] { AskAndOpen(); };
  commands_[kFilterCommand] = [this] { ApplyFilterLine(FilterEdit ? FilterEdit->GetText() : std::string()); };
  commands_[kClearFilterCommand] = [this] {
    if (FilterEdit) FilterEdit->Clear();
    ApplyFilterLine(std::string());
  };
  commands_[kDescendingCommand] = [this] { SetDescending(!(Table1 && Table1->Active() && Table1->OrderByDesc())); };
  commands_[kDefineFieldsCommand] = [this] { DefineFields(); };
  if (FilterEdit) FilterEdit->OnKeyDown = [this](TObject* s, TKey& k, TShiftState sh) { FilterEditKeyDown(s, k, sh); };
  // The record count in the status line follows every stored new record and
  // every deletion, whichever control made it: the engine runs these after
  // the change, with the count already new.
  if (Table1) {
    for (const TCallTriggerTiming timing : {trgAfterPost, trgAfterDelete}) {
      auto* item = static_cast<TDbProcItem*>(Table1->DBMethods()->Add());
      item->SetProcDescrip("ExplorerStatusLine");
      item->SetBeATrigger(true);
      item->SetTriggerTime(timing);
      item->OnExecuteProc = [this](TDbProcItem*, const std::string&, bool&) { ShowStatus(); };
    }
  }
  if (Grid1 && Nav1 && FieldBox && StatusLabel) {
    rightGap_ = ClientWidth() - Grid1->Left() - Grid1->Width();
    bottomGap_ = ClientHeight() - Grid1->Top() - Grid1->Height();
    navGap_ = Nav1->Top() - Grid1->Top() - Grid1->Height();
    fieldGap_ = FieldBox->Top() - Nav1->Top();
    laidOut_ = true;
  }
  ShowStatus();
}

void TfExplorer::Resize() {
  TForm::Resize();
  LayOutControls();
}

void TfExplorer::LayOutControls() {
  if (!laidOut_) return;
  const int width = std::max(160, ClientWidth() - Grid1->Left() - rightGap_);
  const int height = std::max(80, ClientHeight() - Grid1->Top() - bottomGap_);
  Grid1->SetBounds(Grid1->Left(), Grid1->Top(), width, height);
  Nav1->SetTop(Grid1->Top() + height + navGap_);
  FieldBox->SetBounds(FieldBox->Left(), Nav1->Top() + fieldGap_, width, FieldBox->Height());
  StatusLabel->SetWidth(std::max(40, Grid1->Left() + width - StatusLabel->Left()));
  FitGridRows();
}

int TfExplorer::RowsThatFit() const {
  int titleBottom = 27;
  int rowHeight = 26;
  if (Grid1->Columns()->Count() > 0) {
    const TColumnItem* first = Grid1->Columns()->Items(0);
    titleBottom = first->TitleCell->Top() + first->TitleCell->Height();
    if (const TGridCell* cell = first->CellAt(0)) rowHeight = cell->Height();
  }
  // Room is kept for the horizontal scroll bar of columns wider than the
  // grid.
  const int scrollBar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return std::max(1, (Grid1->ClientHeight() - titleBottom - scrollBar) / std::max(1, rowHeight));
}

void TfExplorer::FitGridRows() {
  const int rows = RowsThatFit();
  if (rows == Grid1->MaxPageRows()) return;
  Grid1->SetMaxPageRows(rows);
  // A record being edited or entered keeps its page (and what was typed);
  // the new row count shows from the page's next refresh.
  if (!Table1 || !Table1->Active() || !Table1->Engine() || Table1->Engine()->GetState().AsString() != "Browse") return;
  const bool editorShown = Grid1->EditorHolder() != nullptr;
  Guarded([&] {
    Grid1->ShowCurrentRecordAt(std::clamp(Grid1->FocusRow(), 0, rows - 1));
    if (TGridCell* focus = Grid1->FocusCell(); focus && editorShown) focus->EnterCell(false);
  });
}

void TfExplorer::FilterEditKeyDown(TObject*, TKey& Key, TShiftState) {
  if (Key != VK_RETURN) return;
  Key = 0;
  ApplyFilterLine(FilterEdit->GetText());
}

void TfExplorer::RunBusy(const std::string& note, bool announce, const std::function<void()>& work) {
  tookNote_.clear();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct RestoreCursor {
    ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
  } restore;
  if (announce && StatusLabel) {
    StatusLabel->SetCaption(note + "...");
    // Painted at once: the event loop is not entered, so no key or click
    // reaches the form while the work runs.
    if (QWidget* peer = StatusLabel->Peer(); peer && peer->isVisible()) peer->repaint();
  }
  QElapsedTimer timer;
  timer.start();
  work();
  const qint64 ms = timer.elapsed();
  if (ms > kLongWorkMs) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(ms) / 1000.0);
    tookNote_ = note + " took " + seconds + " s";
  }
}

void TfExplorer::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    ShowMessage(e.Message());
  }
  ShowStatus();
}

bool TfExplorer::SettlePendingEdit() {
  if (!Table1 || !Table1->Active() || !Table1->Engine()) return true;
  IFileDataSet* engine = Table1->Engine();
  const std::string state = engine->GetState().AsString();
  if (state != "Edit" && state != "Insert") return true;
  switch (SaveChangesDlg(kSaveQuestion, "Save")) {
    case mrYes: {
      bool stored = false;
      Guarded([&] {
        // As the navigator's Post button: the grids keep the stored record
        // in view, and the dataset collects what the controls hold.
        Source1->PrepareGridsForPost();
        stored = Table1->Post();
        if (!stored) throw EDatabaseError("The record was not saved: " + EngineReason(*Table1));
      });
      return stored && engine->GetState().AsString() == "Browse";
    }
    case mrNo:
      Guarded([&] { engine->Cancel(); });
      return true;
    default:
      return false;
  }
}

bool TfExplorer::CloseQuery() { return TForm::CloseQuery() && SettlePendingEdit(); }

bool TfExplorer::OpenTable(const std::string& path) {
  if (!SettlePendingEdit()) return false;
  Guarded([&] {
    Table1->SetActive(false);
    ClearFieldEdits();
    // Columns are built from the table's fields when the grid has none.
    Grid1->Columns()->Clear();
    Table1->FilterCommand()->Clear();
    Table1->SetAccessFile(path);
    std::error_code ignored;
    const bool onServer = server::IsServerLocation(path);
    const std::uintmax_t bytes = onServer ? 0 : std::filesystem::file_size(path, ignored);
    // A server table may be large and far away: its open always shows it is working.
    const bool large = onServer || (!ignored && bytes >= LongOpenBytes);
    RunBusy("Opening " + TableName(path), large, [&] { Table1->SetActive(true); });
    if (!Table1->Active()) {
      ShowMessage("Cannot open '" + (onServer ? server::ShownLocation(path) : path) + "': " + EngineReason(*Table1));
      return;
    }
    if (Grid1->Columns()->Count() == 0) Grid1->BuildColumns();
    BuildFieldEdits();
    // The focus row shows the current record from the start.
    Grid1->MarkNavigated(false);
    Source1->RefreshControls();
    Source1->UpdateNavigators();
  });
  return Table1->Active();
}

void TfExplorer::DefineFields() {
  if (!SettlePendingEdit()) return;
  std::string opened;
  Guarded([&] {
    // The fields editor reads the definition of a closed table only, and
    // the grid's columns belong to the table that was open.
    Table1->SetActive(false);
    ClearFieldEdits();
    Grid1->Columns()->Clear();
    Table1->SetDefineFields(true);
    opened = Table1->AccessFile();
  });
  // A data file picked in the editor (or the one that was open) is shown.
  if (!opened.empty()) OpenTable(opened);
}

bool TfExplorer::AskAndOpen() {
  auto* dialog = new TOpenDialog(this);
  dialog->SetFilter("Data File(*.XDB)|*.XDB|All files(*)|*");
  const bool chosen = dialog->Execute();
  const std::string path = dialog->FileName();
  dialog->Free();
  return chosen && OpenTable(path);
}

void TfExplorer::ApplyFilterLine(const std::string& line) {
  if (!Table1->Active()) return;
  Guarded([&] {
    IFileDataSet* engine = Table1->Engine();
    if (!line.empty()) {
      // The line is checked before anything is taken down: the engine
      // parses a line when it is added and applies the lines only when the
      // filter is switched on, so a refused line leaves the active filter as
      // it was, and an accepted one is added again below on its own.
      bool accepted = false;
      std::string reason;
      try {
        accepted = engine->AddFilterLine(line).AsBoolean();
      } catch (const Exception& e) {
        reason = e.Message();
      }
      if (!accepted) throw EDatabaseError("Filter line refused: " + (reason.empty() ? EngineReason(*Table1) : reason));
    }
    const bool large = engine->GetRecordCount().AsInteger() >= LongFilterRecords;
    RunBusy(line.empty() ? std::string("Showing all records") : "Filtering", large, [&] {
      engine->SetFiltered(false);
      engine->ClearFilter();
      Table1->FilterCommand()->Clear();
      if (!line.empty()) {
        engine->AddFilterLine(line);
        Table1->FilterCommand()->Add(line);
        engine->SetFiltered(true);
      }
      Grid1->SetTopRecNo(-1);
      Source1->RefreshControls();
    });
  });
}

void TfExplorer::SetDescending(bool descending) {
  if (!Table1->Active()) return;
  Guarded([&] {
    Table1->SetOrderByDesc(descending);
    if (TableMenu)
      for (int i = 0; i < TableMenu->Items()->Count(); ++i)
        if (TableMenu->Items()->Items(i)->Caption() == kDescendingCommand)
          TableMenu->Items()->Items(i)->SetChecked(descending);
    Grid1->SetTopRecNo(-1);
    Source1->RefreshControls();
  });
}

void TfExplorer::RunCommand(const std::string& caption) {
  auto it = commands_.find(caption);
  if (it != commands_.end()) it->second();
}

void TfExplorer::MenuButtonClick(TObject*) {
  if (TableMenu) TableMenu->Popup(Left() + MenuButton->Left(), Top() + MenuButton->Top() + MenuButton->Height());
}

void TfExplorer::TableMenuClick(TObject*, std::string MenuCaption) { RunCommand(MenuCaption); }

void TfExplorer::ClearFieldEdits() {
  for (TQuorvelDBEdit* edit : edits_) edit->Free();
  for (TLabel* label : labels_) label->Free();
  edits_.clear();
  labels_.clear();
}

// One label and one bound edit per field, side by side in the field box.
void TfExplorer::BuildFieldEdits() {
  IFileDataSet* engine = Table1->Engine();
  const int count = engine->GetFieldCount().AsInteger();
  for (int i = 0; i < count; ++i) {
    const std::string field = engine->GetFieldName(i).AsString();
    const int left = kEditGap + i * (kEditWidth + kEditGap);
    auto* label = new TLabel(this);
    label->SetParent(FieldBox);
    label->SetBounds(left, 4, kEditWidth, 16);
    label->SetCaption(field);
    labels_.push_back(label);
    auto* edit = new TQuorvelDBEdit(this);
    edit->SetParent(FieldBox);
    edit->SetBounds(left, 22, kEditWidth, 24);
    edit->SetDataField(field);
    edit->SetDataSource(Source1);
    edits_.push_back(edit);
  }
}

void TfExplorer::ShowStatus() {
  if (!StatusLabel || !Table1) return;
  if (!Table1->Active()) {
    StatusLabel->SetCaption("No table open");
    return;
  }
  IFileDataSet* engine = Table1->Engine();
  std::string status = TableName(Table1->AccessFile()) + ": " +
                       std::to_string(engine->GetRecordCount().AsInteger()) + " records";
  if (engine->GetFiltered().AsBoolean()) status += ", filtered";
  if (Table1->OrderByDesc()) status += ", descending";
  if (!tookNote_.empty()) status += " (" + tookNote_ + ")";
  StatusLabel->SetCaption(status);
}

void RegisterExplorerClasses(TClassRegistry& Registry) {
  RegisterControlsClasses(Registry);
  RegisterGridClasses(Registry);
  Registry.Register(TfExplorer::StaticClass());
}

}  // namespace qdb
