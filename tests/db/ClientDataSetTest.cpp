// The client dataset and provider chain over a source dataset in memory:
// fetching, the change log, applying it (by the source's PSUpdateRecord or
// by the provider itself), failures, undo, and the chain read from a form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ClassBuilder.h"
#include "core/FormFile.h"
#include "db/ClientDataSet.h"
#include "db/DataSource.h"
#include "db/DbRegistration.h"
#include "db/Provider.h"

using namespace qdb;

namespace {

// Code is padded with zeros to four characters: 7 becomes "0007" and 10 becomes "0010". Code is
// required with size 4, and Name has size 10.
TDataPacket NumberedPacket(int count) {
  TDataPacket packet;
  packet.Fields = {{"Code", ftString, 4, true}, {"Name", ftString, 10, false}};
  for (int i = 1; i <= count; ++i) {
    std::string code = std::to_string(i);
    code.insert(0, 4 - code.size(), '0');
    packet.Rows.push_back(TPackedRow::FromValues({code, "Name" + std::to_string(i)}));
  }
  return packet;
}

// Marks an unassigned value as "-" and Null as "~", so Describe can tell them apart from real
// text.
std::string Text(const Variant& v) {
  if (v.IsUnassigned()) return "-";
  if (v.IsNull()) return "~";
  return v.AsString();
}

// One delta row as "old>value" per field; '*' marks an assigned NewValue.
std::string Describe(TDataSet* delta) {
  std::string row;
  for (TField* f : delta->Fields()) {
    if (!row.empty()) row += ' ';
    row += Text(f->OldValue()) + ">" + Text(f->Value());
    if (!f->NewValue().IsUnassigned()) row += '*';
  }
  return row;
}

// The defaulted comparison lets EXPECT_EQ compare whole call lists. PrintTo makes gtest show a
// mismatch as kind and rows.
struct Call {
  TUpdateKind kind;
  std::vector<std::string> rows;
  bool operator==(const Call&) const = default;
};
void PrintTo(const Call& c, std::ostream* os) {
  *os << "kind " << c.kind << ":";
  for (const auto& r : c.rows) *os << " [" << r << "]";
}

// A source in memory that records each PSUpdateRecord call with its delta.
// It either reports the changes as applied (without storing them) or leaves
// them to the provider; it raises while its delta stands on FailOnCode.
class TSourceDataSet : public TClientDataSet {
 public:
  using TClientDataSet::TClientDataSet;
  std::vector<Call> Calls;
  bool HandleChanges = true;
  std::string FailOnCode;

  // Walks the whole delta from its first row, recording each row. On the FailOnCode row it records
  // the rows seen so far, including that row, and then throws. Returning HandleChanges true
  // reports the rows as applied; false leaves them to the provider.
  bool PSUpdateRecord(TUpdateKind kind, TDataSet* delta) override {
    Call call{kind, {}};
    for (delta->First(); !delta->Eof(); delta->Next()) {
      call.rows.push_back(Describe(delta));
      if (!FailOnCode.empty() && delta->FieldByName("Code")->AsString() == FailOnCode) {
        Calls.push_back(call);
        throw EDatabaseError("refused " + FailOnCode);
      }
    }
    Calls.push_back(call);
    return HandleChanges;
  }
};

class ClientDataSetTest : public ::testing::Test {
 protected:
  // The source logs no changes, so the loaded ten rows are its plain data. The client finds the
  // provider by the name Provider1 and fetches on Open.
  void SetUp() override {
    owner = new TComponent(nullptr);
    source = new TSourceDataSet(owner);
    source->SetName("Source");
    source->SetLogChanges(false);
    source->LoadPacket(NumberedPacket(10));
    provider = new TDataSetProvider(owner);
    provider->SetName("Provider1");
    provider->SetDataSet(source);
    client = new TClientDataSet(owner);
    client->SetProviderName("Provider1");
    client->Open();
  }
  // Freeing the owner frees all four components it owns.
  void TearDown() override { FreeAndNil(owner); }

