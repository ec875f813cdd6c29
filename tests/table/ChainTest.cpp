// The table on real data files, no fakes: every record delivered once by
// the framework's walks and the provider's fetch, edits through the
// framework, and the test application's chain (table, provider, client
// dataset) applying cached changes back into the sample table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "core/ClassBuilder.h"
#include "core/FormFile.h"
#include "db/ClientDataSet.h"
#include "db/DataSource.h"
#include "db/DbRegistration.h"
#include "db/Provider.h"
#include "tests/table/TableTestSupport.h"
#include "tools/xdb/SampleTable.h"

using namespace qdb;
using namespace qdb::test;

namespace {

// A table that counts the provider's calls.
class CountingTable : public TXDBTable {
 public:
  using TXDBTable::TXDBTable;
  bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override {
    ++Calls;
    return TXDBTable::PSUpdateRecord(UpdateKind, Delta);
  }
  int Calls = 0;
};

struct FreeComponent {
  void operator()(TComponent* c) const { c->Free(); }
};

// The test application's chain over one data file; the root owns it all.
struct Chain {
  explicit Chain(const std::string& path) : root(new TComponent(nullptr)) {
    table = new CountingTable(root.get());
    table->SetName("XDBTable1");
    table->SetFileName(path);
    table->SetUserName("1001");
    provider = new TDataSetProvider(root.get());
    provider->SetName("DataSetProvider1");
    provider->SetDataSet(table);
    client = new TClientDataSet(root.get());
    client->SetProviderName("DataSetProvider1");
    source = new TDataSource(root.get());
    source->SetDataSet(table);
  }
  // Ten buffers, as a grid of ten rows bound to the table would ask.
  void LinkTenBuffers() {
    link.SetBufferCount(10);
    link.SetDataSource(source);
  }

