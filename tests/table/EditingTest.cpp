// Editing through the framework and provider updates (PSUpdateRecord)
// against the recording fake engine: the engine calls each change makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db/DBConsts.h"
#include "db/DeltaDataSet.h"
#include "tests/table/TableTestSupport.h"

using namespace qdb;
using namespace qdb::test;

namespace {

// Three string columns: Code has size 3 and both flags set, Name 6 and Qty 4 have neither. The
// tests below treat Code as the key, and a post of a second '001' is refused.
const std::vector<FakeField> kFruit = {{"Code", 3, true, true}, {"Name", 6}, {"Qty", 4}};

// The calls from the first one named `from` up to and including the first
// one named `to` after it.
Strings Between(const Strings& calls, const std::string& from, const std::string& to) {
  // rfind(from, 0) == 0 is a prefix test, so "SetFieldValue" matches every "SetFieldValue('…',
  // '…')" entry. If nothing matches, begin is calls.end() and the result is empty.
  auto begin = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(from, 0) == 0; });
  // The search for `to` starts at begin itself. When `from` and `to` name the same call, the
  // result is that single call, and it is empty only when no such call was made.
  auto end = std::find_if(begin, calls.end(), [&](const std::string& c) { return c.rfind(to, 0) == 0; });
  // When `to` never follows, the range runs to the end of the log.
  return Strings(begin, end == calls.end() ? end : end + 1);
}

class EditingTest : public FakeEngineTest {
 protected:
  // Query recording is switched off after the open, so the expected call lists below hold only the
  // calls that move or change the engine.
  void OpenFruit(Rows rows) {
    Open(kFruit, std::move(rows));
    engine().RecordQueries(false);
  }
};

TEST_F(EditingTest, InsertPostAppendsWritesEveryFieldAndPostsOnce) {
  OpenFruit({{"001", "Apple", "3"}, {"002", "Pear", "5"}});
  bool afterPost = false;
  table->AfterPost = [&](TDataSet*) { afterPost = true; };
  table->Insert();
  table->FieldByName("Code")->SetAsString("003");
  table->FieldByName("Name")->SetAsString("Plum");
  // The typed values stay in the framework's buffer until Post.
  EXPECT_TRUE(Calls().empty()) << "nothing reaches the engine before the post";
  table->Post();
  const Strings calls = Calls();
  // Qty was never set but is still written, as an empty value: an insert writes every field in the
  // table's order.
  EXPECT_EQ(Between(calls, "Append", "Post"),
            (Strings{"Append", "SetFieldValue('Code', '003')", "SetFieldValue('Name', 'Plum')", "SetFieldValue('Qty', '')",
                     "Post"}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Post"), 1);
  // Two rows were there, so the appended row is number 3.
  EXPECT_EQ(table->CurRecNo(), 3) << "the new record's number";
  EXPECT_TRUE(afterPost) << "an insert re-reads normally";
  EXPECT_EQ(table->FieldByName("Name")->AsString(), "Plum");
  EXPECT_EQ(engine().Rows().back(), (Strings{"003", "Plum", ""}));
}

// An edit writes only the fields it changed, as typed; the post leaves the
// table on the stored record and the buffers are read again from there.
TEST_F(EditingTest, EditPostWritesOnlyTheChangedFieldsAndReReads) {
  // Leading blanks in the stored values show that text reaches the engine exactly as typed.
  OpenFruit({{"001", "   ", "3"}, {"002", "  Pear", "5"}});
  bool afterPost = false;
  table->AfterPost = [&](TDataSet*) { afterPost = true; };
  table->Next();
  table->Edit();
  table->FieldByName("Qty")->SetAsString(" 9");
  // Same name twice: empty only if no Edit call has been made at all.
  EXPECT_EQ(Between(Calls(), "Edit", "Edit"), Strings{}) << "the engine starts editing at the post";
  table->Post();
  EXPECT_TRUE(afterPost);
  EXPECT_EQ(table->State(), dsBrowse);
  // MoveTo(2) after Post puts the engine back on the stored record so the buffers can be read
  // again.
  EXPECT_EQ(Between(Calls(), "Edit", "MoveTo"), (Strings{"Edit", "SetFieldValue('Qty', ' 9')", "Post", "MoveTo(2)"}));
  EXPECT_EQ(engine().Rows()[1], (Strings{"002", "  Pear", " 9"}));
  EXPECT_FALSE(table->EditPending());
  EXPECT_EQ(table->CurRecNo(), 2);
  // The engine holds ' 9' while the field reads back "9".
  EXPECT_EQ(table->FieldByName("Qty")->AsString(), "9");

  // Posting an edit that changed nothing writes no field.
  table->Edit();
  // This assigns the value the field already holds. That counts as no change, so no SetFieldValue
  // follows. Calls() holds only what happened since its previous reading, so the earlier edit's
  // calls are not seen here.
  table->FieldByName("Name")->SetAsString("  Pear");
  table->Post();
  EXPECT_EQ(Between(Calls(), "Edit", "Post"), (Strings{"Edit", "Post"}));
}

TEST_F(EditingTest, CancelReReadsWithoutTouchingTheEngine) {
  OpenFruit({{"001", "Apple", "3"}});
  bool afterCancel = false;
  table->AfterCancel = [&](TDataSet*) { afterCancel = true; };
  table->Edit();
  table->FieldByName("Name")->SetAsString("Quince");
  table->Cancel();
  EXPECT_TRUE(afterCancel);
  EXPECT_EQ(table->FieldByName("Name")->AsString(), "Apple");
  const Strings calls = Calls();
  // Each name is matched as a prefix, so one SetFieldValue entry of any field would count.
  for (const char* write : {"Edit", "Append", "Post", "SetFieldValue"})
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(write, 0) == 0; }), 0)
        << write;
}

