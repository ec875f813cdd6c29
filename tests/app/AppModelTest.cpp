// A model-based test of the test application's main form: random user
// steps on the whole form over real data files (clicks on grid cells,
// typing, Enter, Tab, Up, Down, Home, Escape, Insert, Ctrl+Delete answered
// Yes or No, navigator buttons, sideways scrolling, "ApplyUpdate"), each
// also carried out on a plain model of what the user meant. After every
// step the dataset's state and current record, the rows the grid shows and
// the row it highlights, the cell editor and the focus are the model's;
// after every apply the data file holds the model's records.
//
// QDB_MODEL_SEED=n replays seed n alone; QDB_MODEL_SEEDS=count runs that
// many seeds from a fixed base; QDB_MODEL_STEPS=n sets the steps of a run.
// A failing run prints its seed, table and steps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeySequence>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "tests/app/AppTestEnvironment.h"
#include "tools/xdb/SampleTable.h"
#include "tools/xdb/XdbCommands.h"
#include "ui/Application.h"

using namespace qdb;
using namespace qdb::testing;

namespace {

using Row = std::vector<std::string>;
constexpr int kCols = 10;
constexpr int kKeys = 3;

int FieldSize(int col) { return xdb::SampleFields()[static_cast<std::size_t>(col)].size; }
std::string FieldName(int col) { return xdb::SampleFields()[static_cast<std::size_t>(col)].name; }

// The file keeps values without trailing blanks.
std::string Stored(std::string v) {
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}
Row StoredRow(Row r) {
  for (std::string& v : r) v = Stored(v);
  return r;
}
// The table hands the framework its values without leading or trailing
// blanks.
Row FetchedRow(Row r) {
  for (std::string& v : r) {
    const auto first = v.find_first_not_of(' ');
    v = first == std::string::npos ? std::string() : Stored(v.substr(first));
  }
  return r;
}
std::string KeyOf(const Row& r) { return Stored(r[0]) + '\x1f' + Stored(r[1]) + '\x1f' + Stored(r[2]); }
bool KeyLess(const Row& a, const Row& b) {
  for (int k = 0; k < kKeys; ++k)
    if (Stored(a[k]) != Stored(b[k])) return Stored(a[k]) < Stored(b[k]);
  return false;
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// ---- the tables a run starts from ----

// Records of a generated table: keys in order, some values with leading
// blanks, non-ASCII text or nothing.
Row GeneratedRow(int i) {
  auto two = [](int n) { return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10); };
  Row r(kCols);
  r[0] = "K" + two(i / 100);
  r[1] = two(i / 10 % 10);
  r[2] = two(i % 10);
  r[3] = "Menu " + std::to_string(i);
  r[4] = i % 7 == 3 ? "資料 " + std::to_string(i) : i % 5 == 1 ? "  lead " + std::to_string(i) : "Sub " + std::to_string(i);
  r[5] = i % 4 == 0 ? "" : "TfForm" + std::to_string(i);
  r[6] = "pkg" + std::to_string(i % 9) + ".pkg";
  r[7] = i % 3 == 0 ? "1.0" : "";
  r[8] = "2024-01-" + two(i % 28 + 1);
  r[9] = std::to_string(1000 + i % 6);
  return r;
}

// A data file per starting size, made once through the storage engine and
// copied for each run.
class Templates {
 public:
  std::string For(int size) {
    auto it = files_.find(size);
    if (it != files_.end()) return it->second;
    const std::string path = folder_.File("Template" + std::to_string(size) + ".XDB");
    if (size == 12) {
      std::ostringstream ignored;
      if (!xdb::CreateSample(path, ignored)) throw std::runtime_error("cannot create " + path);
    } else {
      std::shared_ptr<IFileDataSet> engine = CoFileDataSet::Create();
      for (const auto& f : xdb::SampleFields()) engine->AddField(f.name, f.size, f.key, !f.key, false, nullptr, "", "", "");
      engine->SetAccessFile(path);
      if (engine->Open() != Variant(true)) throw std::runtime_error(engine->GetLastError().AsString());
      for (int i = 0; i < size; ++i) {
        engine->Append();
        const Row r = GeneratedRow(i);
        for (int c = 0; c < kCols; ++c) engine->SetFieldValue(FieldName(c), r[static_cast<std::size_t>(c)]);
        engine->Post();
      }
      engine->Close();
    }
    files_[size] = path;
    return path;
  }

