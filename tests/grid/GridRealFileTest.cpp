// Whole editing sessions with the grid over a real data file: typing into
// cells, posting with Enter, a new record through the navigator, and a
// record changed by another process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <cstdlib>

#include "controls/UQuorvelDBNavigator.h"
#include "storage/StorageEngine.h"
#include "tests/grid/GridFixture.h"
#include "tests/support/TempDir.h"
#include "ui/DialogSeam.h"

namespace qdb::testing {
namespace {

class GridRealFile : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStorageEngine();
    path = dir.File("Stock.XDB");
    auto* maker = new TQuorvelDataSet(nullptr);
    maker->SetAccessFile(path);
    ASSERT_TRUE(maker->AddField("ID", 3, true, false, false, nullptr, "", "", ""));
    ASSERT_TRUE(maker->AddField("Name", 10, false, true, false, nullptr, "", "", ""));
    ASSERT_TRUE(maker->AddField("Qty", 5, false, true, false, nullptr, "", "", ""));
    maker->SetActive(true);
    ASSERT_TRUE(maker->Active()) << maker->Engine()->GetLastError().AsString();
    for (const Strings& row : NumberedRows(12)) {
      maker->Append();
      for (int i = 0; i < 3; ++i) maker->Engine()->SetFieldValue(maker->GetFieldName(i), row[i]);
      ASSERT_TRUE(maker->Post());
    }
    maker->Free();

    form = new TForm(Application);
    form->SetBounds(0, 0, 700, 420);
    ds = new TQuorvelDataSet(form);
    ds->SetAccessUser("tester");
    ds->SetAccessFile(path);
    source = new TQuorvelDataSource(form);
    source->SetDataSet(ds);
    grid = new TQuorvelDBGrid(form);
    grid->SetParent(form);
    grid->SetBounds(0, 0, 680, 330);
    grid->SetDataSource(source);
    nav = new TQuorvelDBNavigator(form);
    nav->SetParent(form);
    nav->SetTop(340);
    nav->SetDataSource(source);
    ds->SetActive(true);
    ASSERT_TRUE(ds->Active());
  }
  void TearDown() override {
    if (form) form->Free();
  }

  TGridCell* Cell(int col, int row) const { return grid->Columns()->CellAt(col, row); }
  // Keys as the user types them into the in-place edit box.
  void TypeIntoEditor(const std::string& text) {
    for (QChar c : QString::fromStdString(text)) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(grid->CellEdit()->Peer(), &press);
    }
  }
  void PressEnter() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(grid->CellEdit()->Peer(), &press);
  }
  std::vector<Strings> FileRows() const {
    auto* reader = new TQuorvelDataSet(nullptr);
    reader->SetAccessFile(path);
    reader->SetActive(true);
    std::vector<Strings> rows;
    IFileDataSet* e = reader->Engine();
    for (int recNo = 1; reader->Active() && recNo <= e->GetRecordCount().AsInteger(); ++recNo) {
      e->SetRecNo(recNo);
      rows.push_back({e->GetFieldValue("ID").AsString(), e->GetFieldValue("Name").AsString(),
                      e->GetFieldValue("Qty").AsString()});
    }
    reader->Free();
    return rows;
  }

  test::TempDir dir;
  std::string path;
  TForm* form = nullptr;
  TQuorvelDataSet* ds = nullptr;
  TQuorvelDataSource* source = nullptr;
  TQuorvelDBGrid* grid = nullptr;
  TQuorvelDBNavigator* nav = nullptr;
};