  TDataLink link;
  std::unique_ptr<TComponent, FreeComponent> root;
  CountingTable* table = nullptr;
  TDataSetProvider* provider = nullptr;
  TClientDataSet* client = nullptr;
  TDataSource* source = nullptr;
};

Rows MenuRows(int count) {
  Rows rows;
  for (int n = 1; n <= count; ++n) rows.push_back(MenuRow(n));
  return rows;
}

// ---- Every record exactly once ----

class RecordOnceTest : public RealFileTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {
 protected:
  int Count() const { return std::get<0>(GetParam()); }
  bool TenBuffers() const { return std::get<1>(GetParam()); }
};

TEST_P(RecordOnceTest, WalksAndProviderFetchesDeliverEachRecordOnceInOrder) {
  const Rows expected = MenuRows(Count());
  Chain chain(CreateFile("menu.XDB", MenuFields(), expected));
  if (TenBuffers()) chain.LinkTenBuffers();
  chain.table->Open();
  EXPECT_EQ(chain.table->RecordCount(), Count());

  EXPECT_EQ(WalkForward(*chain.table), expected);
  EXPECT_EQ(WalkBackward(*chain.table), expected);
  // Turning around mid-way: forward from the last record's neighbour.
  chain.table->Last();
  chain.table->Prior();
  chain.table->Next();
  EXPECT_EQ(RecordOf(*chain.table), expected.back());
  chain.table->Next();
  EXPECT_TRUE(chain.table->Eof());

  // The provider's fetch, after opening, after a move to the last record and
  // after First, each time every record once.
  chain.client->Open();
  EXPECT_EQ(WalkForward(*chain.client), expected) << "after open";
  chain.client->Close();
  chain.table->Last();
  chain.client->Open();
  EXPECT_EQ(WalkForward(*chain.client), expected) << "after Last";
  chain.client->Close();
  chain.table->First();
  chain.client->Open();
  EXPECT_EQ(WalkForward(*chain.client), expected) << "after First";
}

INSTANTIATE_TEST_SUITE_P(Sizes, RecordOnceTest,
                         ::testing::Combine(::testing::Values(1, 2, 3, 25), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                           return std::to_string(std::get<0>(info.param)) + "Records" +
                                  (std::get<1>(info.param) ? "TenBuffers" : "OneBuffer");
                         });

class TableFileTest : public RealFileTest {};

// The table keeps the field layout of an open file. Reopened on a file whose
// fields have other names, order and sizes (directly, or through the inner
// dataset behind its back), it reads each value from its own place.
TEST_F(TableFileTest, TheFieldLayoutIsReadAgainWhenTheFileChanges) {
  const std::string menu = CreateFile("menu.XDB", MenuFields(), MenuRows(3));
  const std::string stock = CreateFile("stock.XDB", {{"Qty", 3}, {"Part", 12, true, true}, {"Note", 1}},
                                       {{"7", "bolt-long-12", "x"}, {"42", "nut", ""}});
  Chain chain(menu);
  chain.table->Open();
  ASSERT_EQ(WalkForward(*chain.table), MenuRows(3));

  chain.table->Close();
  chain.table->SetFileName(stock);
  chain.table->Open();
  EXPECT_EQ(chain.table->FieldByName("Part")->AsString(), "bolt-long-12");
  EXPECT_EQ(WalkForward(*chain.table), (Rows{{"7", "bolt-long-12", "x"}, {"42", "nut", ""}}));
  chain.table->First();
  chain.table->Edit();
  chain.table->FieldByName("Note")->SetAsString("y");
  chain.table->Post();
  EXPECT_EQ(ReadFile(stock)[0], (Strings{"7", "bolt-long-12", "y"}));

  // The inner dataset closed and opened again behind the framework's back
  // frees and remakes its field accessors: a fetch must use the new ones
  // (under the sanitizer, a freed one is an error).
  TQuorvelDataSet* inner = chain.table->FileDataSet();
  inner->SetActive(false);
  inner->SetActive(true);
  ASSERT_TRUE(inner->Active());
  EXPECT_EQ(WalkForward(*chain.table), (Rows{{"7", "bolt-long-12", "y"}, {"42", "nut", ""}}));
}

// With ten buffers the engine has read well past the record being edited;
// the edit, the post and the delete still reach exactly that record.
TEST_F(TableFileTest, EditAndDeleteInsideTheWindowChangeExactlyThatRecord) {
  Rows expected = MenuRows(25);
  const std::string path = CreateFile("menu.XDB", MenuFields(), expected);
  Chain chain(path);
  chain.LinkTenBuffers();
  chain.table->Open();
  chain.table->MoveBy(3);
  ASSERT_EQ(RecordOf(*chain.table), expected[3]);

  chain.table->Edit();
  chain.table->FieldByName("MenuDesc")->SetAsString("Edited 總帳");
  chain.table->Post();
  expected[3][3] = "Edited 總帳";
  EXPECT_EQ(ReadFile(path), expected);

  chain.table->MoveBy(2);
  ASSERT_EQ(RecordOf(*chain.table), expected[5]);
  chain.table->Delete();
  expected.erase(expected.begin() + 5);
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(RecordOf(*chain.table), expected[5]) << "the record after the deleted one";
  EXPECT_EQ(WalkForward(*chain.table), expected);
  EXPECT_EQ(WalkBackward(*chain.table), expected);
}

TEST_F(TableFileTest, InsertAndDeletesInsideTheWindowKeepEveryRecordOnce) {
  Rows expected;
  for (int n = 0; n < 25; ++n) expected.push_back(MenuRow(n * 2));  // even keys; odd ones fit between
  const std::string path = CreateFile("menu.XDB", MenuFields(), expected);
  Chain chain(path);
  chain.LinkTenBuffers();
  chain.table->Open();
  chain.table->MoveBy(12);
  chain.table->Insert();
  const Strings added = MenuRow(13);
  for (int i = 0; i < 10; ++i) chain.table->Fields()[i]->SetAsString(added[static_cast<std::size_t>(i)]);
  chain.table->Post();
  expected.insert(expected.begin() + 7, added);
  EXPECT_EQ(RecordOf(*chain.table), added);
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(WalkForward(*chain.table), expected);

  // Delete from the middle of the window until nothing is left.
  chain.table->First();
  chain.table->MoveBy(9);
  while (!chain.table->IsEmpty()) {
    const Strings doomed = RecordOf(*chain.table);
    chain.table->Delete();
    expected.erase(std::find(expected.begin(), expected.end(), doomed));
    ASSERT_EQ(ReadFile(path), expected);
    ASSERT_EQ(WalkBackward(*chain.table), expected);
    chain.table->MoveBy(static_cast<int>(expected.size()) / 2);
  }
  EXPECT_TRUE(ReadFile(path).empty());
}

TEST_F(TableFileTest, AppendThroughTheFrameworkStoresTheRecord) {
  Rows expected = MenuRows(3);
  const std::string path = CreateFile("menu.XDB", MenuFields(), expected);
  Chain chain(path);
  chain.table->Open();
  chain.table->Append();
  const Strings row = MenuRow(7);
  // Fields written from last to first land in their own places.
  for (int i = 9; i >= 0; --i) chain.table->Fields()[i]->SetAsString(row[static_cast<std::size_t>(i)]);
  chain.table->Post();
  EXPECT_EQ(RecordOf(*chain.table), row);
  expected.push_back(row);
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(TableFileTest, MissingFileRaisesAndCreatesNothing) {
  Chain chain(folder.File("missing.XDB"));
  EXPECT_THROW(chain.table->Open(), EDatabaseError);
  EXPECT_FALSE(chain.table->Active());
  EXPECT_FALSE(chain.table->FileDataSet()->Active());
  EXPECT_EQ(chain.table->FieldCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.File("missing.XDB")));
}

// ---- Form files ----

class TTableForm : public TComponent {
  QDB_CLASS(TTableForm)