 private:
  test::TempDir folder_{"qdb-appmodel-templates"};
  std::map<int, std::string> files_;
};

// ---- the model ----

enum class St { Browse, Edit, Insert };
enum class Focus { Grid, Editor, Button };

const char* StateName(St s) { return s == St::Browse ? "Browse" : s == St::Edit ? "Edit" : "Insert"; }
const char* FocusName(Focus f) { return f == Focus::Grid ? "grid" : f == Focus::Editor ? "editor" : "button"; }

struct ExpectedDialog {
  TMsgDlgType type;
  std::string text;
  TModalResult answer;
};

// What the user meant, step by step. `view` is the client dataset's rows in
// its order; `baseline` the rows as last fetched or applied (the change log
// is the difference) with what the file holds for each; a row being edited
// or added lives in `pending`.
struct Model {
  struct VRow {
    Row values;
    int origin;  // index into baseline, -1 for a row added since
  };
  struct Base {
    Row values;  // as the client dataset holds it
    Row file;    // as the data file holds it
  };
  std::vector<VRow> view;
  std::vector<Base> baseline;
  std::set<std::string> usedKeys;  // every key the table or the cache ever held
  St state = St::Browse;
  int cur = -1;
  int insertPos = 0;      // the new row stands before view[insertPos]
  bool appended = false;  // the new row was added after the last one
  Row pending;
  bool modified = false;
  int col = 0;
  bool editorShown = false;
  QString editorText;
  int caret = 0;
  bool selAll = false;
  bool typed = false;  // the editor's text came from typing into the cell
  Focus focus = Focus::Grid;
  // Set for a step after which the editor may or may not stay open (nothing
  // typed, nothing lost either way): the check adopts what it sees.
  bool editorEither = false;
  std::vector<ExpectedDialog> dialogs;

  // The rows of the file in its order, as the client dataset fetches them.
  void Load(const std::vector<Row>& fileRows) {
    view.clear();
    baseline.clear();
    for (std::size_t i = 0; i < fileRows.size(); ++i) {
      baseline.push_back({FetchedRow(fileRows[i]), fileRows[i]});
      view.push_back({baseline.back().values, static_cast<int>(i)});
      usedKeys.insert(KeyOf(fileRows[i]));
    }
    cur = view.empty() ? -1 : 0;
  }