TEST_F(GridRealFile, TypePostInsertAndReadBack) {
  ASSERT_EQ(grid->PageRowCount(), 10);
  Cell(1, 1)->MouseDown(mbLeft, 0, 2, 2);
  ASSERT_EQ(grid->CellEdit()->Parent(), Cell(1, 1));
  grid->CellEdit()->SetSelStart(0);
  TypeIntoEditor("ab");
  EXPECT_EQ(grid->CellEdit()->GetText(), "N2ab");
  PressEnter();
  TypeIntoEditor("0");
  PressEnter();  // last column: posted
  EXPECT_EQ(ds->Engine()->GetState().AsString(), "Browse");

  QTest::mouseClick(nav->Button(nbAdd)->Peer(), Qt::LeftButton);
  ASSERT_EQ(ds->Engine()->GetState().AsString(), "Insert");
  ASSERT_EQ(grid->CellEdit()->Parent(), Cell(0, 0));
  TypeIntoEditor("013");
  PressEnter();
  TypeIntoEditor("Kiwi");
  PressEnter();
  TypeIntoEditor("40");
  PressEnter();
  EXPECT_EQ(ds->Engine()->GetState().AsString(), "Browse");

  form->Free();
  form = nullptr;
  const std::vector<Strings> rows = FileRows();
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[1], (Strings{"002", "N2ab", "20"}));
  EXPECT_EQ(rows[0], (Strings{"001", "N1", "1"}));
  EXPECT_EQ(rows[12], (Strings{"013", "Kiwi", "40"}));
}

#ifdef QDB_STORAGE_PEER
TEST_F(GridRealFile, ChangeByAnotherProcessGivesTheConflictMessage) {
  Cell(1, 3)->MouseDown(mbLeft, 0, 2, 2);
  const std::string command = std::string(QDB_STORAGE_PEER) + " set '" + path + "' 004 Name Changed";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  TDialogScript script;
  script.Answer(mrOk);
  TypeIntoEditor("x");
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].Text,
            "要修改的這筆資料已經被其他使用者修改過了!!\n\r"
            "準備更新目前最新資料!!");
  EXPECT_EQ(ds->Engine()->GetState().AsString(), "Browse");
  EXPECT_FALSE(Cell(1, 3)->IsModify());
  EXPECT_EQ(Cell(1, 3)->CellText, "Changed");
  EXPECT_EQ(FileRows()[3], (Strings{"004", "Changed", "4"}));
}

// The editor moved along the row by Enter reads the record again: a change
// another process stored since the page was read is then in the engine but
// not yet in the row. The navigator's Delete and Edit act on the record as
// the engine read it, so they tell the user and show the change instead of
// deleting or editing a version nobody saw. On the last page, in the middle
// of it.
class GridRealFileOlderRow : public GridRealFile, public ::testing::WithParamInterface<TNavButton> {};

TEST_P(GridRealFileOlderRow, NavigatorButtonRefusesARecordTheRowShowsAnOlderVersionOf) {
  nav->SetConfirmDelete(false);
  QTest::mouseClick(Cell(0, 1)->Peer(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  QTest::keyClick(grid->CellEdit()->Peer(), Qt::Key_End, Qt::ControlModifier);
  ASSERT_EQ(Cell(0, 0)->CellText, "003") << "the last page";
  QTest::mouseClick(Cell(0, 8)->Peer(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  ASSERT_EQ(grid->CellEdit()->Parent(), Cell(0, 8));
  const std::string command = std::string(QDB_STORAGE_PEER) + " set '" + path + "' 011 Name Theirs";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  PressEnter();  // on to the Name cell of the same row
  ASSERT_EQ(grid->CellEdit()->Parent(), Cell(1, 8));
  ASSERT_EQ(Cell(1, 8)->CellText, "N11");

  TDialogScript script;
  script.Answer(mrOk);
  QTest::mouseClick(nav->Button(GetParam())->Peer(), Qt::LeftButton);
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].Text,
            "要修改的這筆資料已經被其他使用者修改過了!!\n\r"
            "準備更新目前最新資料!!");
  EXPECT_EQ(ds->Engine()->GetState().AsString(), "Browse");
  const int row = grid->FindCurrentRow();
  ASSERT_GE(row, 0);
  EXPECT_EQ(Cell(0, row)->CellText, "011");
  EXPECT_EQ(Cell(1, row)->CellText, "Theirs");
  const std::vector<Strings> rows = FileRows();
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[10], (Strings{"011", "Theirs", "11"}));
}

INSTANTIATE_TEST_SUITE_P(Buttons, GridRealFileOlderRow, ::testing::Values(nbDelete, nbEdit),
                         [](const ::testing::TestParamInfo<TNavButton>& info) {
                           return info.param == nbDelete ? std::string("Delete") : std::string("Edit");
                         });
#endif

}  // namespace
}  // namespace qdb::testing
