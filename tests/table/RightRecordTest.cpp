// Changes through the framework reach exactly the record the user stands
// on, on real data files: after a post that moves a record, between
// records whose texts are equal, and without touching fields the user left
// alone. A data file that cannot be opened leaves the table closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "db/ClientDataSet.h"
#include "db/Provider.h"
#include "tests/table/TableTestSupport.h"

using namespace qdb;
using namespace qdb::test;

namespace {

const std::vector<FakeField> kCoded = {{"Code", 3, true, true}, {"Name", 10}};
const std::vector<FakeField> kKeyless = {{"Name", 6}, {"Qty", 4}};

class RightRecordTest : public RealFileTest, public ::testing::WithParamInterface<int> {
 protected:
  int Buffers() const { return GetParam(); }
  // Deletes the record shown and checks that exactly it left the file.
  void DeleteShown(LinkedTable& t, const std::string& path) {
    const Strings shown = RecordOf(*t.table);
    Rows before = ReadFile(path);
    const auto doomed = std::find(before.begin(), before.end(), shown);
    ASSERT_NE(doomed, before.end()) << "the record shown is not in the file";
    before.erase(doomed);
    t.table->Delete();
    EXPECT_EQ(ReadFile(path), before) << "deleting " << shown[0];
  }
};

// A post that moves the record (its key changed) re-reads every buffer, so
// the next edit and delete find the records they show.
TEST_P(RightRecordTest, AfterAKeyChangeEditsAndDeletesHitTheRecordShown) {
  const std::string path = CreateFile("abcd.XDB", kCoded, {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}});
  LinkedTable t(path, Buffers());
  t.table->Open();

  t.table->Edit();
  t.table->FieldByName("Code")->SetAsString("Z");
  EXPECT_NO_THROW(t.table->Post());
  EXPECT_EQ(ReadFile(path), (Rows{{"B", "b"}, {"C", "c"}, {"D", "d"}, {"Z", "a"}}));
  EXPECT_EQ(RecordOf(*t.table), (Strings{"Z", "a"})) << "the posted record stays current";
  EXPECT_EQ(t.table->RecNo(), 4);

  t.table->First();
  t.table->Next();
  ASSERT_EQ(RecordOf(*t.table), (Strings{"C", "c"}));
  DeleteShown(t, path);
  ASSERT_EQ(RecordOf(*t.table), (Strings{"D", "d"}));

  t.table->Edit();
  t.table->FieldByName("Code")->SetAsString("Y");
  t.table->Post();
  EXPECT_EQ(ReadFile(path), (Rows{{"B", "b"}, {"Y", "d"}, {"Z", "a"}}));
  t.table->Prior();
  ASSERT_EQ(RecordOf(*t.table), (Strings{"B", "b"}));
  t.table->Edit();
  t.table->FieldByName("Code")->SetAsString("X");
  t.table->Post();
  EXPECT_EQ(ReadFile(path), (Rows{{"X", "b"}, {"Y", "d"}, {"Z", "a"}}));
  t.table->Next();
  ASSERT_EQ(RecordOf(*t.table), (Strings{"Y", "d"}));
  DeleteShown(t, path);
  EXPECT_EQ(WalkForward(*t.table), (Rows{{"X", "b"}, {"Z", "a"}}));
  EXPECT_EQ(WalkBackward(*t.table), (Rows{{"X", "b"}, {"Z", "a"}}));
}

// A new record that is not stored (cancelled, or refused by the engine)
// leaves the table on the record it was inserted before.
TEST_P(RightRecordTest, AnInsertNotStoredReturnsToTheRecordItStoodBefore) {
  const std::string path = CreateFile("abcd.XDB", kCoded, {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}});
  LinkedTable t(path, Buffers());
  t.table->Open();
  t.table->Next();
  t.table->Insert();
  t.table->FieldByName("Code")->SetAsString("X");
  t.table->Cancel();
  EXPECT_EQ(RecordOf(*t.table), (Strings{"B", "b"}));

  t.table->Next();
  EXPECT_THROW(t.table->InsertRecord({Variant("A"), Variant("dup")}), EEngineError);
  EXPECT_EQ(RecordOf(*t.table), (Strings{"C", "c"}));
  DeleteShown(t, path);
  EXPECT_EQ(RecordOf(*t.table), (Strings{"D", "d"}));
}

