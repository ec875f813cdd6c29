// The main form on a copy of the sample table: every stored setting read,
// the table shown in the grid, changes made with the keyboard reaching the
// data file only through "ApplyUpdate", and a change the engine refuses
// reported and kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <regex>

#include "core/FormFile.h"
#include "tests/app/AppTestEnvironment.h"
#include "tools/xdb/SampleTable.h"
#include "ui/Application.h"

using namespace qdb;
using namespace qdb::testing;

namespace {

std::string FormResource() {
  QFile file(":/forms/TfMain.qfm");
  if (!file.open(QIODevice::ReadOnly)) return std::string();
  return file.readAll().toStdString();
}

// What a write to the data file would change: size and time of the file
// and of its write-ahead log.
std::string FileStamp(const std::string& path) {
  std::string stamp;
  for (const std::string& p : {path, path + "-wal"}) {
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) continue;
    stamp += std::to_string(std::filesystem::file_size(p)) + "@" +
             std::to_string(std::filesystem::last_write_time(p).time_since_epoch().count()) + ";";
  }
  return stamp;
}

QWidget* Focus() { return QApplication::focusWidget(); }
void Type(const std::string& text) {
  for (QChar c : QString::fromStdString(text)) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(Focus(), &press);
  }
}
void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(Focus(), key, mods); }

// One sample row with the values of the fields that are given.
std::vector<std::string> MenuRow(std::vector<std::string> values) {
  values.resize(xdb::SampleFields().size());
  return values;
}

using MainFormTest = SampleFileTest;

