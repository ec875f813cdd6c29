// The table explorer's main form, shown offscreen over a real data file, and
// driven as a user drives it: mouse clicks land on whatever widget is under
// the pointer, keys go to the widget that has the keyboard focus. The file
// is read back with the sqlite3 C API, beside the engine.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "storage/StorageEngine.h"
#include "tests/grid/GridFixture.h"
#include "tests/support/TempDir.h"
#include "tools/explorer/UfExplorer.h"
#include "ui/DialogSeam.h"

namespace qdb::testing {

// The key of record i of a stock table: "0001", "0002", ...
inline std::string StockKey(int i) {
  std::string id = std::to_string(i);
  id.insert(0, id.size() < 4 ? 4 - id.size() : 0, '0');
  return id;
}

// Creates a data file with the fields ID (key, 6), Name (12) and Qty (6)
// holding records "0001" "N1" "1" ... up to count.
inline void MakeStockFile(const std::string& path, int count) {
  auto* maker = new TQuorvelDataSet(nullptr);
  maker->SetAccessFile(path);
  ASSERT_TRUE(maker->AddField("ID", 6, true, false, false, nullptr, "", "", ""));
  ASSERT_TRUE(maker->AddField("Name", 12, false, true, false, nullptr, "", "", ""));
  ASSERT_TRUE(maker->AddField("Qty", 6, false, true, false, nullptr, "", "", ""));
  maker->SetActive(true);
  ASSERT_TRUE(maker->Active()) << maker->Engine()->GetLastError().AsString();
  IFileDataSet* e = maker->Engine();
  for (int i = 1; i <= count; ++i) {
    maker->Append();
    e->SetFieldValue("ID", StockKey(i));
    e->SetFieldValue("Name", std::string("N").append(std::to_string(i)));
    e->SetFieldValue("Qty", std::to_string(i));
    ASSERT_TRUE(maker->Post());
  }
  maker->Free();
}

// Every record of a stock file by its key, read with the sqlite3 C API (the
// records' columns are named by field position).
inline std::map<std::string, Strings> ReadStockFile(const std::string& path) {
  std::map<std::string, Strings> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT f0, f1, f2 FROM qdb_records", -1, &select, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(select) == SQLITE_ROW) {
      Strings row;
      for (int i = 0; i < 3; ++i) row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, i)));
      rows[row[0]] = row;
    }
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return rows;
}

class ExplorerOnFile : public ::testing::Test {
 protected:
  void TearDown() override {
    if (form) form->Free();
    form = nullptr;
  }

  // Makes the stock file with count records and shows it in the explorer.
  void Open(int count) {
    RegisterStorageEngine();
    RegisterExplorerClasses(Application->Classes());
    path = dir.File("Stock.XDB");
    MakeStockFile(path, count);
    ShowExplorer();
  }
  void ShowExplorer() {
    form = new TfExplorer(Application);
    form->InitializeForm();
    form->Show();
    QApplication::setActiveWindow(form->Peer());
    ASSERT_TRUE(form->OpenTable(path));
  }

  TQuorvelDBGrid* grid() const { return form->Grid1; }
  IFileDataSet* engine() const { return form->Table1->Engine(); }
  TGridCell* Cell(int col, int row) const { return grid()->Columns()->CellAt(col, row); }
  std::string State() const { return engine()->GetState().AsString(); }
  int RecNo() const { return engine()->GetRecNo().AsInteger(); }
  std::vector<int> PageRecNos() const {
    std::vector<int> recNos;
    for (int r = 0; r < grid()->PageRowCount(); ++r) recNos.push_back(Cell(0, r)->RecNo);
    return recNos;
  }
  // The record number the highlighted row shows (-1 without a focus cell).
  int FocusRecNo() const {
    TGridCell* focus = grid()->FocusCell();
    return focus ? Cell(0, focus->Row())->RecNo : -1;
  }
  std::string EditText(int field) const { return form->FieldEdits().at(field)->Text(); }

  // A left click on a point of a widget, delivered to the deepest widget
  // under it, as the window system does.
  static void ClickAt(QWidget* widget, QPoint point) {
    QWidget* target = widget->childAt(point);
    if (target)
      point = target->mapFrom(widget, point);
    else
      target = widget;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, point);
  }
  // Clicks near the right end of a cell, past its text: the caret of an
  // editor that already sits there goes to the end of its text.
  void ClickCell(int col, int row) {
    TGridCell* cell = Cell(col, row);
    ASSERT_NE(cell, nullptr) << "no cell " << col << "," << row;
    ClickAt(cell->Peer(), QPoint(cell->Width() - 4, cell->Height() / 2));
  }
  void ClickButton(TNavButton which) {
    TWinControl* button = form->Nav1->Button(which);
    ClickAt(button->Peer(), QPoint(button->Width() / 2, button->Height() / 2));
  }
  void ClickEdit(int field) {
    TQuorvelDBEdit* edit = form->FieldEdits().at(field);
    ClickAt(edit->Peer(), QPoint(edit->Width() - 4, edit->Height() / 2));
  }
  static QWidget* Focused() {
    QWidget* focused = QApplication::focusWidget();
    EXPECT_NE(focused, nullptr) << "no widget has the keyboard focus";
    return focused;
  }
  // One key event per character, with its text, to the focused widget.
  static void Type(const std::string& text) {
    for (QChar c : QString::fromStdString(text)) {
      QWidget* focused = Focused();
      if (!focused) return;
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(focused, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(focused, &release);
    }
  }
  static void Press(Qt::Key key) {
    if (QWidget* focused = Focused()) QTest::keyClick(focused, key);
  }
  // Whether the grid's edit box is shown in that cell and has the keyboard
  // focus.
  bool EditorIn(int col, int row) const {
    TEdit* edit = grid()->CellEdit();
    return edit->Parent() == Cell(col, row) && edit->Visible() && QApplication::focusWidget() == edit->Peer();
  }

  test::TempDir dir{"qdb-explorer"};
  std::string path;
  TfExplorer* form = nullptr;
};

}  // namespace qdb::testing
