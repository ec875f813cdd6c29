// Random user steps on the table explorer's main form over real data files
// (tables of 0, 1, 12, 25 and 1,000 records), checked against a plain
// reference model of what the user meant: a map of the records, the record
// the user stands on, and what was typed into which control. Steps are real
// mouse clicks and keys: clicks on cells, field edits and navigator buttons,
// typed text (non-ASCII included), Enter, Tab, Up, Down, Home and Esc (which
// gives a grid edit up);
// dialogs are answered through the dialog seam. After every step the data
// file must equal the model, the grid's highlighted row must be the engine's
// current record, every row of the page must show the model's record, and
// the grid's own moves must keep its page.
//
//   QDB_MODEL_SEED=<n>    replays one seed (every table size)
//   QDB_MODEL_SEEDS=<n>   runs n seeds from a fixed base
//   QDB_MODEL_STEPS=<n>   steps per table (default 60)
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "tests/grid/ExplorerFixture.h"
#include "tests/ui/UiTestEnv.h"

namespace qdb::testing {
namespace {

constexpr int kFieldCount = 3;
constexpr int kFieldSizes[kFieldCount] = {6, 12, 6};
const char* const kFieldNames[kFieldCount] = {"ID", "Name", "Qty"};
const char* const kAlphabet[] = {"a", "Z", "é", "中", "ß", "3", " ", "ü"};
constexpr int kTableSizes[] = {0, 1, 12, 25, 1000};
constexpr unsigned kBaseSeed = 20240601;
constexpr int kCiSeeds = 3;
constexpr int kDefaultSteps = 60;

const char* const kSaveQuestion = "資料已經被修改!! 是否要儲存 ??";
const char* const kDeleteQuestion = "確定要刪除資料??";

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

bool Blank(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

std::string RTrim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::u32string Points(const std::string& text) { return QString::fromStdString(text).toStdU32String(); }
std::string Utf8(const std::u32string& points) { return QString::fromStdU32String(points).toStdString(); }

// What the user meant, kept apart from the program under test.
struct Model {
  std::map<std::string, Strings> records;
  std::string state = "Browse";
  std::string current;       // the record the user stands on ("" on an empty table)
  std::string editKey;       // "Edit": the record being edited
  std::string beforeAppend;  // "Insert": the record the user stood on
  // The grid's row of the record being edited or entered, field by field:
  // the text the user sees there and whether the user changed it.
  Strings rowText = Strings(kFieldCount);
  std::vector<bool> rowMod = std::vector<bool>(kFieldCount);
  // The field edits: their texts and whether the user changed them.
  Strings editText = Strings(kFieldCount);
  std::vector<bool> editChanged = std::vector<bool>(kFieldCount);

  int Count() const { return static_cast<int>(records.size()); }
  // 1-based position of a key in key order, or -1.
  int PosOf(const std::string& key) const {
    auto it = records.find(key);
    return it == records.end() ? -1 : static_cast<int>(std::distance(records.begin(), it)) + 1;
  }
  std::string KeyAt(int pos) const {
    if (pos < 1 || pos > Count()) return std::string();
    return std::next(records.begin(), pos - 1)->first;
  }
  bool Editing() const { return state != "Browse"; }

  void BeginEdit(const std::string& key) {
    state = "Edit";
    editKey = key;
    rowText = records.at(key);
    rowMod.assign(kFieldCount, false);
    editText = records.at(key);
    editChanged.assign(kFieldCount, false);
  }
  void BeginInsert() {
    state = "Insert";
    beforeAppend = current;
    rowText.assign(kFieldCount, std::string());
    rowMod.assign(kFieldCount, false);
    editText.assign(kFieldCount, std::string());
    editChanged.assign(kFieldCount, false);
  }
  // The record a post stores, or nothing when the engine refuses it (a new
  // record's blank or taken key). The grid registered before the field
  // edits, so an edit's text comes last.
  std::optional<Strings> Stored() const {
    Strings values = state == "Edit" ? records.at(editKey) : Strings(kFieldCount);
    for (int f = 0; f < kFieldCount; ++f) {
      if (state == "Insert") {
        if (!Blank(rowText[f])) values[f] = rowText[f];
        if (editChanged[f] && !Blank(editText[f])) values[f] = editText[f];
      } else if (f > 0) {
        if (rowMod[f]) values[f] = rowText[f];
        if (editChanged[f]) values[f] = editText[f];
      }
    }
    for (std::string& v : values) v = RTrim(v);
    if (state == "Insert" && (values[0].empty() || records.count(values[0]))) return std::nullopt;
    return values;
  }
  // Posts; answers the stored key, or "" when refused.
  std::string Post() {
    const std::optional<Strings> values = Stored();
    if (!values) return std::string();
    records[(*values)[0]] = *values;
    current = (*values)[0];
    state = "Browse";
    return current;
  }
  void Cancel() {
    current = state == "Edit" ? editKey : beforeAppend;
    state = "Browse";
  }
};

// The page the grid shows: first record number and row count; -1 top when
// it shows none.
struct PageView {
  int top = -1;
  int rows = 0;
};

class ExplorerModel : public ExplorerOnFile {
 protected:
  // One file per table size, made once and copied for every run.
  static std::string Template(int count) {
    static test::TempDir* store = new test::TempDir("qdb-model-tables");
    const std::string file = store->File("T" + std::to_string(count) + ".XDB");
    if (!std::filesystem::exists(file)) MakeStockFile(file, count);
    return file;
  }

  void StartRun(int count, const std::string& name) {
    RegisterStorageEngine();
    RegisterExplorerClasses(Application->Classes());
    path = dir.File(name + ".XDB");
    std::filesystem::copy_file(Template(count), path, std::filesystem::copy_options::overwrite_existing);
    ShowExplorer();
    model = Model();
    for (int i = 1; i <= count; ++i)
      model.records[StockKey(i)] = {StockKey(i), "N" + std::to_string(i), std::to_string(i)};
    model.current = model.KeyAt(1);
  }
  void EndRun() {
    form->Free();
    form = nullptr;
  }

  // ---- what the user sees ----
  PageView Page() const {
    PageView page;
    page.rows = grid()->PageRowCount();
    const int first = model.state == "Insert" ? 1 : 0;
    if (page.rows > first) page.top = Cell(0, first)->RecNo - first;
    return page;
  }
  TGridCell* Holder() const { return grid()->EditorHolder(); }
  bool GridEditorFocused() const {
    return Holder() && QApplication::focusWidget() == grid()->CellEdit()->Peer();
  }
  int FocusedEdit() const {
    for (int f = 0; f < kFieldCount; ++f)
      if (QApplication::focusWidget() == form->FieldEdits()[f]->Peer()) return f;
    return -1;
  }
  // Where the keyboard focus is, for the step list.
  std::string FocusName() const {
    QWidget* focused = QApplication::focusWidget();
    if (!focused) return "nothing";
    if (GridEditorFocused()) return "the grid's editor";
    if (FocusedEdit() >= 0) return std::string("field edit ") + kFieldNames[FocusedEdit()];
    for (int c = 0; c < kFieldCount; ++c)
      for (int r = 0; r < grid()->PageRowCount(); ++r)
        if (focused == Cell(c, r)->Peer()) return "cell " + std::to_string(c) + "," + std::to_string(r);
    return focused->metaObject()->className();
  }
  // The row of the record being edited or entered, or -1.
  int SessionRow() const {
    if (model.state == "Insert") return 0;
    if (model.state != "Edit") return -1;
    const int pos = model.PosOf(model.editKey);
    for (int r = 0; r < grid()->PageRowCount(); ++r)
      if (Cell(0, r)->RecNo == pos) return r;
    return -1;
  }
  std::string KeyInRow(int row) const { return model.KeyAt(Cell(0, row)->RecNo); }

  // ---- checks after every step; answers what is wrong, or "" ----
  std::string Verify() {
    std::ostringstream problem;
    const std::string state = State();
    if (state != model.state) problem << "state " << state << ", expected " << model.state << "; ";
    const auto file = ReadStockFile(path);
    if (file != model.records) {
      problem << "the file differs from the model:";
      for (const auto& [key, row] : model.records) {
        auto it = file.find(key);
        if (it == file.end())
          problem << " missing " << key << ";";
        else if (it->second != row)
          problem << " " << key << " is " << it->second[1] << "|" << it->second[2] << " not " << row[1] << "|" << row[2]
                  << ";";
      }
      for (const auto& [key, row] : file)
        if (!model.records.count(key)) problem << " extra " << key << "|" << row[1] << "|" << row[2] << ";";
      problem << " ";
    }
    if (!problem.str().empty()) return problem.str();

    const int n = model.Count();
    const int rows = grid()->PageRowCount();
    const bool inserting = model.state == "Insert";
    const int expectedRows = inserting ? std::min(n + 1, 10) : std::min(n, 10);
    if (rows != expectedRows) problem << "the page has " << rows << " rows, expected " << expectedRows << "; ";
    // Every row shows the model's record; the rows follow each other.
    const int first = inserting ? 1 : 0;
    const int sessionRow = SessionRow();
    for (int r = first; r < rows && problem.str().empty(); ++r) {
      const int recNo = Cell(0, r)->RecNo;
      if (recNo < 1 || recNo > n || (r > first && recNo != Cell(0, r - 1)->RecNo + 1)) {
        problem << "row " << r << " holds record number " << recNo << "; ";
        break;
      }
      if (r == sessionRow) continue;
      const Strings& record = model.records.at(model.KeyAt(recNo));
      for (int c = 0; c < kFieldCount; ++c)
        if (Cell(c, r)->CellText != record[c])
          problem << "row " << r << " column " << c << " shows '" << Cell(c, r)->CellText << "', record "
                  << record[0] << " holds '" << record[c] << "'; ";
    }
    if (model.state == "Edit" && sessionRow < 0) problem << "the record being edited is not on the page; ";
    // The row being edited shows what the user typed.
    if (sessionRow >= 0 && sessionRow < rows) {
      for (int c = 0; c < kFieldCount; ++c) {
        const bool inEditor = Holder() == Cell(c, sessionRow);
        const std::string shown = inEditor ? grid()->CellEdit()->GetText() : Cell(c, sessionRow)->CellText;
        if (shown != model.rowText[c])
          problem << "the edited row's column " << c << " shows '" << shown << "', typed '" << model.rowText[c] << "'; ";
      }
    }
    if (model.Editing() && Holder() && Holder()->Row() != sessionRow)
      problem << "the editor is in row " << Holder()->Row() << " while row " << sessionRow << " is edited; ";
    // The highlight is on the engine's current record.
    const int focusRow = grid()->FocusRow();
    if (inserting) {
      if (focusRow != 0) problem << "highlight on row " << focusRow << " while a new record is entered; ";
    } else if (n > 0) {
      const int recNo = RecNo();
      if (focusRow < 0 || FocusRecNo() != recNo)
        problem << "highlight on row " << focusRow << " (record " << FocusRecNo() << "), engine on " << recNo << "; ";
      const std::string expected = model.state == "Edit" ? model.editKey : model.current;
      if (model.KeyAt(recNo) != expected)
        problem << "the engine stands on " << model.KeyAt(recNo) << ", the user on " << expected << "; ";
    }
    // The field edits show the current record, or what was typed there or
    // into the grid's row for their field.
    for (int f = 0; f < kFieldCount; ++f) {
      const std::string typed = model.rowMod[f] && !model.editChanged[f] ? model.rowText[f] : model.editText[f];
      const std::string expected =
          model.Editing() ? typed : (n > 0 ? model.records.at(model.current)[f] : std::string());
      if (EditText(f) != expected)
        problem << "field edit " << kFieldNames[f] << " shows '" << EditText(f) << "', expected '" << expected << "'; ";
    }
    return problem.str();
  }

  Model model;
};

// Types text into whatever line edit has the focus, as the model expects
// it to land: at the caret, over a selection; the first key in the grid's
// editor on a browsed record goes to the end (and a blank one only starts
// the edit). Answers the text expected afterwards.
std::string Typed(const std::string& before, int selStart, int selLength, const std::string& text, bool firstKeyAtEnd) {
  std::u32string shown = Points(before);
  std::size_t caret = static_cast<std::size_t>(selStart);
  std::size_t selection = static_cast<std::size_t>(selLength);
  bool first = firstKeyAtEnd;
  for (char32_t c : Points(text)) {
    if (first) {
      first = false;
      if (c > U' ') {
        shown.push_back(c);
        caret = shown.size();
        selection = 0;
      }
      continue;
    }
    shown.replace(caret, selection, 1, c);
    ++caret;
    selection = 0;
  }
  return Utf8(shown);
}

TEST_F(ExplorerModel, RandomUserSteps) {
  const int steps = EnvInt("QDB_MODEL_STEPS", kDefaultSteps);
  std::vector<unsigned> seeds;
  if (const int one = EnvInt("QDB_MODEL_SEED", -1); one >= 0) {
    seeds.push_back(static_cast<unsigned>(one));
  } else {
    const int count = EnvInt("QDB_MODEL_SEEDS", kCiSeeds);
    for (int i = 0; i < count; ++i) seeds.push_back(kBaseSeed + static_cast<unsigned>(i));
  }

  for (unsigned seed : seeds) {
    std::printf("ExplorerModel seed %u (replay with QDB_MODEL_SEED=%u)\n", seed, seed);
    std::fflush(stdout);
    for (int tableSize : kTableSizes) {
      std::mt19937 random(seed * 7919u + static_cast<unsigned>(tableSize));
      auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
      StartRun(tableSize, "run" + std::to_string(seed) + "_" + std::to_string(tableSize));
      if (HasFatalFailure()) return;
      std::ostringstream log;
      bool ok = true;
      CapturedDialogFailures dialogFailures;

      for (int step = 0; step < steps && ok; ++step) {
        TDialogScript script;
        std::vector<std::string> expectedDialogs;
        std::string what;
        std::optional<PageView> expectedPage;  // the grid's own moves keep or set the page
        std::string problem;
        const PageView page = Page();
        const int rows = grid()->PageRowCount();
        const int n = model.Count();

        // Answers a dialog with a random choice; records it.
        auto answerYesNo = [&](const char* text) {
          const bool yes = pick(2) == 0;
          script.Answer(yes ? mrYes : mrNo);
          expectedDialogs.push_back(text);
          what += yes ? " [Yes]" : " [No]";
          return yes;
        };
        auto expectError = [&] {
          script.Answer(mrOk);
          expectedDialogs.push_back("<error>");
          what += " [refused: OK]";
        };
        // A post the user asked for: the model posts, or expects the
        // engine's refusal.
        auto post = [&]() -> bool {
          if (!model.Post().empty()) return true;
          expectError();
          return false;
        };

        int action = pick(100);
        const bool editorFocused = GridEditorFocused();
        const int editFocused = FocusedEdit();
        const bool canType = editorFocused || editFocused >= 0;
        if ((action >= 22 && action < 76) && !canType) action = 0;  // a key needs an editor: click first
        if (action < 22 && rows == 0) action = 90;

        if (action < 22) {
          // ---- click a cell on a visible row ----
          const int c = pick(kFieldCount);
          const int r = pick(rows);
          what = "click cell " + std::to_string(c) + "," + std::to_string(r);
          TGridCell* holder = Holder();
          const int sessionRow = SessionRow();
          if (holder == Cell(c, r)) {
            what += " (its editor)";
          } else if (model.Editing() && r != sessionRow) {
            const std::string clicked = KeyInRow(r);
            const bool yes = answerYesNo(kSaveQuestion);
            const bool inserting = model.state == "Insert";
            bool done = true;
            if (yes)
              done = post();
            else
              model.Cancel();
            if (done) {
              model.current = clicked;
              if (!inserting) {
                expectedPage = page;
              } else {
                const int n2 = model.Count();
                const int rows2 = std::min(n2, 10);
                PageView p;
                p.rows = rows2;
                p.top = std::clamp(model.PosOf(clicked) - r, 1, std::max(1, n2 - rows2 + 1));
                expectedPage = p;
              }
            }
          } else if (!model.Editing()) {
            model.current = KeyInRow(r);
            expectedPage = page;
          } else {
            expectedPage = page;
          }
          ClickCell(c, r);
        } else if (action < 46) {
          // ---- type text into the focused editor ----
          std::string text;
          const int length = 1 + pick(3);
          for (int i = 0; i < length; ++i) text += kAlphabet[pick(static_cast<int>(std::size(kAlphabet)))];
          if (editorFocused) {
            TGridCell* holder = Holder();
            const int c = holder->Col();
            const int r = holder->Row();
            TEdit* editor = grid()->CellEdit();
            const bool browsing = model.state == "Browse";
            const std::string before = editor->GetText();
            const std::string expected = Typed(before, editor->SelStart(), editor->SelLength(), text, browsing);
            what = "type '" + text + "' into the grid at " + std::to_string(c) + "," + std::to_string(r);
            if (static_cast<int>(Points(expected).size()) > kFieldSizes[c] || (!browsing && model.editChanged[c])) {
              what += " (skipped)";
              text.clear();
            } else {
              if (browsing) model.BeginEdit(KeyInRow(r));
              model.rowText[c] = expected;
              model.rowMod[c] = true;
              expectedPage = page;
            }
          } else {
            const int f = editFocused;
            TQuorvelDBEdit* edit = form->FieldEdits()[f];
            const std::string expected = Typed(edit->Text(), edit->SelStart(), edit->SelLength(), text, false);
            what = "type '" + text + "' into the field edit " + kFieldNames[f];
            const bool keyInBrowse = f == 0 && model.state == "Browse";
            if (static_cast<int>(Points(expected).size()) > kFieldSizes[f] || keyInBrowse || n == 0 ||
                (model.Editing() && model.rowMod[f])) {
              what += " (skipped)";
              text.clear();
            } else {
              if (model.state == "Browse") model.BeginEdit(model.current);
              model.editText[f] = expected;
              model.editChanged[f] = true;
              model.rowText[f] = expected;  // the grid's row shows it too
            }
          }
          Type(text);
        } else if (action < 58) {
          // ---- Enter ----
          what = "Enter";
          if (editorFocused) {
            TGridCell* holder = Holder();
            const int c = holder->Col();
            const int r = holder->Row();
            const bool last = c == kFieldCount - 1;
            if (!model.Editing()) {
              if (last) model.current = KeyInRow(r + 1 < rows ? r + 1 : 0);
              expectedPage = page;
            } else if (last) {
              const bool inserting = model.state == "Insert";
              if (post()) {
                // On to the row after the stored record, which stays in its
                // row (a new record as near row 0 as the table's end allows).
                const int n2 = model.Count();
                const int rows2 = std::min(n2, 10);
                PageView p{page.top, rows2};
                int storedRow = r;
                if (inserting) {
                  p.top = std::clamp(model.PosOf(model.current), 1, std::max(1, n2 - rows2 + 1));
                  storedRow = model.PosOf(model.current) - p.top;
                }
                if (storedRow + 1 < rows2) model.current = model.KeyAt(model.PosOf(model.current) + 1);
                expectedPage = p;
              }
            } else {
              expectedPage = page;
            }
          } else {
            what += " in the field edit " + std::string(kFieldNames[editFocused]);
          }
          Press(Qt::Key_Return);
        } else if (action < 62) {
          what = "Tab";
          Press(Qt::Key_Tab);
        } else if (action < 76) {
          // ---- Up, Down, Home, Esc ----
          const int which = pick(10);
          if (which < 7) {
            const bool up = which < 4;
            what = up ? "Up" : "Down";
            if (editorFocused && model.state != "Insert") {
              const int r = Holder()->Row();
              const int target = up ? r - 1 : r + 1;
              if (target >= 0 && target < rows) {
                if (model.state == "Edit") {
                  if (answerYesNo(kSaveQuestion))
                    post();
                  else
                    model.Cancel();
                }
                model.current = KeyInRow(target);
                expectedPage = page;
              } else if (model.state == "Browse") {
                const int pos = model.PosOf(model.current);
                const int newPos = up ? std::max(1, pos - 1) : std::min(n, pos + 1);
                model.current = model.KeyAt(newPos);
                PageView p{up ? newPos : std::max(1, newPos - rows + 1), rows};
                expectedPage = p;
              } else {
                expectedPage = page;  // at the page's edge while editing: the row stays
              }
            } else if (editorFocused) {
              expectedPage = page;
            }
            Press(up ? Qt::Key_Up : Qt::Key_Down);
          } else if (which < 9) {
            what = "Home";
            Press(Qt::Key_Home);
          } else {
            what = "Esc";
            if (editorFocused) {
              // Esc gives a grid edit up (an edited record keeps its row);
              // with nothing to give up it does nothing.
              if (model.state == "Edit") expectedPage = page;
              if (model.Editing()) model.Cancel();
            } else if (editFocused > 0 && model.state == "Browse" && n > 0) {
              model.BeginEdit(model.current);
            }
            Press(Qt::Key_Escape);
          }
        } else if (action < 81) {
          const int f = pick(kFieldCount);
          what = std::string("click the field edit ") + kFieldNames[f];
          ClickEdit(f);
        } else {
          // ---- a navigator button ----
          std::vector<TNavButton> enabled;
          for (int b = 0; b < kNavButtonCount; ++b)
            if (form->Nav1->Button(static_cast<TNavButton>(b))->Enabled()) enabled.push_back(static_cast<TNavButton>(b));
          if (!model.Editing() && form->Nav1->Button(nbAdd)->Enabled() && pick(3) == 0) enabled = {nbAdd};
          if (enabled.empty()) {
            problem = "no navigator button is enabled";
          } else {
            const TNavButton b = enabled[static_cast<std::size_t>(pick(static_cast<int>(enabled.size())))];
            const char* names[] = {"First", "Prior", "Next", "Last", "Insert", "Edit", "Delete", "Query", "Post", "Cancel"};
            what = std::string("navigator ") + names[b];
            const bool editButtons = b == nbSave || b == nbCancel;
            if (editButtons != model.Editing()) problem = "the button should not be enabled";
            const int pos = model.PosOf(model.current);
            switch (b) {
              case nbFirst: model.current = model.KeyAt(1); break;
              case nbPrior: if (pos > 1) model.current = model.KeyAt(pos - 1); break;
              case nbNext: if (pos < n) model.current = model.KeyAt(pos + 1); break;
              case nbLast: model.current = model.KeyAt(n); break;
              case nbAdd: model.BeginInsert(); break;
              case nbEdit:
                if (n == 0)
                  expectError();
                else
                  model.BeginEdit(model.current);
                break;
              case nbDelete:
                if (answerYesNo(kDeleteQuestion)) {
                  if (n == 0) {
                    expectError();
                  } else {
                    model.records.erase(model.current);
                    model.current = model.KeyAt(std::min(pos, n - 1));
                  }
                }
                break;
              case nbQuery: break;
              case nbSave: post(); break;
              case nbCancel: model.Cancel(); break;
            }
            if (problem.empty()) ClickButton(b);
          }
        }

        log << step << ": " << what << " -> focus on " << FocusName() << "\n";
        // What happened, against what the model expected.
        if (problem.empty()) {
          if (script.Shown().size() != expectedDialogs.size()) {
            problem = "dialogs shown: " + std::to_string(script.Shown().size()) + ", expected " +
                      std::to_string(expectedDialogs.size());
            for (const TDialogRequest& shown : script.Shown()) problem += " [" + shown.Text + "]";
          } else {
            for (std::size_t i = 0; i < expectedDialogs.size(); ++i) {
              const TDialogRequest& shown = script.Shown()[i];
              const bool matches =
                  expectedDialogs[i] == "<error>" ? shown.Type == mtError : shown.Text == expectedDialogs[i];
              if (!matches) problem += "dialog '" + shown.Text + "' instead of '" + expectedDialogs[i] + "'; ";
            }
          }
        }
        if (problem.empty()) problem = Verify();
        if (problem.empty() && expectedPage) {
          const PageView now = Page();
          if (now.top != expectedPage->top || now.rows != expectedPage->rows)
            problem = "the page shows " + std::to_string(now.rows) + " rows from record " + std::to_string(now.top) +
                      ", expected " + std::to_string(expectedPage->rows) + " from " + std::to_string(expectedPage->top);
        }
        if (!dialogFailures.messages.empty()) problem += " dialog seam: " + dialogFailures.messages.front();
        if (!problem.empty()) {
          ADD_FAILURE() << "seed " << seed << ", table of " << tableSize << " records, step " << step << ": "
                        << problem << "\nsteps (replay with QDB_MODEL_SEED=" << seed << "):\n"
                        << log.str();
          ok = false;
        }
      }
      if (std::getenv("QDB_MODEL_LOG")) std::printf("table of %d records:\n%s", tableSize, log.str().c_str());
      EndRun();
      if (!ok) return;
    }
  }
}

}  // namespace
}  // namespace qdb::testing