TEST_F(MainFormTest, ReadsEveryStoredSettingOpensTheTableAndShowsItsRows) {
  Application->CreateForm(fMain);
  ASSERT_NE(fMain, nullptr);
  EXPECT_EQ(Application->MainForm(), fMain);

  // Created in stored order; each published field holds its component.
  const std::vector<std::string> order{"DBGrid1",          "DBNavigator1",   "Button1",    "XDBTable1",
                                       "DataSetProvider1", "ClientDataSet1", "DataSource1"};
  ASSERT_EQ(fMain->ComponentCount(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(fMain->Components(i)->Name(), order[static_cast<std::size_t>(i)]);
  EXPECT_EQ(fMain->XDBTable1, fMain->FindComponent("XDBTable1"));
  EXPECT_EQ(fMain->DataSource1, fMain->FindComponent("DataSource1"));
  EXPECT_EQ(fMain->Button1->OnClick.MethodName(), "Button1Click");

  // Writing the form gives back the stored text: every setting was read
  // into a property. Only the file name differs, resolved to the table's
  // place. The user code is a four-digit code.
  std::string stored = FormResource();
  const std::string storedName = "FileName = 'SystemMenu.XDB'";
  ASSERT_NE(stored.find(storedName), std::string::npos);
  stored.replace(stored.find(storedName), storedName.size(), "FileName = '" + path + "'");
  EXPECT_EQ(WriteForm(*fMain), stored);
  EXPECT_TRUE(std::regex_match(fMain->XDBTable1->UserName(), std::regex("[0-9]{4}")));

  // Both datasets opened from their stored Active; the required fields are
  // the table's key fields.
  EXPECT_TRUE(fMain->XDBTable1->Active());
  ASSERT_TRUE(fMain->ClientDataSet1->Active());
  ASSERT_EQ(fMain->XDBTable1->FieldDefs().Count(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fMain->XDBTable1->FieldDefs().Items(i)->Required(), i < 3) << i;

  // The grid shows every sample row, every field.
  TDBGrid* grid = fMain->DBGrid1;
  const auto& rows = xdb::SampleRows();
  ASSERT_EQ(grid->ColumnCount(), 10);
  ASSERT_EQ(grid->RowCount(), static_cast<int>(rows.size()));
  for (int r = 0; r < grid->RowCount(); ++r)
    for (int c = 0; c < 10; ++c)
      EXPECT_EQ(grid->CellText(c, r), rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) << r << "," << c;
  EXPECT_TRUE(fMain->DBNavigator1->Button(nbNext)->Enabled());
}

TEST_F(MainFormTest, KeyboardEditsInsertsAndDeletesReachTheFileOnlyWithApplyUpdate) {
  Application->CreateForm(fMain);
  fMain->Show();
  TDBGrid* grid = fMain->DBGrid1;
  grid->SetFocus();
  ASSERT_EQ(Focus(), grid->Peer());

  // MenuDesc of the first record.
  Press(Qt::Key_Right);
  Press(Qt::Key_Right);
  Press(Qt::Key_Right);
  Type("Ledger");
  Press(Qt::Key_Return);

  // A new record before the second one, typed field by field.
  Press(Qt::Key_Down);
  Press(Qt::Key_Home);
  Press(Qt::Key_Insert);
  for (const char* value : {"ZZZ", "09", "09"}) {
    Type(value);
    Press(Qt::Key_Tab);
  }
  Type("Added");
  Press(Qt::Key_Return);

  // Delete INV 01 02 after a click on its row.
  int row = -1;
  for (int r = 0; r < grid->RowCount(); ++r)
    if (grid->CellText(0, r) == "INV" && grid->CellText(1, r) == "01" && grid->CellText(2, r) == "02") row = r;
  ASSERT_GE(row, 0);
  const TRect cell = grid->CellRect(0, row);
  QTest::mouseClick(grid->Peer(), Qt::LeftButton, Qt::NoModifier, QPoint(cell.Left + 3, cell.Top + 3));
  {
    TDialogScript script;
    script.Answer(mrYes);
    Press(Qt::Key_Delete, Qt::ControlModifier);
  }
  EXPECT_EQ(fMain->ClientDataSet1->ChangeCount(), 3);
  EXPECT_EQ(ReadDataFile(path), xdb::SampleRows()) << "nothing reaches the file before the apply";

  // No dialog may come: an unscripted one fails the test.
  QTest::mouseClick(fMain->Button1->Peer(), Qt::LeftButton);
  EXPECT_EQ(fMain->ClientDataSet1->ChangeCount(), 0);
  Rows expected = xdb::SampleRows();
  expected[0][3] = "Ledger";
  expected.erase(expected.begin() + 6);  // INV 01 02
  expected.push_back(MenuRow({"ZZZ", "09", "09", "Added"}));
  EXPECT_EQ(ReadDataFile(path), expected);

  // Pressing "ApplyUpdate" with nothing cached writes nothing.
  const std::string stamp = FileStamp(path);
  QTest::mouseClick(fMain->Button1->Peer(), Qt::LeftButton);
  EXPECT_EQ(FileStamp(path), stamp);
  EXPECT_EQ(ReadDataFile(path), expected);
}

// Text typed into a column the grid had to scroll to is stored as typed,
// after a click on a partly shown cell and after Tab along a new record.
TEST_F(MainFormTest, TextTypedAfterTheGridScrollsSidewaysReachesTheFileWhole) {
  Application->CreateForm(fMain);
  fMain->Show();
  TDBGrid* grid = fMain->DBGrid1;
  grid->SetFocus();
  const int subMenuDesc = 4;
  // The column starts partly out of view, so selecting it scrolls.
  const TRect partly = grid->CellRect(subMenuDesc, 1);
  ASSERT_GT(partly.Width(), 0);
  ASSERT_LT(partly.Width(), grid->ColumnWidth(subMenuDesc));
  QTest::mouseClick(grid->Peer(), Qt::LeftButton, Qt::NoModifier, QPoint(partly.Left + 3, partly.Top + 3));
  ASSERT_GT(grid->LeftCol(), 0);
  Type("abc def");
  Press(Qt::Key_Down);

  // A new record typed field by field, Tab scrolling on to the last two.
  Press(Qt::Key_Insert);
  Press(Qt::Key_Home);
  for (const char* value : {"ZZZ", "09", "09", "New menu"}) {
    Type(value);
    Press(Qt::Key_Tab);
  }
  Type("New sub menu");
  Press(Qt::Key_Return);

  QTest::mouseClick(fMain->Button1->Peer(), Qt::LeftButton);
  Rows expected = xdb::SampleRows();
  expected[1][4] = "abc def";
  expected.push_back(MenuRow({"ZZZ", "09", "09", "New menu", "New sub menu"}));
  EXPECT_EQ(ReadDataFile(path), expected);
}

// Down on the last row appends an empty row; Up drops it and stands on the
// last row again, also when the page had scrolled for the new row.
TEST_F(MainFormTest, UpFromTheUntouchedAppendedRowReturnsToTheLastRow) {
  Application->CreateForm(fMain);
  fMain->Show();
  TDBGrid* grid = fMain->DBGrid1;
  TClientDataSet* data = fMain->ClientDataSet1;
  grid->SetFocus();
  data->Last();
  ASSERT_EQ(data->RecNo(), 12);
  Press(Qt::Key_Down);
  ASSERT_EQ(data->State(), dsInsert);
  Press(Qt::Key_Up);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->RecordCount(), 12);
  EXPECT_EQ(data->RecNo(), 12);
  EXPECT_EQ(grid->CellText(0, grid->ActiveRow()), "SYS");
  EXPECT_EQ(grid->CellText(2, grid->ActiveRow()), "02");

  // A row inserted in the middle: Up drops it and goes to the row above.
  data->SetRecNo(5);
  Press(Qt::Key_Insert);
  Press(Qt::Key_Up);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->RecNo(), 4);
  EXPECT_EQ(data->RecordCount(), 12);
  EXPECT_EQ(fMain->ClientDataSet1->ChangeCount(), 0);
}

// Typing goes on in the open editor after a click that does not leave it
// (on the sideways scroll bar, or on another row when the new row cannot
// be stored yet) and after the focus went to another control and came
// back.
TEST_F(MainFormTest, TypingGoesOnInTheOpenEditorWhenTheFocusComesBack) {
  Application->CreateForm(fMain);
  fMain->Show();
  TDBGrid* grid = fMain->DBGrid1;
  grid->SetFocus();
  QScrollBar* sideways = nullptr;
  for (QScrollBar* bar : grid->Peer()->findChildren<QScrollBar*>())
    if (bar->orientation() == Qt::Horizontal) sideways = bar;
  ASSERT_TRUE(sideways && sideways->isVisible());
  auto clickRightArrow = [&] {
    QTest::mouseClick(sideways, Qt::LeftButton, Qt::NoModifier, QPoint(sideways->width() - 3, sideways->height() / 2));
  };

  for (int i = 0; i < 3; ++i) Press(Qt::Key_Tab);  // MenuDesc
  Type("abc");
  clickRightArrow();
  ASSERT_EQ(grid->LeftCol(), 1);
  ASSERT_TRUE(grid->EditorMode());
  Type("def");
  Press(Qt::Key_Return);

  Press(Qt::Key_Down);
  Press(Qt::Key_Insert);
  Type("New");
  const TRect other = grid->CellRect(3, 5);
  {
    TDialogScript script;
    script.Answer(mrOk);
    QTest::mouseClick(grid->Peer(), Qt::LeftButton, Qt::NoModifier, QPoint(other.Left + 3, other.Top + 3));
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].Text, "Field 'SystemID' must have a value");
  }
  Type("er");
  EXPECT_EQ(grid->InplaceEditor()->Text(), "Newer");
  Press(Qt::Key_Escape);

  // Tab on the last column leaves the grid with the editor open; coming
  // back with Shift+Tab, typing goes on in the editor.
  Press(Qt::Key_End);
  Type("ab");
  Press(Qt::Key_Tab);
  ASSERT_EQ(Focus(), fMain->Button1->Peer());
  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  Type("cd");
  Press(Qt::Key_Return);
  // Shift+Tab on the first column leaves the grid backwards (to the button:
  // the order wraps round), not into the grid under the editor.
  Press(Qt::Key_Home);
  Type("Q");
  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Focus(), fMain->Button1->Peer());
  Press(Qt::Key_Tab);
  Type("RS");
  EXPECT_EQ(grid->InplaceEditor()->Text(), "QRS");
  Press(Qt::Key_Escape);

  QTest::mouseClick(fMain->Button1->Peer(), Qt::LeftButton);
  Rows expected = xdb::SampleRows();
  expected[0][3] = "abcdef";
  expected[1][9] = "abcd";
  EXPECT_EQ(ReadDataFile(path), expected);
}