TEST_F(EditingTest, DeleteGoesToTheRecordThenWhereTheEngineSays) {
  Rows rows;
  // Codes "001" to "006", names "N1" to "N6" and an empty Qty.
  for (int i = 1; i <= 6; ++i) rows.push_back({"00" + std::to_string(i), "N" + std::to_string(i), ""});
  OpenFruit(rows);
  table->SetRecNo(5);
  ASSERT_EQ(table->CurRecNo(), 5);
  engine().ClearCalls();
  // The fake answers the next GetRecordId with 3. The table follows that answer with SetRecNo(3)
  // instead of staying at position 5.
  engine().AnswerOnce("GetRecordId", 3);
  table->Delete();
  EXPECT_EQ(Between(Calls(), "Delete", "SetRecNo"), (Strings{"Delete", "SetRecNo(3)"}));
  EXPECT_EQ(table->CurRecNo(), 3);
  EXPECT_EQ(table->FieldByName("Code")->AsString(), "003");
  // Index 4 is "005", the record deleted.
  rows.erase(rows.begin() + 4);
  EXPECT_EQ(engine().Rows(), rows);
}

TEST_F(EditingTest, EngineRefusalLeavesTheEngineReadyForTheNextPost) {
  OpenFruit({{"001", "Apple", "3"}, {"002", "Pear", "5"}});
  table->Insert();
  // The engine refuses the post, because "001" is already stored.
  table->FieldByName("Code")->SetAsString("001");  // a duplicate key
  EXPECT_THROW(table->Post(), EEngineError);
  EXPECT_EQ(table->State(), dsInsert) << "the framework keeps the values";
  EXPECT_EQ(engine().State(), "Browse") << "the engine dropped its pending record";
  table->FieldByName("Code")->SetAsString("009");
  // The second post succeeds once the key is unique. Name and Qty were never set, so they are
  // stored empty.
  table->Post();
  EXPECT_EQ(engine().Rows().size(), 3u);
  EXPECT_EQ(engine().Rows().back(), (Strings{"009", "", ""}));
}

// A record wider than a buffer holds is cut when fetched: it is still
// delivered once, and an edit keeps the fields behind the cut.
TEST_F(EditingTest, WideRecordIsDeliveredOnceAndAnEditKeepsItsTail) {
  // Big is 3000 wide and Tail 500 more. Row one fills Big completely and row two leaves it one
  // character short.
  Open({{"Code", 3, true, true}, {"Big", 3000}, {"Tail", 500}},
       {{"001", std::string(3000, 'b'), "keep1"}, {"002", std::string(2999, 'c'), "keep2"}});
  engine().RecordQueries(false);
  Strings codes;
  // Forward and backward walks each see both codes exactly once, despite the cut.
  for (table->First(); !table->Eof(); table->Next()) codes.push_back(table->FieldByName("Code")->AsString());
  EXPECT_EQ(codes, (Strings{"001", "002"}));
  codes.clear();
  for (table->Last(); !table->Bof(); table->Prior()) codes.push_back(table->FieldByName("Code")->AsString());
  EXPECT_EQ(codes, (Strings{"002", "001"}));

  table->First();
  // Tail lies past the part that was fetched, so it reads as null.
  EXPECT_TRUE(table->FieldByName("Tail")->IsNull()) << "behind the cut";
  table->Edit();
  table->FieldByName("Big")->SetAsString("short");
  table->Post();
  // Only Big was written, so the engine keeps "keep1" in Tail.
  EXPECT_EQ(engine().Rows()[0], (Strings{"001", "short", "keep1"}));
  EXPECT_EQ(table->FieldByName("Code")->AsString(), "001");
}