  int Count() const { return static_cast<int>(view.size()); }
  bool Editing() const { return state != St::Browse; }
  Row Current() const {
    if (Editing()) return pending;
    return cur >= 0 ? view[static_cast<std::size_t>(cur)].values : Row(kCols);
  }
  // The rows the grid can show: the view with the new or edited row in its
  // place; CurrentDisplay is the current one's index among them.
  int DisplayCount() const { return Count() + (state == St::Insert ? 1 : 0); }
  int CurrentDisplay() const { return state == St::Insert ? insertPos : cur; }
  const Row& DisplayRow(int i) const {
    if (state == St::Insert) {
      if (i == insertPos) return pending;
      if (i > insertPos) --i;
    } else if (state == St::Edit && i == cur) {
      return pending;
    }
    return view[static_cast<std::size_t>(i)].values;
  }
  // Rows the client dataset logs as changed.
  int LogCount() const {
    int n = 0;
    std::vector<bool> present(baseline.size(), false);
    for (const VRow& r : view) {
      if (r.origin < 0) {
        ++n;
        continue;
      }
      present[static_cast<std::size_t>(r.origin)] = true;
      if (r.values != baseline[static_cast<std::size_t>(r.origin)].values) ++n;
    }
    return n + static_cast<int>(std::count(present.begin(), present.end(), false));
  }
  // What the data file holds after an apply, in no particular order.
  std::vector<Row> Applied() const {
    std::vector<Row> rows;
    for (const Base& b : baseline) rows.push_back(b.file);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  void Error(const std::string& text) { dialogs.push_back({mtError, text, mrOk}); }
  // The editor loses its selection with the focus.
  void MoveFocus(Focus to) {
    if (focus == Focus::Editor && to != Focus::Editor) selAll = false;
    focus = to;
  }

  // ---- the editor ----
  bool EditorChanged() const {
    return editorShown && (typed || editorText.toStdString() != pending[static_cast<std::size_t>(col)]);
  }
  void WriteEditor() {
    if (!Editing() || !EditorChanged()) return;
    pending[static_cast<std::size_t>(col)] = editorText.toStdString();
    modified = true;
    typed = false;
  }
  void HideEditor(bool keep) {
    if (!editorShown) return;
    if (keep) WriteEditor();
    editorShown = false;
    typed = false;
    if (focus == Focus::Editor) MoveFocus(Focus::Grid);
  }
  void ShowEditor() {
    if (DisplayCount() == 0) return;
    editorShown = true;
    editorText = QString::fromStdString(Current()[static_cast<std::size_t>(col)]);
    caret = static_cast<int>(editorText.size());
    selAll = true;
    typed = false;
    if (focus == Focus::Grid) focus = Focus::Editor;
  }
  void SelectColumn(int c) {
    if (c == col) return;
    HideEditor(true);
    col = c;
  }

  // ---- the dataset ----
  void EndEditing() {
    state = St::Browse;
    modified = false;
    HideEditor(false);
  }
  bool Post() {
    WriteEditor();
    for (int k = 0; k < kKeys; ++k)
      if (pending[static_cast<std::size_t>(k)].empty()) {
        Error("Field '" + FieldName(k) + "' must have a value");
        return false;
      }
    if (state == St::Insert) {
      view.insert(view.begin() + insertPos, VRow{pending, -1});
      cur = insertPos;
    } else {
      view[static_cast<std::size_t>(cur)].values = pending;
    }
    usedKeys.insert(KeyOf(pending));
    EndEditing();
    return true;
  }
  // Dropping a new row stands on the row it was added before, or on the
  // last row when it was added after it.
  void Cancel() {
    if (state == St::Insert) cur = appended ? Count() - 1 : std::min(insertPos, Count() - 1);
    EndEditing();
  }
  bool FinishEdit() {
    if (!Editing()) return true;
    WriteEditor();
    if (modified) return Post();
    Cancel();
    return true;
  }
  void NewRow(bool append) {
    if (!FinishEdit()) return;
    HideEditor(false);
    state = St::Insert;
    appended = append;
    insertPos = append || Count() == 0 ? Count() : cur;
    if (Count() == 0) appended = false;
    pending.assign(kCols, std::string());
    modified = false;
  }
  void Edit() {
    if (Editing()) return;
    if (Count() == 0) {
      NewRow(false);
      return;
    }
    state = St::Edit;
    pending = view[static_cast<std::size_t>(cur)].values;
    modified = false;
  }
  // A move of d rows. From a new row that nothing was typed into, the row
  // is dropped and the move counts from the new row's place.
  void MoveBy(int d) {
    if (Editing()) {
      WriteEditor();
      if (modified) {
        if (!Post()) return;
      } else if (state == St::Insert) {
        const bool wasAppended = appended;
        Cancel();
        if (wasAppended && d < 0) ++d;
        if (!wasAppended && d > 0) --d;
      } else {
        Cancel();
      }
    }
    if (Count() > 0) cur = std::clamp(cur + d, 0, Count() - 1);
    HideEditor(false);
  }
  void Delete() {
    HideEditor(false);
    if (state == St::Insert) {
      Cancel();
      return;
    }
    view.erase(view.begin() + cur);
    EndEditing();
    cur = std::min(cur, Count() - 1);
  }

  // ---- user steps ----
  // A key typed into the open editor: it replaces the selection, goes in
  // at the caret, or is refused when the field is full.
  static void EditorKey(QString& text, int& at, bool& all, QChar ch, int max) {
    if (all) {
      text = QString(ch);
      at = 1;
      all = false;
    } else if (text.size() < max) {
      text.insert(at, ch);
      ++at;
    }
  }
  void TypeChar(QChar ch) {
    Edit();
    if (focus != Focus::Editor) {
      // Typing into the cell starts its value afresh.
      editorShown = true;
      editorText = QString(ch);
      caret = 1;
      selAll = false;
      typed = true;
      focus = Focus::Editor;
      return;
    }
    EditorKey(editorText, caret, selAll, ch, FieldSize(col));
  }
  // The value the selected cell would get from typing chars.
  std::string TextAfterTyping(const QString& chars) const {
    QString text = editorText;
    int at = caret;
    bool all = selAll;
    bool fresh = focus != Focus::Editor;
    for (QChar ch : chars) {
      if (fresh) {
        text = QString(ch);
        at = 1;
        all = false;
        fresh = false;
      } else {
        EditorKey(text, at, all, ch, FieldSize(col));
      }
    }
    return text.toStdString();
  }
  // A click on the sideways scroll bar gives the grid the focus, and an
  // open editor takes it back (the editor's own move is the driver's, as
  // it depends on the columns' widths).
  void ScrollClick() {
    if (focus == Focus::Grid) return;
    MoveFocus(Focus::Grid);
    if (editorShown) MoveFocus(Focus::Editor);
  }
  // Tab moves along the row; past its end the focus goes on to the next
  // control ("ApplyUpdate": the navigator takes no focus) and the editor
  // stays open. Shift+Tab from the button comes back to the grid, and so
  // to an open editor.
  void Tab(bool forward) {
    if (focus == Focus::Button) {
      MoveFocus(editorShown ? Focus::Editor : Focus::Grid);
      return;
    }
    const int to = col + (forward ? 1 : -1);
    if (to < 0 || to >= kCols)
      MoveFocus(Focus::Button);
    else
      SelectColumn(to);
  }
  void Enter() {
    if (Editing())
      Post();
    else if (editorShown)
      HideEditor(false);
    else
      ShowEditor();
  }
  void Escape() {
    if (Editing()) {
      HideEditor(false);
      Cancel();
    } else {
      HideEditor(false);
    }
  }
  void Home() {
    if (focus == Focus::Editor) {
      caret = 0;
      selAll = false;
    } else {
      SelectColumn(0);
    }
  }
  void Up() {
    if (state == St::Browse && cur <= 0) {
      // Nothing above: an open editor may stay or close.
      editorEither = true;
      return;
    }
    MoveBy(-1);
  }
  // Down on the last row adds a row after it, unless the current row is a
  // new one that nothing was typed into.
  void Down() {
    if (state == St::Insert && !modified && !EditorChanged()) return;
    if (!FinishEdit()) return;
    if (Count() > 0 && cur < Count() - 1) {
      ++cur;
      HideEditor(false);
    } else {
      NewRow(true);
    }
  }
  void AskDelete(bool yes, bool fromGrid) {
    if (fromGrid && state != St::Insert && Count() == 0) return;
    dialogs.push_back({mtConfirmation, "Delete record?", yes ? mrYes : mrNo});
    if (yes) Delete();
  }
  // A click on the cell of grid row r (activeRow: the highlighted row).
  void Click(int r, int c, int activeRow) {
    MoveFocus(Focus::Grid);
    if (r == activeRow) {
      if (c == col) {
        if (!editorShown) ShowEditor();
      } else {
        SelectColumn(c);
      }
      return;
    }
    int target = CurrentDisplay() + (r - activeRow);  // in the display
    if (state == St::Insert && target > insertPos) --target;
    if (Editing()) {
      const bool wasInsert = state == St::Insert;
      const int at = insertPos;
      WriteEditor();
      if (modified) {
        if (!Post()) {
          // The row cannot be left: the editor takes the focus back.
          if (editorShown) MoveFocus(Focus::Editor);
          return;
        }
        if (wasInsert && target >= at) ++target;
      } else {
        Cancel();
      }
    }
    cur = target;
    HideEditor(false);
    SelectColumn(c);
  }
  void Navigate(TNavigateBtn b, bool yes) {
    switch (b) {
      case nbFirst:
        if (FinishEdit()) {
          cur = Count() > 0 ? 0 : -1;
          HideEditor(false);
        }
        break;
      case nbLast:
        if (FinishEdit()) {
          cur = Count() - 1;
          HideEditor(false);
        }
        break;
      case nbPrior: MoveBy(-1); break;
      case nbNext: MoveBy(1); break;
      case nbInsert: NewRow(false); break;
      case nbDelete: AskDelete(yes, false); break;
      case nbEdit: Edit(); break;
      case nbPost: Post(); break;
      case nbCancel:
        HideEditor(false);
        Cancel();
        break;
      case nbRefresh:
        if (LogCount() > 0) {
          Error("Must apply updates before refreshing data");
          break;
        }
        {
          std::vector<Row> rows;
          for (const Base& b : baseline) rows.push_back(b.file);
          std::stable_sort(rows.begin(), rows.end(), KeyLess);
          const int keep = cur;
          Load(rows);
          cur = Count() == 0 ? -1 : std::min(std::max(keep, 0), Count() - 1);
          HideEditor(false);
        }
        break;
    }
  }
  // The click on "ApplyUpdate" gives the button the focus, finishes the
  // edit and stores every change.
  bool Apply() {
    MoveFocus(Focus::Button);
    if (!FinishEdit()) return false;
    if (LogCount() == 0) return false;
    HideEditor(false);
    // A new row is stored as typed; a changed row gets the fields that
    // changed, as typed, and keeps the others as the file has them.
    std::vector<Base> applied;
    for (std::size_t i = 0; i < view.size(); ++i) {
      VRow& r = view[i];
      Row file = StoredRow(r.values);
      if (r.origin >= 0) {
        const Base& was = baseline[static_cast<std::size_t>(r.origin)];
        for (int c = 0; c < kCols; ++c)
          if (r.values[static_cast<std::size_t>(c)] == was.values[static_cast<std::size_t>(c)])
            file[static_cast<std::size_t>(c)] = was.file[static_cast<std::size_t>(c)];
      }
      applied.push_back({r.values, file});
      r.origin = static_cast<int>(i);
    }
    baseline = std::move(applied);
    return true;
  }
};

// ---- random steps ----

const std::vector<std::string> kWide{"é", "ß", "ж", "Ω", "中", "文", "資", "料", "ü", "ñ"};

std::string RandomChars(std::mt19937& rng, int count, bool key) {
  static const std::string ascii = "abcdefghijkXYZ0123456789-.,/ ";
  static const std::string keyAscii = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789";
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (std::uniform_int_distribution<int>(0, 5)(rng) == 0) {
      s += kWide[std::uniform_int_distribution<std::size_t>(0, kWide.size() - 1)(rng)];
    } else {
      const std::string& from = key ? keyAscii : ascii;
      s += from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    }
  }
  return s;
}

// Text to type into a column: keys without blanks (a new SystemID starts
// with N, which no table here uses), other fields sometimes with leading
// blanks, blanks only, or more than the field holds.
std::string RandomText(std::mt19937& rng, int col) {
  const int size = FieldSize(col);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  if (col == 0) return "N" + RandomChars(rng, pick(0, 2), true);
  if (col < kKeys) return RandomChars(rng, pick(1, size), true);
  const int kind = pick(0, 9);
  if (kind == 0) return std::string(static_cast<std::size_t>(pick(1, 3)), ' ');
  std::string text = RandomChars(rng, pick(1, std::min(size + 2, 10)), false);
  if (kind == 1) text = "  " + text;
  return text;
}

struct Step {
  enum Kind { Click, Type, Key, Nav, Scroll, Apply } kind;
  int row = 0, col = 0;  // Click
  std::string text;      // Type
  Qt::Key key = Qt::Key_unknown;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  TNavigateBtn button = nbFirst;
  bool yes = false;   // the answer to "Delete record?"
  bool right = true;  // Scroll
  std::string Describe() const {
    std::ostringstream s;
    switch (kind) {
      case Click: s << "click row " << row << " col " << col; break;
      case Type: s << "type '" << text << "'"; break;
      case Key:
        s << "key " << QKeySequence(static_cast<int>(key) | static_cast<int>(mods)).toString().toStdString();
        if (key == Qt::Key_Delete) s << (yes ? " (Yes)" : " (No)");
        break;
      case Nav:
        s << "navigator " << NavigateBtnNames().Names[static_cast<std::size_t>(button)];
        if (button == nbDelete) s << (yes ? " (Yes)" : " (No)");
        break;
      case Scroll: s << "scroll " << (right ? "right" : "left"); break;
      case Apply: s << "ApplyUpdate"; break;
    }
    return s.str();
  }
};

// ---- the run ----

class AppModelRun {
 public:
  AppModelRun(Templates& templates, unsigned seed, int size, int steps)
      : rng_(seed * 7919u + static_cast<unsigned>(size)), steps_(steps) {
    path_ = folder_.File("SystemMenu.XDB");
    std::filesystem::copy_file(templates.For(size), path_);
    header_ = "seed " + std::to_string(seed) + ", table of " + std::to_string(size) + " records";
  }

