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

}  // namespace
}  // namespace qdb::testing