TEST_F(EditingTest, ReadOnlyRefusesTheFrameworksChanges) {
  OpenFruit({{"001", "Apple", "3"}});
  EXPECT_TRUE(table->GetCanModify());
  table->SetReadOnly(true);
  // Cached updates are switched on as well, and GetCanModify still answers false.
  table->SetCacheUpdate(true);
  EXPECT_FALSE(table->GetCanModify());
  TestTable& t = *table;
  // Each of the four change entries must raise EDatabaseError carrying the DataSetReadOnly
  // message, without leaving browse state or calling the engine.
  const std::function<void()> changes[] = {[&] { t.Edit(); }, [&] { t.Insert(); }, [&] { t.Append(); },
                                           [&] { t.Delete(); }};
  for (const auto& change : changes) {
    try {
      change();
      ADD_FAILURE() << "a change was allowed";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), dbconsts::DataSetReadOnly);
    }
  }
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_TRUE(Calls().empty());
  table->SetReadOnly(false);
  EXPECT_TRUE(table->GetCanModify());
}

// ---- Provider updates ----

TDeltaPacket MenuPacket() {
  TDeltaPacket packet;
  // Every menu field becomes an ftString column with the fake field's size and key flag.
  for (const FakeField& f : MenuFields()) packet.Fields.push_back({f.name, ftString, f.size, f.key});
  return packet;
}

void AddRow(TDeltaPacket& packet, TUpdateKind kind, const Strings& before, const Strings& after) {
  // An empty Strings stands for an absent side: inserts have no before image and deletes no after
  // image.
  packet.Rows.push_back({kind, before.empty() ? TPackedRow() : TPackedRow::FromValues(before),
                         after.empty() ? TPackedRow() : TPackedRow::FromValues(after)});
}

struct FreeDelta {
  // The delta is released through its own Free(), not delete.
  void operator()(TDeltaDataSet* d) const { d->Free(); }
};
using DeltaPtr = std::unique_ptr<TDeltaDataSet, FreeDelta>;

DeltaPtr OpenDelta(const TDeltaPacket& packet) {
  DeltaPtr delta(new TDeltaDataSet(packet, 0, packet.Rows.size()));
  // It is opened before PSUpdateRecord walks its rows.
  delta->Open();
  return delta;
}

// Seven menu values each. The first three form the key (system, menu, submenu), and kLedger1 and
// kLedger2 differ only in the third.
const Strings kLedger1 = {"ACC", "01", "01", "General Ledger", "Chart of accounts", "TfChart", "ledger.pkg"};
const Strings kLedger2 = {"ACC", "01", "02", "General Ledger", "Journal", "TfJournal", "ledger.pkg"};
const Strings kStock = {"INV", "01", "01", "Stock", "Item master", "TfItem", "stock.pkg"};

Strings Full(Strings row) {
  // Pads with empty strings up to the ten menu fields. A longer row would be cut to ten.
  row.resize(10);
  return row;
}

class ProviderUpdateTest : public EditingTest {
 protected:
  void SetUp() override {
    // The rows are stored in the order ledger 1, ledger 2, stock.
    Open(MenuFields(), {kLedger1, kLedger2, kStock});
    engine().RecordQueries(false);
  }
};

