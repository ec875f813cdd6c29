// The explorer on a table on the private server (started by CTest, fixture
// qdb_pg), driven with real keys and clicks away from the table's start: what
// is typed reaches the server, another user's change shows as on a file, and
// the window names the table without its location.
#include <gtest/gtest.h>

#include "server/ServerStores.h"
#include "tests/grid/ExplorerFixture.h"
#include "tests/server/PgTestServer.h"

namespace qdb::testing {
namespace {

class ExplorerOnServer : public ExplorerOnFile {
 protected:
  void OpenOnServer(const std::string& stem, int count) {
    RegisterServerStorageEngine();
    RegisterExplorerClasses(Application->Classes());
    table = qdb::test::PgTableName(stem);
    path = qdb::test::PgLocationOf(table);
    MakeStockFile(path, count);
    ShowExplorer();
  }
  // A record as another user on the server reads it: ID, Name, Qty.
  Strings ServerRow(const std::string& key) {
    std::shared_ptr<IFileDataSet> reader = CreateServerStorageEngine();
    reader->SetAccessFile(path);
    reader->SetDataReadOnly(true);
    if (!reader->Open().AsBoolean()) return {reader->GetLastError().AsString()};
    if (!reader->FindRecord(key + "  ").AsBoolean()) return {};
    return {reader->GetFieldValue("ID").AsString(), reader->GetFieldValue("Name").AsString(),
            reader->GetFieldValue("Qty").AsString()};
  }
  std::string table;
};

TEST_F(ExplorerOnServer, TypingOnAMiddlePageReachesTheServerAndTheStatusNamesTheTable) {
  OpenOnServer("explorer_stock", 45);
  const std::string status = form->StatusLabel->Caption();
  EXPECT_EQ(status, table + " (server): 45 records");
  ClickCell(1, 4);
  Press(Qt::Key_PageDown);
  Press(Qt::Key_PageDown);
  ASSERT_EQ(RecNo(), 25);
  ClickCell(1, 4);
  ASSERT_TRUE(EditorIn(1, 4));
  Type("X");
  Press(Qt::Key_Return);
  Press(Qt::Key_Return);  // last column: posted
  EXPECT_EQ(State(), "Browse");
  EXPECT_EQ(ServerRow("0025"), (Strings{"0025", "N25X", "25"}));

  // Another user on the server changes a record on the page: the grid shows
  // it once the change is brought in.
  std::shared_ptr<IFileDataSet> other = CreateServerStorageEngine();
  other->SetAccessFile(path);
  ASSERT_TRUE(other->Open().AsBoolean()) << other->GetLastError().AsString();
  ASSERT_TRUE(other->FindRecord("0027  ").AsBoolean());
  other->Edit();
  other->SetFieldValue("Name", std::string("theirs"));
  ASSERT_TRUE(other->Post().AsBoolean());
  for (int tries = 0; tries < 500 && engine()->GetPendingCount().AsInteger() == 0; ++tries) {
    engine()->MoveTo(engine()->GetRecNo());
    QTest::qWait(10);
  }
  ASSERT_GT(engine()->GetPendingCount().AsInteger(), 0) << "the other user's change was not noticed";
  ClickButton(nbNext);
  bool shown = false;
  for (int r = 0; r < grid()->PageRowCount(); ++r) shown = shown || Cell(1, r)->CellText == "theirs";
  EXPECT_TRUE(shown) << "the page does not show the other user's change";
  EXPECT_EQ(form->StatusLabel->Caption().find("postgresql"), std::string::npos);
}

// Another user's change can be read on a server a moment before its notice
// comes. A click on a row whose record changed so is told of, and the row
// shows the record as it is before anything is typed or deleted there.
TEST_F(ExplorerOnServer, AClickOnARowChangedBeforeItsNoticeCameShowsTheChangeFirst) {
  OpenOnServer("explorer_lag", 45);
  ClickCell(1, 4);
  Press(Qt::Key_PageDown);
  Press(Qt::Key_PageDown);
  ClickCell(1, 4);
  ASSERT_EQ(RecNo(), 25);
  Press(Qt::Key_Escape);
  ASSERT_EQ(Cell(1, 6)->CellText, "N27");
  {
    // The change is stored with the next version, its notice held back.
    auto admin = qdb::test::PgAdmin();
    admin->Exec("SET session_replication_role = replica");
    ASSERT_EQ(admin->Exec("UPDATE " + admin->QuoteIdentifier(table) + " SET version = version + 1, f1 = $1 WHERE f0 = $2",
                          {"theirs", "0027"})
                  .Affected(),
              1);
  }
  TDialogScript script;
  script.Answer(mrOk);
  ClickCell(1, 6);
  ASSERT_EQ(script.Shown().size(), 1u) << "the user is told the record changed";
  EXPECT_EQ(Cell(1, 6)->CellText, "theirs") << "the row shows the record as it is now";
  ASSERT_TRUE(EditorIn(1, 6));
  EXPECT_EQ(grid()->CellEdit()->GetText(), "theirs");
  Type("Z");
  Press(Qt::Key_Return);
  Press(Qt::Key_Return);
  EXPECT_EQ(ServerRow("0027"), (Strings{"0027", "theirsZ", "27"})) << "what was typed went onto their change";
}

}  // namespace
}  // namespace qdb::testing
