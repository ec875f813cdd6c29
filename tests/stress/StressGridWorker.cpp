// One user of the shared table in the stress run who works in the
// suite's own grid: on an offscreen form with a grid and a navigator it
// clicks cells, types values, stores them with Enter or the navigator's Post
// button, inserts and deletes through the navigator, and logs every change
// it was told was stored and every message box it was shown.
//
//   stress_grid_worker <data file or location> <seed> <steps> <seconds> <log file>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/UQuorvelDBNavigator.h"
#include "controls/UQuorvelDataSource.h"
#include "engine/UQuorvelDataSet.h"
#include "grid/UQuorvelDBGrid.h"
#include "storage/StorageEngine.h"
#include "tests/stress/StressWorker.h"
#ifdef QDB_STRESS_SERVER
#include "server/ServerStores.h"
#endif
#include "ui/Application.h"
#include "ui/DialogSeam.h"
#include "ui/Forms.h"

using namespace qdb;
using namespace qdb::stress;

namespace {

const char* const kDeleteQuestion = "確定要刪除資料??";

// The columns of the shared table as the grid builds them: ID, then the
// value fields in order.
int ColumnOf(const std::string& field) {
  for (std::size_t i = 0; i < kValueFields.size(); ++i)
    if (kValueFields[i] == field) return static_cast<int>(i) + 1;
  return -1;
}

// The message boxes one user action brought up. A script without answers
// records each of them and refuses it, which for a box whose only button
// is OK is the OK the user presses; the delete question is answered Yes
// when the action expects it.
class ShownMessages {
 public:
  explicit ShownMessages(bool confirmDelete = false) {
    script_.emplace();
    if (confirmDelete) script_->Answer(mrYes);
  }
  // Ends the watch and answers the texts of the boxes that told the user
  // something went wrong (the delete question is not one of them).
  std::vector<std::string> End() {
    if (script_) {
      for (const TDialogRequest& r : script_->Shown())
        if (r.Text != kDeleteQuestion) texts_.push_back(r.Kind == TDialogKind::MessageBox ? r.Text : r.Describe());
      script_.reset();
    }
    return texts_;
  }

 private:
  std::optional<TDialogScript> script_;
  std::vector<std::string> texts_;
};

class GridWorker : public Worker {
 public:
  GridWorker(const std::string& path, unsigned seed, std::ofstream& log) : Worker("g", seed, log) {
    form_ = new TForm(Application);
    form_->SetBounds(0, 0, 700, 420);
    table_ = new TQuorvelDataSet(form_);
    table_->SetAccessUser("grid");
    table_->SetAccessFile(path);
    source_ = new TQuorvelDataSource(form_);
    source_->SetDataSet(table_);
    grid_ = new TQuorvelDBGrid(form_);
    grid_->SetParent(form_);
    grid_->SetBounds(0, 0, 680, 330);
    grid_->SetDataSource(source_);
    nav_ = new TQuorvelDBNavigator(form_);
    nav_->SetParent(form_);
    nav_->SetTop(340);
    nav_->SetDataSource(source_);
    table_->SetActive(true);
    if (!table_->Active()) throw Exception("cannot open: " + table_->Engine()->GetLastError().AsString());
    if (grid_->Columns()->Count() != 1 + static_cast<int>(kValueFields.size()))
      throw Exception("the grid did not build one column per field");
    form_->Show();
    QApplication::setActiveWindow(form_->Peer());
  }
  ~GridWorker() override { form_->Free(); }
  // Faults seen in the form itself (not in the file), one line each.
  const std::vector<std::string>& Faults() const { return faults_; }

  void Step() override {
    CheckHighlight();
    if (Chance(0.4)) {
      ShownMessages shown;
      Reread();
      if (Refusals(shown)) return;
    }
    const std::string key = RecordKey(1 + Pick(kRecords));
    const int row = RowOf(key);
    if (row < 0) {
      if (Chance(0.3)) Insert(key);
      return;
    }
    if (Chance(0.08))
      Delete(key, row);
    else
      Change(key, row);
  }