 public:
  explicit TTableForm(TComponent* owner) : TComponent(owner) {}
  TXDBTable* XDBTable1 = nullptr;
  TClientDataSet* ClientDataSet1 = nullptr;
  int opened = 0;
  void TableAfterOpen(TDataSet*) { ++opened; }
};

const TClassInfo& TTableForm::StaticClass() {
  static const TClassInfo info = TClassBuilder<TTableForm>("TTableForm", &TComponent::StaticClass())
                                     .Creatable()
                                     .Field("XDBTable1", &TTableForm::XDBTable1)
                                     .Field("ClientDataSet1", &TTableForm::ClientDataSet1)
                                     .Method("TableAfterOpen", &TTableForm::TableAfterOpen)
                                     .Build();
  return info;
}

// The test application's stored table: properties in their published
// order, field definitions as a collection, a stored Active that opens the
// table once the form is read, and an event bound by name.
TEST_F(TableFileTest, FormFileOpensTheTableAndWritesItBackUnchanged) {
  const Rows rows = MenuRows(4);
  const std::string path = CreateFile("menu.XDB", MenuFields(), rows);
  std::string defs;
  for (const FakeField& f : MenuFields()) {
    defs += "      item\n        Name = '" + f.name + "'\n";
    if (f.key) defs += "        Attributes = [faRequired]\n";
    defs += "        DataType = ftString\n        Size = " + std::to_string(f.size) + "\n      end\n";
  }
  defs.pop_back();
  const std::string text =
      "object Form1: TTableForm\n"
      "  object XDBTable1: TXDBTable\n"
      "    CacheUpdate = False\n"
      "    FileName = '" + path + "'\n"
      "    UserName = '1001'\n"
      "    ReadOnly = False\n"
      "    FieldDefs = <\n" + defs + ">\n"
      "    Active = True\n"
      "    AfterOpen = TableAfterOpen\n"
      "  end\n"
      "  object DataSetProvider1: TDataSetProvider\n"
      "    DataSet = XDBTable1\n"
      "  end\n"
      "  object ClientDataSet1: TClientDataSet\n"
      "    Active = True\n"
      "    ProviderName = 'DataSetProvider1'\n"
      "  end\n"
      "end\n";
  TClassRegistry registry;
  registry.Register(TTableForm::StaticClass());
  RegisterDbClasses(registry);
  RegisterTableClasses(registry);
  TTableForm form(nullptr);
  TFormReader(registry).ReadInto(form, text);
  ASSERT_NE(form.XDBTable1, nullptr);
  EXPECT_TRUE(form.XDBTable1->Active());
  EXPECT_EQ(form.opened, 1);
  EXPECT_EQ(form.XDBTable1->UserName(), "1001");
  EXPECT_EQ(form.XDBTable1->FileDataSet()->AccessUser(), "1001");
  EXPECT_EQ(WalkForward(*form.ClientDataSet1), rows);
  EXPECT_EQ(WriteForm(form), text);
}

// ---- The test application's chain on the sample table ----

class SampleChainTest : public RealFileTest {
 protected:
  void SetUp() override {
    RealFileTest::SetUp();
    for (const auto& f : xdb::SampleFields()) fields.push_back({f.name, f.size, f.key, f.key});
    rows = xdb::SampleRows();
    path = CreateFile("SystemMenu.XDB", fields, rows);
  }
  static Variant Key(const std::string& system, const std::string& menu, const std::string& sub) {
    return Variant::Array({system, menu, sub});
  }
  static bool Locate(TDataSet& ds, const Variant& key) { return ds.Locate("SystemID;MenuID;SubMenuNo", key); }
  Strings& Row(const std::string& system, const std::string& menu, const std::string& sub) {
    for (auto& row : rows)
      if (row[0] == system && row[1] == menu && row[2] == sub) return row;
    throw std::runtime_error("no sample row " + system + menu + sub);
  }
  void SortByKey() {
    std::sort(rows.begin(), rows.end(), [](const Strings& a, const Strings& b) {
      return std::tie(a[0], a[1], a[2]) < std::tie(b[0], b[1], b[2]);
    });
  }