  // Moves the cursor of ds through every row, so it is left at Eof.
  static std::vector<std::string> Column(TDataSet* ds, const char* field) {
    std::vector<std::string> values;
    for (ds->First(); !ds->Eof(); ds->Next()) values.push_back(ds->FieldByName(field)->AsString());
    return values;
  }
  // A failed Locate ends the calling test through ASSERT_TRUE. SetName, Add and Remove each make
  // one complete posted change.
  void Goto(const std::string& code) { ASSERT_TRUE(client->Locate("Code", Variant(code))) << code; }
  void SetName(const std::string& code, const std::string& name) {
    Goto(code);
    client->Edit();
    client->FieldByName("Name")->SetAsString(name);
    client->Post();
  }
  void Add(const std::string& code, const std::string& name) {
    client->Append();
    client->FieldByName("Code")->SetAsString(code);
    client->FieldByName("Name")->SetAsString(name);
    client->Post();
  }
  void Remove(const std::string& code) {
    Goto(code);
    client->Delete();
  }

  TComponent* owner = nullptr;
  TSourceDataSet* source = nullptr;
  TDataSetProvider* provider = nullptr;
  TClientDataSet* client = nullptr;
};

TEST_F(ClientDataSetTest, FetchesEveryRowOfTheSource) {
  EXPECT_EQ(client->RecordCount(), 10);
  EXPECT_EQ(Column(client, "Code"), Column(source, "Code"));
  EXPECT_EQ(Column(client, "Name"), Column(source, "Name"));
  TField* code = client->FieldByName("Code");
  EXPECT_EQ(code->Size(), 4);
  EXPECT_TRUE(code->Required());
  EXPECT_TRUE(client->DefaultFields());

  // Wherever the source stands, the provider reads it from the start.
  source->Last();
  client->Close();
  client->Open();
  EXPECT_EQ(client->RecordCount(), 10);
  EXPECT_EQ(client->FieldByName("Code")->AsString(), "0001");
}

TEST_F(ClientDataSetTest, ApplySendsEachLoggedChangeOnceInOrder) {
  SetName("0002", "Changed");
  SetName("0005", "Five");
  SetName("0005", "Five2");  // modified twice: one change
  Add("0100", "New");
  SetName("0100", "Newer");  // inserted then modified: one insertion
  Add("0200", "Gone");
  Remove("0200");  // inserted then deleted: nothing to send
  Remove("0004");
  SetName("0006", "Six");
  Remove("0006");  // modified then deleted: a deletion of the original
  // Five changes remain: modifications of 0002 and 0005, the insertion of 0100, and the deletions
  // of 0004 and 0006. 0200 cancels out.
  EXPECT_EQ(client->ChangeCount(), 5);

  EXPECT_EQ(client->ApplyUpdates(-1), 0);
  // One PSUpdateRecord call per kind, in the order modify, insert, delete, each carrying all rows
  // of that kind. An inserted row has Null old values, and a deleted row carries its original
  // values, so 0006 shows Name6 rather than Six.
  const std::vector<Call> expected{
      {ukModify, {"0002>0002 Name2>Changed*", "0005>0005 Name5>Five2*"}},
      {ukInsert, {"~>0100* ~>Newer*"}},
      {ukDelete, {"0004>0004 Name4>Name4", "0006>0006 Name6>Name6"}},
  };
  EXPECT_EQ(source->Calls, expected);
  EXPECT_EQ(client->ChangeCount(), 0);
  // 10 rows plus 0100 minus 0004 and 0006 gives 9.
  EXPECT_EQ(client->RecordCount(), 9);
  Goto("0005");
  EXPECT_EQ(client->UpdateStatus(), usUnmodified);
  EXPECT_EQ(client->FieldByName("Name")->OldValue().AsString(), "Five2") << "applied values are the new originals";

  EXPECT_EQ(client->ApplyUpdates(-1), 0);
  EXPECT_EQ(source->Calls.size(), expected.size()) << "a second apply sends nothing";
}

TEST_F(ClientDataSetTest, FailedRowIsCountedKeptAndReportedWhileTheOthersGo) {
  SetName("0002", "Two");
  SetName("0005", "Five");
  SetName("0007", "Seven");
  source->FailOnCode = "0005";
  std::vector<std::string> reports;
  client->OnReconcileError = [&](TDataSet* row, const EReconcileError& e, TUpdateKind kind, TReconcileAction&) {
    reports.push_back(e.Message() + " / " + std::to_string(kind) + " / " + row->FieldByName("Name")->AsString());
  };

  // The return value is the error count. 0002 was applied before the failure, so only 0005 stays
  // logged. The report shows the message, the kind as its number (ukModify is 0) and the failed
  // row's Name.
  EXPECT_EQ(client->ApplyUpdates(-1), 1);
  const std::vector<Call> expected{
      {ukModify, {"0002>0002 Name2>Two*", "0005>0005 Name5>Five*"}},  // raised on its second row
      {ukModify, {"0007>0007 Name7>Seven*"}},                          // the rest of the run
  };
  EXPECT_EQ(source->Calls, expected);
  EXPECT_EQ(reports, std::vector<std::string>{"refused 0005 / 0 / Five"});
  EXPECT_EQ(client->ChangeCount(), 1);
  Goto("0005");
  EXPECT_EQ(client->UpdateStatus(), usModified);

  source->FailOnCode.clear();
  source->Calls.clear();
  // Retrying after the failure sends only the row that failed.
  EXPECT_EQ(client->ApplyUpdates(-1), 0);
  EXPECT_EQ(source->Calls, (std::vector<Call>{{ukModify, {"0005>0005 Name5>Five*"}}}));
  EXPECT_EQ(client->ChangeCount(), 0);
}

TEST_F(ClientDataSetTest, MaxErrorsStopsTheApply) {
  SetName("0002", "Two");
  SetName("0005", "Five");
  source->FailOnCode = "0002";
  // With a limit of 0 the first failure ends the apply. Both the failed 0002 and the untried 0005
  // stay in the log.
  EXPECT_EQ(client->ApplyUpdates(0), 1);
  EXPECT_EQ(source->Calls.size(), 1u) << "nothing after the first failure";
  EXPECT_EQ(client->ChangeCount(), 2) << "the row not attempted stays too";
}

TEST_F(ClientDataSetTest, ReconcileCancelUndoesTheFailedChange) {
  SetName("0003", "Three");
  source->FailOnCode = "0003";
  // raCancel drops the failed change and restores the row's original Name3, while the failure is
  // still counted in the returned 1.
  client->OnReconcileError = [](TDataSet*, const EReconcileError&, TUpdateKind, TReconcileAction& action) {
    action = raCancel;
  };
  EXPECT_EQ(client->ApplyUpdates(-1), 1);
  EXPECT_EQ(client->ChangeCount(), 0);
  Goto("0003");
  EXPECT_EQ(client->FieldByName("Name")->AsString(), "Name3");
}

TEST_F(ClientDataSetTest, ProviderAppliesWhatTheSourceLeavesToIt) {
  // With the source leaving the changes to it, the provider finds rows in the source by their old
  // values. It then writes new values, appends inserts and removes deletions.
  source->HandleChanges = false;
  SetName("0002", "Two");
  Goto("0003");
  client->Edit();
  client->FieldByName("Code")->SetAsString("0033");  // a key change: found by the old key
  client->FieldByName("Name")->Clear();              // a value emptied
  client->Post();
  Add("0100", "New");
  Remove("0004");
  SetName("0008", "Eight");
  // Another user changed record 0008's key in the source meanwhile.
  source->SetLogChanges(false);
  ASSERT_TRUE(source->Locate("Code", Variant("0008")));
  source->Edit();
  source->FieldByName("Code")->SetAsString("0088");
  source->Post();

  std::string report;
  client->OnReconcileError = [&](TDataSet*, const EReconcileError& e, TUpdateKind, TReconcileAction&) {
    report = e.Message();
  };
  EXPECT_EQ(client->ApplyUpdates(-1), 1);
  EXPECT_EQ(report, "Record not found");
  EXPECT_EQ(client->ChangeCount(), 1);
  // 0003 is renamed in place to 0033 with an empty Name, 0004 is gone, and the insert 0100 lands
  // at the end.
  EXPECT_EQ(Column(source, "Code"), (std::vector<std::string>{"0001", "0002", "0033", "0005", "0006", "0007", "0088",
                                                              "0009", "0010", "0100"}));
  EXPECT_EQ(Column(source, "Name"), (std::vector<std::string>{"Name1", "Two", "", "Name5", "Name6", "Name7", "Name8",
                                                              "Name9", "Name10", "New"}));
}

TEST_F(ClientDataSetTest, CancelUpdatesRestoresRowsInTheirPlaces) {
  const auto codes = Column(client, "Code");
  const auto names = Column(client, "Name");
  SetName("0002", "Two");
  Remove("0004");
  Remove("0003");  // neighbours deleted in reverse order
  Remove("0010");  // the last row
  SetName("0008", "Eight");
  Remove("0007");  // deleted before its modified neighbour...
  Remove("0008");  // ...whose change is older in the log
  Add("0100", "New");
  SetName("0006", "Six");
  Remove("0006");
  Goto("0001");
  client->Insert();  // before the first row
  client->FieldByName("Code")->SetAsString("0000");
  client->Post();
  // 10 rows minus six deletions plus 0100 and 0000 gives 6.
  ASSERT_EQ(client->RecordCount(), 6);

  // All changes are undone at once: deletions return to their original places, whatever the order
  // they were logged in, and both inserted rows disappear.
  client->CancelUpdates();
  EXPECT_EQ(client->ChangeCount(), 0);
  EXPECT_EQ(Column(client, "Code"), codes);
  EXPECT_EQ(Column(client, "Name"), names);
}

TEST_F(ClientDataSetTest, OldValueNewValueAndUpdateStatus) {
  Goto("0002");
  client->Edit();
  TField* name = client->FieldByName("Name");
  name->SetAsString("Edited");
  // During the edit, OldValue is the stored original while Value already shows the edit. After
  // Post, NewValue holds the edit.
  EXPECT_EQ(name->OldValue().AsString(), "Name2");
  EXPECT_EQ(name->Value().AsString(), "Edited");
  client->Post();
  EXPECT_EQ(name->OldValue().AsString(), "Name2");
  EXPECT_EQ(name->NewValue().AsString(), "Edited");
  EXPECT_EQ(client->UpdateStatus(), usModified);

  // Posting the original value again removes the logged change instead of adding one.
  SetName("0002", "Name2");  // back to the original: no change left
  EXPECT_EQ(client->ChangeCount(), 0);
  EXPECT_EQ(client->UpdateStatus(), usUnmodified);

  client->Insert();
  // A new record has no original, so OldValue is Null. Cancel returns the cursor to 0002, where
  // the insert started.
  EXPECT_TRUE(name->OldValue().IsNull());
  EXPECT_EQ(client->UpdateStatus(), usInserted);
  client->Cancel();
  EXPECT_EQ(client->FieldByName("Code")->AsString(), "0002");
}

// A new record nothing was written into is dropped by the next move, and
// the move counts from where the new record stood: Prior from a record
// appended after the last one lands on the last one, Next from a record
// inserted before the third lands on the third.
TEST_F(ClientDataSetTest, AMoveFromAnUntouchedNewRecordCountsFromItsPlace) {
  struct Case {
    bool append;
    int distance;
    const char* lands;
    int moved;
  };
  // Each row gives: append or insert from 0003, the MoveBy distance, where the cursor must land,
  // and what MoveBy must return. An appended record stands after 0010, so a forward move finds
  // nothing and returns 0.
  for (const Case c : {Case{true, -1, "0010", -1}, Case{true, -2, "0009", -2}, Case{true, 1, "0010", 0},
                       Case{false, 1, "0003", 1}, Case{false, 2, "0004", 2}, Case{false, -1, "0002", -1}}) {
    Goto("0003");
    c.append ? client->Append() : client->Insert();
    EXPECT_EQ(client->MoveBy(c.distance), c.moved);
    EXPECT_EQ(client->State(), dsBrowse);
    EXPECT_EQ(client->FieldByName("Code")->AsString(), c.lands)
        << (c.append ? "appended, " : "inserted, ") << "moving " << c.distance;
  }
  // Dropped new records leave nothing in the log.
  EXPECT_EQ(client->ChangeCount(), 0);

  // A new record with a value is stored first; the move counts from it.
  Goto("0003");
  client->Insert();
  client->FieldByName("Code")->SetAsString("002a");
  // The inserted 002a stands before 0003, so one step forward lands on 0003 and the insert is
  // logged.
  client->MoveBy(1);
  EXPECT_EQ(client->ChangeCount(), 1);
  EXPECT_EQ(client->FieldByName("Code")->AsString(), "0003");
}

TEST_F(ClientDataSetTest, RefreshReadsTheSourceAgainOnceNothingIsPending) {
  SetName("0001", "Mine");
  try {
    // Refresh raises while any change is logged. After CancelUpdates it rereads the source and
    // keeps the cursor on 0003, now showing the source's new Name.
    client->Refresh();
    ADD_FAILURE() << "refreshed over pending changes";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Must apply updates before refreshing data");
  }
  client->CancelUpdates();
  ASSERT_TRUE(source->Locate("Code", Variant("0003")));
  source->Edit();
  source->FieldByName("Name")->SetAsString("Theirs");
  source->Post();
  Goto("0003");
  client->Refresh();
  EXPECT_EQ(client->FieldByName("Code")->AsString(), "0003");
  EXPECT_EQ(client->FieldByName("Name")->AsString(), "Theirs");
}

TEST_F(ClientDataSetTest, ReadOnlyClientAndMissingProvider) {
  // A read-only client refuses Edit, Append and Delete with EDatabaseError.
  client->SetReadOnly(true);
  EXPECT_THROW(client->Edit(), EDatabaseError);
  EXPECT_THROW(client->Append(), EDatabaseError);
  EXPECT_THROW(client->Delete(), EDatabaseError);

  auto* orphan = new TClientDataSet(owner);
  // No provider is named Nobody, so Open raises and the dataset stays closed.
  orphan->SetProviderName("Nobody");
  try {
    orphan->Open();
    ADD_FAILURE() << "opened without a provider";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Missing data provider or data packet");
  }
  EXPECT_FALSE(orphan->Active());
}

// --- Form files ------------------------------------------------------------------------

class TDbTestForm : public TComponent {
  // A creatable root class for the form texts read below.
  QDB_CLASS(TDbTestForm)