  // Between steps the highlighted row must show the record the engine
  // stands on: the next Delete or typed key acts on that record. (A record
  // another user changed or deleted may still show its old row; the next
  // click or key says so and reads the page again.)
  void CheckHighlight() {
    if (State() != "Browse" || !grid_->FocusCell()) return;
    if (table_->Engine()->GetRecordChanged().AsBoolean()) return;
    const std::string shown = Cell(0, grid_->FocusRow())->CellText;
    const std::string current = table_->Engine()->GetFieldValue("ID").AsString();
    if (shown != current)
      faults_.push_back("after '" + action_ + "' the highlighted row shows " + shown + " but the current record is " +
                        current);
  }

 private:
  std::string State() const { return table_->Engine()->GetState().AsString(); }
  TGridCell* Cell(int col, int row) const { return grid_->Columns()->CellAt(col, row); }
  int RowOf(const std::string& key) const {
    for (int r = 0; r < grid_->PageRowCount(); ++r)
      if (Cell(0, r)->RecNo >= 0 && Cell(0, r)->CellText == key) return r;
    return -1;
  }

  // ---- what the user's hands do ----

  // A left click delivered to the deepest widget under the point.
  static void ClickAt(QWidget* widget, QPoint point) {
    QWidget* target = widget->childAt(point);
    if (target)
      point = target->mapFrom(widget, point);
    else
      target = widget;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, point);
  }
  void ClickCell(int col, int row) {
    TGridCell* cell = Cell(col, row);
    ClickAt(cell->Peer(), QPoint(cell->Width() - 4, cell->Height() / 2));
  }
  void Click(TNavButton which) {
    TWinControl* button = nav_->Button(which);
    ClickAt(button->Peer(), QPoint(button->Width() / 2, button->Height() / 2));
  }
  static void Type(const std::string& text) {
    for (QChar c : QString::fromStdString(text)) {
      QWidget* focused = QApplication::focusWidget();
      if (!focused) throw Exception("no widget has the keyboard focus");
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(focused, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(focused, &release);
    }
  }
  static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused) throw Exception("no widget has the keyboard focus");
    QTest::keyClick(focused, key, modifiers);
  }
  // First or Last, whichever the navigator offers, brings in what others
  // stored.
  void Reread() { Click(nav_->Button(nbFirst)->Enabled() ? nbFirst : nbLast); }
  std::string EditorText() const { return grid_->CellEdit()->GetText(); }

  // ---- outcomes ----

  // Logs what the boxes said; answers whether any came. After one the
  // user gives up the edit and reads the table again.
  bool Refusals(ShownMessages& shown) {
    const std::vector<std::string> texts = shown.End();
    for (const std::string& text : texts) Refused(text);
    if (texts.empty()) return false;
    Recover();
    return true;
  }
  void Recover() {
    if (State() != "Browse") {
      ShownMessages cancel;
      Click(nbCancel);
      for (const std::string& text : cancel.End()) Refused(text);
    }
    ShownMessages reread;
    Reread();
    for (const std::string& text : reread.End()) Refused(text);
  }
  // A store that showed no message must have left the record stored.
  bool Settled(const char* what) {
    if (State() == "Browse") return true;
    Refused(std::string("(no message, but the ") + what + " left the table in " + State() + ")");
    Recover();
    return false;
  }

  // ---- the steps ----

  void Change(const std::string& key, int row) {
    const std::string field = RandomField();
    const int col = ColumnOf(field);
    {
      ShownMessages shown;
      ClickCell(col, row);
      if (Refusals(shown)) return;
    }
    // The record may have moved to another row when the page was read again.
    const int now = RowOf(key);
    if (now < 0) return;  // deleted by another user meanwhile
    if (grid_->EditorHolder() != Cell(col, now)) {
      faults_.push_back("a click on " + key + "." + field + " left no editor on its row");
      Recover();
      return;
    }
    const std::string old = EditorText();
    Think();
    const std::string value = Token();
    {
      ShownMessages shown;
      Type(value.substr(0, 1));  // starts the edit, or says the record changed
      if (Refusals(shown)) return;
    }
    if (State() != "Edit") {
      Refused("(no message, but typing into " + key + "." + field + " started no edit)");
      Recover();
      return;
    }
    // The edit starts from the record as the user saw it in the editor:
    // begun from another version, the post would store over a change the
    // user never saw.
    if (const std::string begun = table_->Engine()->GetFieldValue(field).AsString(); begun != old)
      faults_.push_back("typing into " + key + "." + field + " began an edit of '" + begun + "' while the editor showed '" +
                        old + "'");
    Press(Qt::Key_A, Qt::ControlModifier);  // the whole old text, replaced by what is typed
    Type(value);
    if (EditorText() != value) throw Exception("the editor holds '" + EditorText() + "', not '" + value + "'");
    Think();
    ShownMessages shown;
    if (Chance(0.5)) {
      action_ = "change " + key + "." + field + ", Enter to the row's end";
      for (int c = col; c < grid_->Columns()->Count(); ++c) Press(Qt::Key_Return);  // the last one posts
    } else {
      action_ = "change " + key + "." + field + ", the navigator's Post";
      Click(nbSave);
    }
    if (Refusals(shown) || !Settled("post")) return;
    Stored(key, field, old, value);
  }

  void Delete(const std::string& key, int row) {
    {
      ShownMessages shown;
      ClickCell(0, row);
      if (Refusals(shown)) return;
    }
    const int now = RowOf(key);
    if (now < 0) return;
    if (grid_->FocusRow() != now) {
      faults_.push_back("a click on " + key + " left the highlight on another row");
      Recover();
      return;
    }
    std::map<std::string, std::string> old;
    for (const std::string& f : kValueFields) old[f] = Cell(ColumnOf(f), now)->CellText;
    Think();
    ShownMessages shown(true);
    action_ = "delete " + key;
    Click(nbDelete);
    if (Refusals(shown) || !Settled("delete")) return;
    for (const std::string& f : kValueFields) Stored(key, f, old[f], kAbsent);
  }

  void Insert(const std::string& key) {
    std::map<std::string, std::string> values;
    ShownMessages shown;
    action_ = "insert " + key;
    Click(nbAdd);
    if (State() != "Insert") {
      if (!Refusals(shown)) {
        Refused("(no message, but Insert left the table in " + State() + ")");
        Recover();
      }
      return;
    }
    Type(key);
    Press(Qt::Key_Return);
    for (const std::string& f : kValueFields) {
      Type(values[f] = Token());
      Press(Qt::Key_Return);  // after the last field: posted
    }
    if (Refusals(shown) || !Settled("insert")) return;
    for (const std::string& f : kValueFields) Stored(key, f, kAbsent, values[f]);
  }

  TForm* form_;
  TQuorvelDataSet* table_;
  TQuorvelDataSource* source_;
  TQuorvelDBGrid* grid_;
  TQuorvelDBNavigator* nav_;
  std::string action_ = "opening the table";
  std::vector<std::string> faults_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: stress_grid_worker FILE|LOCATION SEED STEPS SECONDS LOG\n";
    return 2;
  }
  // A form nobody sees; every message box goes through the dialog seam.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string path = argv[1];
  const unsigned seed = static_cast<unsigned>(std::stoul(argv[2]));
  const int steps = std::stoi(argv[3]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[4]));
  std::ofstream log(argv[5]);
#ifdef QDB_STRESS_SERVER
  RegisterServerStorageEngine();
#else
  RegisterStorageEngine();
#endif
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  auto* app = new TApplication(qtArgc, qtArgv);
  app->Initialize();
  // The boxes are read from each action's script; the seam's reports of
  // boxes nobody scripted are that same news.
  app->Dialogs().SetFailureHandler([](const std::string&) {});
  int status = 0;
  try {
    GridWorker worker(path, seed, log);
    for (int i = 0; i < steps && std::chrono::steady_clock::now() < deadline; ++i) {
      worker.Step();
      app->ProcessMessages();
    }
    worker.CheckHighlight();
    for (const std::string& fault : worker.Faults())
      std::cerr << "stress_grid_worker " << seed << ": " << fault << '\n';
    if (!worker.Faults().empty()) status = 1;
  } catch (const Exception& e) {
    std::cerr << "stress_grid_worker: " << e.Message() << '\n';
    status = 1;
  }
  app->Free();
  return status;
}