  std::vector<FakeField> fields;
  Rows rows;  // what the file should hold
  std::string path;
};

TEST_F(SampleChainTest, CachedChangesReachTheFile) {
  Chain chain(path);
  chain.table->Open();
  chain.client->Open();
  ASSERT_EQ(WalkForward(*chain.client), rows);

  ASSERT_TRUE(Locate(*chain.client, Key("ACC", "01", "02")));
  chain.client->Edit();
  chain.client->FieldByName("MenuDesc")->SetAsString("總帳");
  chain.client->FieldByName("SubMenuDesc")->Clear();  // emptied
  chain.client->Post();
  Row("ACC", "01", "02")[3] = "總帳";
  Row("ACC", "01", "02")[4] = "";

  ASSERT_TRUE(Locate(*chain.client, Key("ACC", "02", "01")));
  chain.client->Edit();
  chain.client->FieldByName("MenuID")->SetAsString("03");  // a key field
  chain.client->FieldByName("SubMenuDesc")->SetAsString("Invoices");
  chain.client->Post();
  Row("ACC", "02", "01")[4] = "Invoices";
  Row("ACC", "02", "01")[1] = "03";

  const Strings added = {"HRM", "01", "01", "Staff", "Leave requests", "TfLeave", "staff.pkg", "1.0", "2024-02-01",
                         "1006"};
  chain.client->Append();
  for (std::size_t i = 0; i < added.size(); ++i) chain.client->Fields()[static_cast<int>(i)]->SetAsString(added[i]);
  chain.client->Post();
  rows.push_back(added);

  ASSERT_TRUE(Locate(*chain.client, Key("INV", "02", "01")));
  chain.client->Delete();
  rows.erase(std::find(rows.begin(), rows.end(), Row("INV", "02", "01")));

  EXPECT_EQ(ReadFile(path), xdb::SampleRows()) << "nothing reaches the file before the apply";
  EXPECT_EQ(chain.client->ApplyUpdates(-1), 0);
  EXPECT_EQ(chain.client->ChangeCount(), 0);
  SortByKey();
  EXPECT_EQ(ReadFile(path), rows);

  const int calls = chain.table->Calls;
  EXPECT_GT(calls, 0);
  EXPECT_EQ(chain.client->ApplyUpdates(-1), 0);
  EXPECT_EQ(chain.table->Calls, calls) << "an apply with no changes sends nothing";
  EXPECT_EQ(ReadFile(path), rows);
}

TEST_F(SampleChainTest, RefusedChangesStayInTheLogWhileTheOthersApply) {
  Chain chain(path);
  chain.table->Open();
  chain.client->Open();

  ASSERT_TRUE(Locate(*chain.client, Key("ACC", "01", "03")));
  chain.client->Edit();
  chain.client->FieldByName("MenuDesc")->SetAsString("Reports");
  chain.client->Post();
  Row("ACC", "01", "03")[3] = "Reports";

  ASSERT_TRUE(Locate(*chain.client, Key("ACC", "02", "02")));
  chain.client->Edit();
  chain.client->FieldByName("SubMenuNo")->SetAsString("01");  // the key of another record
  chain.client->Post();

  chain.client->Append();
  chain.client->FieldByName("SystemID")->SetAsString("ACC");  // an existing key
  chain.client->FieldByName("MenuID")->SetAsString("01");
  chain.client->FieldByName("SubMenuNo")->SetAsString("01");
  chain.client->FieldByName("MenuDesc")->SetAsString("Duplicate");
  chain.client->Post();

  ASSERT_TRUE(Locate(*chain.client, Key("PAY", "01", "02")));
  chain.client->Delete();
  rows.erase(std::find(rows.begin(), rows.end(), Row("PAY", "01", "02")));

  EXPECT_EQ(chain.client->ApplyUpdates(-1), 2);
  EXPECT_EQ(chain.client->ChangeCount(), 2) << "the refused changes stay in the log";
  EXPECT_EQ(ReadFile(path), rows);

  // The table is still usable: the next apply tries the refused rows again.
  EXPECT_EQ(chain.client->ApplyUpdates(-1), 2);
  EXPECT_EQ(ReadFile(path), rows);
}

}  // namespace