// Records of a keyless table are told apart by their record numbers: twins
// are each delivered, and a change reaches only the twin shown.
TEST_P(RightRecordTest, KeylessTwinsAreEachDeliveredAndChangedAlone) {
  const Rows rows = {{"x", "1"}, {"twin", "2"}, {"twin", "2"}, {"y", "3"}};
  const std::string path = CreateFile("twins.XDB", kKeyless, rows);
  LinkedTable t(path, Buffers());
  auto* provider = new TDataSetProvider(t.root);
  provider->SetName("Provider1");
  provider->SetDataSet(t.table);
  auto* client = new TClientDataSet(t.root);
  client->SetProviderName("Provider1");
  t.table->Open();
  EXPECT_EQ(WalkForward(*t.table), rows);
  EXPECT_EQ(WalkBackward(*t.table), rows);
  client->Open();
  EXPECT_EQ(WalkForward(*client), rows) << "the provider's fetch";
  client->Close();

  t.table->First();
  t.table->MoveBy(2);
  EXPECT_EQ(t.table->RecNo(), 3);
  t.table->Edit();
  t.table->FieldByName("Qty")->SetAsString("9");
  t.table->Post();
  EXPECT_EQ(ReadFile(path), (Rows{{"x", "1"}, {"twin", "2"}, {"twin", "9"}, {"y", "3"}}));
  EXPECT_EQ(t.table->RecNo(), 3);

  // Make them twins again, then delete the second.
  t.table->Edit();
  t.table->FieldByName("Qty")->SetAsString("2");
  t.table->Post();
  t.table->Prior();
  t.table->Next();
  ASSERT_EQ(t.table->RecNo(), 3);
  t.table->Delete();
  EXPECT_EQ(ReadFile(path), (Rows{{"x", "1"}, {"twin", "2"}, {"y", "3"}}));
  EXPECT_EQ(WalkForward(*t.table), ReadFile(path));
}

INSTANTIATE_TEST_SUITE_P(Buffers, RightRecordTest, ::testing::Values(1, 10),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Buffers";
                         });

class TypedValuesTest : public RealFileTest {};

// Fields the user did not touch keep what the file holds, leading blanks
// included; what the user types is stored as typed.
TEST_F(TypedValuesTest, EditsAndInsertsStoreValuesAsTyped) {
  const std::vector<FakeField> fields = {{"Code", 3, true, true}, {"Name", 10}, {"Note", 8}};
  const std::string path = CreateFile("typed.XDB", fields, {{"001", "  Apple", "  old"}});
  LinkedTable t(path, 10);
  t.table->Open();
  EXPECT_EQ(t.table->FieldByName("Name")->AsString(), "Apple") << "a field reads trimmed";

  t.table->Edit();
  t.table->FieldByName("Note")->SetAsString("  總帳 x");
  t.table->Post();
  EXPECT_EQ(ReadFile(path), (Rows{{"001", "  Apple", "  總帳 x"}}));

  t.table->Insert();
  t.table->FieldByName("Code")->SetAsString(" 02");
  t.table->FieldByName("Name")->SetAsString("   Pear");
  t.table->Post();
  EXPECT_EQ(ReadFile(path), (Rows{{" 02", "   Pear", ""}, {"001", "  Apple", "  總帳 x"}}));
  EXPECT_EQ(t.table->RecNo(), 1);
}

class FailedOpenTest : public RealFileTest {};

// A table reopened on a missing or damaged file stays closed, says why and
// creates nothing from the fields of the file it had open before.
TEST_F(FailedOpenTest, MissingOrDamagedFileLeavesTheTableClosedWithTheReason) {
  const std::string a = CreateFile("a.XDB", kCoded, {{"A", "a"}});
  const std::string damaged = folder.Write("c.XDB", folder.Read("a.XDB").substr(0, 100));
  const std::string missing = folder.File("b.XDB");
  LinkedTable t(a, 10);
  t.table->Open();
  ASSERT_EQ(t.table->FieldCount(), 2);
  for (const std::string& path : {missing, damaged}) {
    SCOPED_TRACE(path);
    t.table->Close();
    t.table->SetFileName(path);
    try {
      t.table->Open();
      ADD_FAILURE() << "the open succeeded";
    } catch (const EDatabaseError& e) {
      const std::string reason = t.table->FileDataSet()->Engine()->GetLastError().AsString();
      EXPECT_FALSE(reason.empty());
      EXPECT_EQ(e.Message(), "Cannot open the data file '" + path + "': " + reason);
    }
    EXPECT_FALSE(t.table->Active());
    EXPECT_FALSE(t.table->FileDataSet()->Active());
    EXPECT_EQ(t.table->FieldCount(), 0);
    EXPECT_FALSE(t.link.Active());
  }
  EXPECT_FALSE(std::filesystem::exists(missing)) << "no file made from A's fields";

  t.table->SetFileName(a);
  t.table->Open();
  EXPECT_EQ(WalkForward(*t.table), (Rows{{"A", "a"}}));
}

}  // namespace