 public:
  using TComponent::TComponent;
};

const TClassInfo& TDbTestForm::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TDbTestForm>("TDbTestForm", &TComponent::StaticClass()).Creatable().Build();
  return info;
}

// A source that holds three rows once its form is loaded.
class TFixedSource : public TClientDataSet {
  QDB_CLASS(TFixedSource)

 public:
  using TClientDataSet::TClientDataSet;
  // The rows are loaded only when the form finishes reading. Source1 is read before
  // ClientDataSet1, so its Loaded runs first and the client's deferred open finds three rows.
  void Loaded() override {
    TClientDataSet::Loaded();
    LoadPacket(NumberedPacket(3));
  }
};

const TClassInfo& TFixedSource::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TFixedSource>("TFixedSource", &TMemoryDataSet::StaticClass()).Creatable().Build();
  return info;
}

class DbFormTest : public ::testing::Test {
 protected:
  // Registers the database classes plus the two test classes, so the reader can create every class
  // named in the texts.
  void SetUp() override {
    RegisterDbClasses(registry);
    registry.Register(TDbTestForm::StaticClass());
    registry.Register(TFixedSource::StaticClass());
  }
  TClassRegistry registry;
};

TEST_F(DbFormTest, StoredActiveOpensTheChainOnceTheFormIsRead) {
  // Active comes before ProviderName: only an open deferred to Loaded finds
  // the provider.
  const char* text =
      "object Form1: TDbTestForm\n"
      "  object Source1: TFixedSource\n"
      "  end\n"
      "  object DataSetProvider1: TDataSetProvider\n"
      "    DataSet = Source1\n"
      "  end\n"
      "  object ClientDataSet1: TClientDataSet\n"
      "    Active = True\n"
      "    ProviderName = 'DataSetProvider1'\n"
      "  end\n"
      "  object DataSource1: TDataSource\n"
      "    DataSet = ClientDataSet1\n"
      "  end\n"
      "end\n";
  TDbTestForm form(nullptr);
  TFormReader(registry).ReadInto(form, text);
  auto* client = dynamic_cast<TClientDataSet*>(form.FindComponent("ClientDataSet1"));
  auto* dataSource = dynamic_cast<TDataSource*>(form.FindComponent("DataSource1"));
  ASSERT_NE(client, nullptr);
  ASSERT_NE(dataSource, nullptr);
  EXPECT_TRUE(client->Active());
  EXPECT_EQ(client->RecordCount(), 3);
  // The round trip also shows that Active is written as True and in its place before ProviderName.
  EXPECT_EQ(dataSource->State(), dsBrowse);
  EXPECT_EQ(WriteForm(form), text);
}