// Each row is found by its key values from before the change (padded to 3,
// 2 and 2); only the fields the change touched are written, an emptied one
// included, and each found row is posted once.
TEST_F(ProviderUpdateTest, ModifyFindsEachRowByItsOldKeyAndWritesWhatChanged) {
  TDeltaPacket packet = MenuPacket();
  Strings ledger2 = Full(kLedger2);
  ledger2[3] = "Ledger";
  Strings stock = Full(kStock);
  // The search still uses the old key: 'INV0101', not 'INV0501'.
  stock[1] = "05";  // a key field changes
  stock[4] = "";    // emptied
  AddRow(packet, ukModify, Full(kLedger2), ledger2);
  AddRow(packet, ukModify, Full(kStock), stock);
  DeltaPtr delta = OpenDelta(packet);
  EXPECT_TRUE(table->PSUpdateRecord(ukModify, delta.get()));
  // Keys are joined from the before values: "ACC" + "01" + "02" gives 'ACC0102'.
  EXPECT_EQ(Calls(), (Strings{"FindRecord('ACC0102')", "Edit", "SetFieldValue('MenuDesc', 'Ledger')", "Post",
                              "FindRecord('INV0101')", "Edit", "SetFieldValue('MenuID', '05')",
                              "SetFieldValue('SubMenuDesc', '')", "Post"}));
  EXPECT_EQ(engine().Rows(), (Rows{Full(kLedger1), ledger2, stock}));
  EXPECT_TRUE(delta->Eof()) << "the delta stands behind its last row";
}

TEST_F(ProviderUpdateTest, RowsWhoseKeysFindNothingFailWithoutChangingAnything) {
  for (TUpdateKind kind : {ukModify, ukDelete}) {
    TDeltaPacket packet = MenuPacket();
    // No stored row has the key PAY 01 01.
    Strings gone = Full({"PAY", "01", "01", "Payroll"});
    Strings changed = gone;
    changed[3] = "Pay";
    // A delete row carries no after image.
    AddRow(packet, kind, gone, kind == ukModify ? changed : Strings{});
    DeltaPtr delta = OpenDelta(packet);
    try {
      table->PSUpdateRecord(kind, delta.get());
      ADD_FAILURE() << "a change whose record is missing was reported as applied";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), dbconsts::RecordNotFound);
    }
    EXPECT_EQ(Calls(), (Strings{"FindRecord('PAY0101')"}));
    // The delta is left on the row that failed, its first.
    EXPECT_EQ(delta->RecNo(), 1) << "the delta stands on the failed row";
  }
  // Neither kind changed a stored row.
  EXPECT_EQ(engine().Rows().size(), 3u);
}

TEST_F(ProviderUpdateTest, RefusedRowRaisesOnItsRowAfterTheRowsBeforeItAreApplied) {
  TDeltaPacket packet = MenuPacket();
  Strings ledger2 = Full(kLedger2);
  ledger2[3] = "Ledger";
  Strings stock = Full(kStock);
  stock[0] = "ACC";  // becomes ACC 01 01: a duplicate key
  AddRow(packet, ukModify, Full(kLedger2), ledger2);
  AddRow(packet, ukModify, Full(kStock), stock);
  DeltaPtr delta = OpenDelta(packet);
  // Row one is posted before row two is refused, so the ledger change stays.
  EXPECT_THROW(table->PSUpdateRecord(ukModify, delta.get()), EEngineError);
  EXPECT_EQ(delta->RecNo(), 2);
  EXPECT_EQ(engine().State(), "Browse") << "the refused edit was cancelled";
  // The stock row keeps its old values.
  EXPECT_EQ(engine().Rows(), (Rows{Full(kLedger1), ledger2, Full(kStock)}));
}

TEST_F(ProviderUpdateTest, DeleteFindsEachRowAndDeletesIt) {
  TDeltaPacket packet = MenuPacket();
  AddRow(packet, ukDelete, Full(kLedger1), {});
  AddRow(packet, ukDelete, Full(kStock), {});
  DeltaPtr delta = OpenDelta(packet);
  EXPECT_TRUE(table->PSUpdateRecord(ukDelete, delta.get()));
  // Each row is found by its own key and then deleted. Ledger 2 is left.
  EXPECT_EQ(Calls(), (Strings{"FindRecord('ACC0101')", "Delete", "FindRecord('INV0101')", "Delete"}));
  EXPECT_EQ(engine().Rows(), (Rows{Full(kLedger2)}));
}