namespace {

// ---- One moment per fetch ----

// The provider's fetch holds the table as it stood when the fetch began:
// another program (the sqlite3 shell) that inserts a record sorting first
// and deletes one ahead of the fetch, half-way through it, changes nothing
// the client dataset receives. The next fetch has both changes.
TEST_F(TableFileTest, AFetchReceivesTheRecordsOfOneMomentWhileAnotherProgramCommits) {
  const Rows rows = MenuRows(1200);
  const std::string path = CreateFile("big.XDB", MenuFields(), rows);
  Chain chain(path);
  chain.table->Open();
  int scrolls = 0;
  bool committed = false;
  chain.table->AfterScroll = [&](TDataSet*) {
    if (++scrolls != 600) return;
    const std::string command = "sqlite3 -batch -bail '" + path +
                                "' \"INSERT INTO qdb_records(version, f0, f1, f2) VALUES(1, 'A00', '00', '00');"
                                " DELETE FROM qdb_records WHERE f0 = 'S10';\"";
    committed = std::system(command.c_str()) == 0;
  };
  chain.client->Open();
  ASSERT_TRUE(committed) << "the other program's change was not made during the fetch";
  EXPECT_EQ(WalkForward(*chain.client), rows);
  chain.client->Close();

  chain.table->AfterScroll = nullptr;
  chain.client->Open();
  Rows now = rows;
  now.erase(std::remove_if(now.begin(), now.end(), [](const Strings& row) { return row[0] == "S10"; }), now.end());
  EXPECT_EQ(chain.client->RecordCount(), static_cast<int>(now.size()) + 1);
  chain.client->First();
  EXPECT_EQ(chain.client->FieldByName("SystemID")->AsString(), "A00");
}

}  // namespace