TEST_F(DbFormTest, FieldDefsAndPersistentFieldsAreStored) {
  // FieldDefs is a collection of definitions with an attribute set. StoreDefs True makes them part
  // of the written form, and the persistent field is written as a nested object.
  const char* text =
      "object Form1: TDbTestForm\n"
      "  object Table1: TClientDataSet\n"
      "    FieldDefs = <\n"
      "      item\n"
      "        Name = 'SystemID'\n"
      "        Attributes = [faRequired]\n"
      "        DataType = ftString\n"
      "        Size = 3\n"
      "      end\n"
      "      item\n"
      "        Name = 'MenuDesc'\n"
      "        DataType = ftString\n"
      "        Size = 20\n"
      "      end>\n"
      "    StoreDefs = True\n"
      "    object Table1MenuDesc: TStringField\n"
      "      FieldName = 'MenuDesc'\n"
      "    end\n"
      "  end\n"
      "end\n";
  TDbTestForm form(nullptr);
  TFormReader(registry).ReadInto(form, text);
  auto* table = dynamic_cast<TClientDataSet*>(form.FindComponent("Table1"));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->FieldDefs().Count(), 2);
  EXPECT_TRUE(table->FieldDefs().Items(0)->Required());
  EXPECT_EQ(table->FieldDefs().Items(0)->Size(), 3);
  EXPECT_EQ(WriteForm(form), text);

  // The persistent field is the only field; it binds to its definition.
  table->CreateDataSet();
  EXPECT_FALSE(table->DefaultFields());
  ASSERT_EQ(table->FieldCount(), 1);
  // FieldNo 2 is the position of MenuDesc among the definitions, counted from 1, not its place
  // among the fields.
  EXPECT_EQ(table->Fields()[0]->FieldNo(), 2);
  table->Append();
  table->FieldByName("MenuDesc")->SetAsString("Menu");
  table->Post();
  EXPECT_EQ(table->FieldByName("MenuDesc")->AsString(), "Menu");
}

}  // namespace