  void Run() {
    TfMain::SetDataFile(path_);
    Application->CreateForm(fMain);
    TfMain::SetDataFile("");
    ASSERT_NE(fMain, nullptr);
    form_ = fMain;
    form_->Show();
    grid_ = form_->DBGrid1;
    data_ = form_->ClientDataSet1;
    grid_->SetFocus();
    model_.Load(ReadDataFile(path_));
    Check();
    for (int i = 0; i < steps_ && !::testing::Test::HasFailure(); ++i) {
      const Step step = Next();
      log_.push_back(step.Describe());
      Do(step);
      Check();
    }
    if (!::testing::Test::HasFailure()) {
      Step apply;
      apply.kind = Step::Apply;
      log_.push_back("ApplyUpdate (end of run)");
      Do(apply);
      Check();
    }
    if (::testing::Test::HasFailure()) {
      std::ostringstream s;
      s << header_ << " failed after these steps:\n";
      for (std::size_t i = 0; i < log_.size(); ++i) s << "  " << i + 1 << ". " << log_[i] << "\n";
      ADD_FAILURE() << s.str();
    }
    form_->Free();
    fMain = nullptr;
  }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  Step Next() {
    for (;;) {
      Step s;
      const bool keys = model_.focus != Focus::Button;
      const int roll = Pick(0, 99);
      if (roll < 16) {
        if (!ClickStep(s)) continue;
      } else if (roll < 38) {
        if (!keys || !TypeStep(s)) continue;
      } else if (roll < 72) {
        static const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> kKeysUsed{
            {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Tab, Qt::NoModifier},     {Qt::Key_Up, Qt::NoModifier},
            {Qt::Key_Down, Qt::NoModifier},   {Qt::Key_Home, Qt::NoModifier},    {Qt::Key_Escape, Qt::NoModifier},
            {Qt::Key_Insert, Qt::NoModifier}, {Qt::Key_Delete, Qt::ControlModifier}, {Qt::Key_Backtab, Qt::ShiftModifier}};
        const auto& k = kKeysUsed[static_cast<std::size_t>(Pick(0, static_cast<int>(kKeysUsed.size()) - 1))];
        // On the button only Shift+Tab, back to the grid (other keys would
        // press the button).
        if (!keys && k.first != Qt::Key_Backtab) continue;
        s.kind = Step::Key;
        s.key = k.first;
        s.mods = k.second;
        s.yes = Pick(0, 2) > 0;
      } else if (roll < 86) {
        std::vector<TNavigateBtn> enabled;
        for (int b = 0; b < NavButtonCount; ++b)
          if (form_->DBNavigator1->Button(static_cast<TNavigateBtn>(b))->Enabled()) enabled.push_back(static_cast<TNavigateBtn>(b));
        if (enabled.empty()) continue;
        s.kind = Step::Nav;
        s.button = enabled[static_cast<std::size_t>(Pick(0, static_cast<int>(enabled.size()) - 1))];
        s.yes = Pick(0, 2) > 0;
      } else if (roll < 93) {
        s.kind = Step::Scroll;
        s.right = Pick(0, 1) == 1;
      } else {
        s.kind = Step::Apply;
      }
      return s;
    }
  }