TEST_F(MainFormTest, AChangeTheEngineRefusesIsReportedAndStaysCachedWhileTheOthersAreStored) {
  // The engine's own words for a second ACC 01 01.
  std::string reason;
  {
    auto engine = OpenDataFile(path);
    engine->Append();
    engine->SetFieldValue("SystemID", "ACC");
    engine->SetFieldValue("MenuID", "01");
    engine->SetFieldValue("SubMenuNo", "01");
    try {
      engine->Post();
    } catch (const Exception& e) {
      reason = e.Message();
    }
    engine->Cancel();
    engine->Close();
  }
  ASSERT_FALSE(reason.empty());

  Application->CreateForm(fMain);
  TClientDataSet* data = fMain->ClientDataSet1;
  data->First();
  data->Edit();
  data->FieldByName("SubMenuDesc")->SetAsString("Accounts");
  data->Post();
  data->Append();
  data->FieldByName("SystemID")->SetAsString("ACC");
  data->FieldByName("MenuID")->SetAsString("01");
  data->FieldByName("SubMenuNo")->SetAsString("01");
  data->FieldByName("MenuDesc")->SetAsString("Copy");
  data->Post();

  {
    TDialogScript script;
    script.Answer(mrOk);
    fMain->Button1->Click();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].Type, mtError);
    EXPECT_EQ(script.Shown()[0].Text, "1 change could not be applied and stays cached:\nInsert ACC/01/01: " + reason);
  }
  EXPECT_EQ(data->ChangeCount(), 1);
  EXPECT_EQ(data->RecordCount(), 13);
  Rows expected = xdb::SampleRows();
  expected[0][4] = "Accounts";
  EXPECT_EQ(ReadDataFile(path), expected);

  // Nothing typed was lost: with its key mended the row goes in.
  data->Last();
  ASSERT_EQ(data->FieldByName("MenuDesc")->AsString(), "Copy");
  data->Edit();
  data->FieldByName("SubMenuNo")->SetAsString("09");
  data->Post();
  fMain->Button1->Click();
  EXPECT_EQ(data->ChangeCount(), 0);
  expected.insert(expected.begin() + 3, MenuRow({"ACC", "01", "09", "Copy"}));
  EXPECT_EQ(ReadDataFile(path), expected);
}

}  // namespace