// An insertion goes through the table's Insert and Post; a delta whose
// fields come in another order still puts each value in its own field.
TEST_F(ProviderUpdateTest, InsertWritesEveryFieldWhateverTheDeltaOrder) {
  TDeltaPacket packet = MenuPacket();
  // After reversing, the delta's first field is the table's tenth. The row values are reversed to
  // match.
  std::reverse(packet.Fields.begin(), packet.Fields.end());
  Strings row = Full({"SYS", "01", "01", "System", "Users", "TfUsers", "system.pkg", "1.0", "2022-10-03", "1000"});
  Strings reversed(row.rbegin(), row.rend());
  AddRow(packet, ukInsert, {}, reversed);
  DeltaPtr delta = OpenDelta(packet);
  EXPECT_TRUE(table->PSUpdateRecord(ukInsert, delta.get()));
  const Strings calls = Calls();
  const Strings post = Between(calls, "Append", "Post");
  // 12 = Append + one SetFieldValue for each of the ten fields + Post.
  ASSERT_EQ(post.size(), 12u) << "Append, ten fields, Post";
  // The first value written is SystemID, the table's first field, not the delta's first.
  EXPECT_EQ(post[1], "SetFieldValue('SystemID', 'SYS')") << "the table's field order";
  EXPECT_EQ(engine().Rows().back(), row);
  EXPECT_EQ(table->State(), dsBrowse);
}

// A delta field the table does not have fails the insertion with the
// framework's error; neither the table nor the engine is left inserting.
TEST_F(ProviderUpdateTest, InsertOfAnUnknownFieldFailsAndLeavesNothingPending) {
  TDeltaPacket packet = MenuPacket();
  packet.Fields.push_back({"Nope", ftString, 5, false});
  Strings row = Full({"SYS", "01", "01"});
  row.push_back("x");
  AddRow(packet, ukInsert, {}, row);
  DeltaPtr delta = OpenDelta(packet);
  try {
    table->PSUpdateRecord(ukInsert, delta.get());
    ADD_FAILURE() << "an unknown field was accepted";
  } catch (const EDatabaseError& e) {
    // The message names the unknown field.
    EXPECT_STREQ(e.what(), dbconsts::FieldNotFound("Nope").c_str());
  }
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(engine().State(), "Browse");
  EXPECT_FALSE(table->InsertPending());
  EXPECT_EQ(engine().Rows().size(), 3u);
}

// With one key field, that field finds the record, wherever it stands:
// searching with the first field's value instead would change the record
// whose key happens to equal it.
TEST_F(EditingTest, SingleKeyThatIsNotTheFirstFieldFindsTheRecord) {
  // Name comes first and Code is the key. Row one's Name "002" equals row two's Code.
  Open({{"Name", 6}, {"Code", 3, true, true}}, {{"002", "001"}, {"Pear", "002"}});
  engine().RecordQueries(false);
  TDeltaPacket packet;
  packet.Fields = {{"Name", ftString, 6, false}, {"Code", ftString, 3, true}};
  AddRow(packet, ukModify, {"002", "001"}, {"Two", "001"});
  DeltaPtr delta = OpenDelta(packet);
  EXPECT_TRUE(table->PSUpdateRecord(ukModify, delta.get()));
  // Searching by the first field's before value '002' would find row two instead.
  EXPECT_EQ(Calls(), (Strings{"FindRecord('001')", "Edit", "SetFieldValue('Name', 'Two')", "Post"}));
  EXPECT_EQ(engine().Rows(), (Rows{{"Two", "001"}, {"Pear", "002"}}));
}

TEST_F(ProviderUpdateTest, ReadOnlyStopsOnlyTheInsertPath) {
  table->SetReadOnly(true);
  TDeltaPacket inserts = MenuPacket();
  AddRow(inserts, ukInsert, {}, Full({"SYS", "01", "01"}));
  DeltaPtr insert = OpenDelta(inserts);
  // The insert row is refused while read-only.
  EXPECT_THROW(table->PSUpdateRecord(ukInsert, insert.get()), EDatabaseError);

  TDeltaPacket deletes = MenuPacket();
  AddRow(deletes, ukDelete, Full(kLedger1), {});
  DeltaPtr remove = OpenDelta(deletes);
  // A delete row under read-only is still applied, and ledger 1 goes.
  EXPECT_TRUE(table->PSUpdateRecord(ukDelete, remove.get()));
  EXPECT_EQ(engine().Rows(), (Rows{Full(kLedger2), Full(kStock)}));
}

}  // namespace