  // A cell in view, not the one under an open editor.
  bool ClickStep(Step& s) {
    if (grid_->RowCount() == 0) return false;
    s.kind = Step::Click;
    s.row = Pick(0, grid_->RowCount() - 1);
    std::vector<int> cols;
    for (int c = 0; c < kCols; ++c)
      if (grid_->CellRect(c, s.row).Width() > 2) cols.push_back(c);
    if (cols.empty()) return false;
    s.col = cols[static_cast<std::size_t>(Pick(0, static_cast<int>(cols.size()) - 1))];
    return !(model_.editorShown && s.row == grid_->ActiveRow() && s.col == model_.col);
  }

  // Text for the selected column; a key column gets text only when the key
  // it makes is new, so that the file can take every change.
  bool TypeStep(Step& s) {
    s.kind = Step::Type;
    for (int attempt = 0; attempt < 8; ++attempt) {
      s.text = RandomText(rng_, model_.col);
      if (model_.col >= kKeys) return true;
      Row key = model_.Current();
      key[static_cast<std::size_t>(model_.col)] = model_.TextAfterTyping(QString::fromStdString(s.text));
      const bool own = model_.state != St::Insert && model_.cur >= 0 &&
                       KeyOf(key) == KeyOf(model_.view[static_cast<std::size_t>(model_.cur)].values);
      if (own || !model_.usedKeys.count(KeyOf(key))) return true;
    }
    return false;
  }

  static QWidget* Focused() { return QApplication::focusWidget(); }

  void Do(const Step& s) {
    bool applies = false;
    model_.dialogs.clear();
    model_.editorEither = false;
    // The model goes first: it says which dialogs come and how the user
    // answers them.
    switch (s.kind) {
      case Step::Click: model_.Click(s.row, s.col, grid_->ActiveRow()); break;
      case Step::Type:
        for (QChar ch : QString::fromStdString(s.text)) model_.TypeChar(ch);
        break;
      case Step::Key:
        switch (s.key) {
          case Qt::Key_Return: model_.Enter(); break;
          case Qt::Key_Tab: model_.Tab(true); break;
          case Qt::Key_Backtab: model_.Tab(false); break;
          case Qt::Key_Up: model_.Up(); break;
          case Qt::Key_Down: model_.Down(); break;
          case Qt::Key_Home: model_.Home(); break;
          case Qt::Key_Escape: model_.Escape(); break;
          case Qt::Key_Insert: model_.NewRow(false); break;
          case Qt::Key_Delete: model_.AskDelete(s.yes, true); break;
          default: break;
        }
        break;
      case Step::Nav: model_.Navigate(s.button, s.yes); break;
      case Step::Scroll: model_.ScrollClick(); break;
      case Step::Apply: applies = model_.Apply(); break;
    }

    const std::string before = FileSnapshot();
    TDialogScript script;
    for (const ExpectedDialog& d : model_.dialogs) script.Answer(d.answer);
    switch (s.kind) {
      case Step::Click: {
        const TRect r = grid_->CellRect(s.col, s.row);
        const QPoint at(r.Left + 2, r.Top + 2);
        ASSERT_EQ(grid_->Peer()->childAt(at), nullptr) << "something covers the cell";
        QTest::mouseClick(grid_->Peer(), Qt::LeftButton, Qt::NoModifier, at);
        break;
      }
      case Step::Type:
        for (QChar c : QString::fromStdString(s.text)) {
          QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
          QCoreApplication::sendEvent(Focused(), &press);
        }
        break;
      case Step::Key: QTest::keyClick(Focused(), s.key, s.mods); break;
      case Step::Nav: QTest::mouseClick(form_->DBNavigator1->Button(s.button)->Peer(), Qt::LeftButton); break;
      case Step::Scroll: {
        QScrollBar* bar = SidewaysBar();
        ASSERT_NE(bar, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                          QPoint(s.right ? bar->width() - 3 : 2, bar->height() / 2));
        // The open editor goes with its cell; when the cell leaves the view
        // it keeps what was typed in the field.
        if (model_.editorShown && grid_->CellRect(model_.col, grid_->ActiveRow()).Width() <= 0)
          model_.HideEditor(true);
        break;
      }
      case Step::Apply: QTest::mouseClick(form_->Button1->Peer(), Qt::LeftButton); break;
    }
    const std::vector<TDialogRequest> shown = script.Shown();
    ASSERT_EQ(shown.size(), model_.dialogs.size()) << DialogTexts(shown);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].Type, model_.dialogs[i].type);
      EXPECT_EQ(shown[i].Text, model_.dialogs[i].text);
    }
    if (applies) {
      std::vector<Row> file = ReadDataFile(path_);
      std::sort(file.begin(), file.end());
      EXPECT_EQ(file, model_.Applied()) << "the data file after ApplyUpdate";
    } else {
      EXPECT_EQ(FileSnapshot(), before) << "nothing to apply, nothing written";
    }
  }

  QScrollBar* SidewaysBar() const {
    for (QScrollBar* bar : grid_->Peer()->findChildren<QScrollBar*>())
      if (bar->orientation() == Qt::Horizontal && bar->isVisible()) return bar;
    return nullptr;
  }

  static std::string DialogTexts(const std::vector<TDialogRequest>& shown) {
    std::string s = "dialogs shown:";
    for (const TDialogRequest& d : shown) s += " [" + d.Text + "]";
    return s;
  }

  // The sizes of the file and its write-ahead log show a write; the
  // records themselves are compared after each apply.
  std::string FileSnapshot() const {
    std::error_code ec;
    std::string s = std::to_string(std::filesystem::file_size(path_, ec));
    const std::string wal = path_ + "-wal";
    if (std::filesystem::exists(wal, ec)) s += "/" + std::to_string(std::filesystem::file_size(wal, ec));
    return s;
  }

  void Check() {
    Model& m = model_;
    const St state = data_->State() == dsEdit ? St::Edit : data_->State() == dsInsert ? St::Insert : St::Browse;
    ASSERT_EQ(StateName(state), std::string(StateName(m.state)));
    ASSERT_EQ(data_->RecordCount(), m.Count());
    if (m.state != St::Insert) {
      ASSERT_EQ(data_->RecNo(), m.cur >= 0 ? m.cur + 1 : -1) << "current record";
    }
    EXPECT_EQ(data_->ChangeCount(), m.LogCount()) << "cached changes";

    // The current record, in the dataset and in the row the grid highlights.
    const Row current = m.Current();
    Row inDataSet;
    for (TField* f : data_->Fields()) inDataSet.push_back(f->AsString());
    ASSERT_EQ(inDataSet, current) << "the dataset's current record";

    const int active = grid_->ActiveRow();
    ASSERT_EQ(grid_->RowCount(), std::min(grid_->VisibleRowCount(), m.DisplayCount()));
    for (int r = 0; r < grid_->RowCount(); ++r) {
      const int at = m.CurrentDisplay() + r - active;
      ASSERT_TRUE(at >= 0 && at < m.DisplayCount()) << "grid row " << r << " of " << m.DisplayCount();
      Row shown;
      for (int c = 0; c < kCols; ++c) shown.push_back(grid_->CellText(c, r));
      ASSERT_EQ(shown, m.DisplayRow(at)) << "grid row " << r << (r == active ? " (highlighted)" : "");
    }

    // The editor and the focus.
    if (m.editorEither && !grid_->EditorMode()) m.HideEditor(false);
    EXPECT_EQ(grid_->SelectedIndex(), m.col);
    ASSERT_EQ(grid_->EditorMode(), m.editorShown);
    if (m.editorShown) {
      ASSERT_EQ(grid_->InplaceEditor()->Text(), m.editorText.toStdString()) << "the cell editor";
    }
    QWidget* focus = Focused();
    QWidget* expected = m.focus == Focus::Grid     ? grid_->Peer()
                        : m.focus == Focus::Editor ? grid_->InplaceEditor()->Peer()
                                                   : form_->Button1->Peer();
    ASSERT_EQ(focus, expected) << "the focus should be on the " << FocusName(m.focus) << ", not on "
                               << (focus == grid_->Peer()                     ? "the grid"
                                   : focus == grid_->InplaceEditor()->Peer() ? "the editor"
                                   : focus == form_->Button1->Peer()          ? "the button"
                                   : focus                                    ? focus->metaObject()->className()
                                                                              : "nothing");

    // The navigator offers what the record allows.
    if (m.state != St::Insert) {
      const bool some = m.Count() > 0;
      const std::map<TNavigateBtn, bool> on{{nbFirst, some && m.cur > 0},
                                            {nbNext, some && m.cur < m.Count() - 1},
                                            {nbDelete, some},
                                            {nbEdit, some && !m.Editing()},
                                            {nbPost, m.Editing()},
                                            {nbRefresh, !m.Editing()}};
      for (const auto& [b, enabled] : on)
        EXPECT_EQ(form_->DBNavigator1->Button(b)->Enabled(), enabled) << NavigateBtnNames().Names[static_cast<std::size_t>(b)];
    }
  }

  test::TempDir folder_{"qdb-appmodel"};
  std::string path_;
  std::string header_;
  std::mt19937 rng_;
  int steps_;
  Model model_;
  std::vector<std::string> log_;
  TfMain* form_ = nullptr;
  TDBGrid* grid_ = nullptr;
  TClientDataSet* data_ = nullptr;
};

constexpr unsigned kSeedBase = 1004;

TEST(AppModel, RandomUserSteps) {
  std::vector<unsigned> seeds;
  if (const int one = EnvInt("QDB_MODEL_SEED", -1); one >= 0) {
    seeds.push_back(static_cast<unsigned>(one));
  } else {
    // The base's first seeds run in CI; between them they reach both ends
    // of the table with new rows dropped by a move.
    const int count = EnvInt("QDB_MODEL_SEEDS", 4);
    for (int i = 0; i < count; ++i) seeds.push_back(kSeedBase + static_cast<unsigned>(i));
  }
  const int steps = EnvInt("QDB_MODEL_STEPS", 120);
  Templates templates;
  for (unsigned seed : seeds) {
    for (int size : {0, 1, 12, 25, 1000}) {
      const auto start = std::chrono::steady_clock::now();
      AppModelRun(templates, seed, size, steps).Run();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      std::cout << "[ AppModel ] seed " << seed << ", " << size << " records, " << steps << " steps: " << ms.count()
                << " ms" << std::endl;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
