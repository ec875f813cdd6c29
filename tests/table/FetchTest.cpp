// The record fetch, positioning and key search against the recording fake
// engine: which engine calls each makes and what it delivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "table/RecordText.h"
#include "ui/Application.h"
#include "tests/table/TableTestSupport.h"

using namespace qdb;
using namespace qdb::test;

namespace {

// Code is the key column. The sizes 3 and 6 are repeated in kThreeSizes.
const std::vector<FakeField> kThree = {{"Code", 3, true, true}, {"Name", 6}};
const Rows kThreeRows = {{"001", "Apple"}, {"002", "Pear"}, {"003", "Plum"}};
const std::vector<int> kThreeSizes = {3, 6};

// Expected buffer text: each value padded to its field's size by PaddedText.
std::string RowText(const Strings& row) { return PaddedText(row, kThreeSizes); }

// The calls from the first one named `from` to the end.
Strings Between(const Strings& calls, const std::string& from) {
  // Unlike the prefix search in the editing tests, this needs an exact match and runs to the end
  // of the log. It is empty when `from` is absent.
  return Strings(std::find(calls.begin(), calls.end(), from), calls.end());
}

class FetchTest : public FakeEngineTest {};

TEST_F(FetchTest, EmptyTableAnswersEofInEveryMode) {
  Open(kThree, {});
  for (TGetMode mode : {gmCurrent, gmNext, gmPrior}) {
    // Each mode asks only the record count before answering grEOF.
    EXPECT_EQ(table->GetRecord(Scratch(), mode, true), grEOF) << mode;
    EXPECT_EQ(Calls(), (Strings{"GetRecordCount"})) << "nothing but the count is asked";
  }
  EXPECT_TRUE(table->IsEmpty());
}

TEST_F(FetchTest, CurrentModeReadsFCurRecNoAndRefusesOutsideTheTable) {
  Open(kThree, kThreeRows);
  // 0 and -1 lie before the first of three records, and 4 lies after the last.
  for (int outside : {0, 4, -1}) {
    // InternalFirst stores the engine's one-time GetRecNo answer as the current record number.
    engine().AnswerOnce("GetRecNo", outside);
    table->InternalFirst();
    ASSERT_EQ(table->CurRecNo(), outside);
    engine().ClearCalls();
    EXPECT_EQ(table->GetRecord(Scratch(), gmCurrent, true), grError) << outside;
    // The out-of-range number is rejected after the count alone, before any move.
    EXPECT_EQ(Calls(), (Strings{"GetRecordCount"}));
  }
  engine().AnswerOnce("GetRecNo", 2);
  table->InternalFirst();
  engine().RecordQueries(false);
  engine().ClearCalls();
  ASSERT_EQ(Fetch(gmCurrent), grOK);
  // Current mode moves straight to record 2 and takes no step.
  EXPECT_EQ(Calls(), (Strings{"MoveTo(2)"})) << "no step in current mode";
  EXPECT_EQ(table->ReadActiveRecordText(), RowText(kThreeRows[1]));
  EXPECT_EQ(engine().RecNo(), 2);
}

TEST_F(FetchTest, ThreeNextFetchesDeliverEachRecordThenEof) {
  Open(kThree, kThreeRows);
  table->InternalFirst();
  // Clearing the active buffer keeps the first fetch from matching it as the record already held.
  table->ClearRecordBuffer(table->ActiveBuffer());  // as after the framework clears its buffers
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(Fetch(gmNext), grOK) << n;
    EXPECT_EQ(table->ReadActiveRecordText(), RowText(kThreeRows[static_cast<std::size_t>(n - 1)]));
    EXPECT_EQ(table->CurRecNo(), n);
    // The bookmark is the record number, stored as an int just past the record's text.
    EXPECT_EQ(recordtext::ReadInt(table->ActiveBuffer(), table->GetRecordSize()), n) << "bookmark";
    EXPECT_EQ(table->GetBookmarkFlag(table->ActiveBuffer()), bfCurrent);
  }
  // The engine could not step past record 3; the fourth fetch re-reads it,
  // finds the active record and stops without stepping.
  ASSERT_EQ(engine().RecNo(), 3);
  engine().ClearCalls();
  // The fourth fetch asks the count and GetEof first and never calls StepNext.
  EXPECT_EQ(Fetch(gmNext), grEOF);
  const Strings calls = Calls();
  EXPECT_EQ(calls.front(), "GetRecordCount");
  EXPECT_EQ(calls[1], "GetEof");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "StepNext"), 0);
  EXPECT_EQ(table->CurRecNo(), 3);
}

TEST_F(FetchTest, PriorFetchesMirrorTheWalk) {
  Open(kThree, kThreeRows);
  table->InternalLast();
  table->ClearRecordBuffer(table->ActiveBuffer());
  for (int n = 3; n >= 1; --n) {
    ASSERT_EQ(Fetch(gmPrior), grOK) << n;
    EXPECT_EQ(table->ReadActiveRecordText(), RowText(kThreeRows[static_cast<std::size_t>(n - 1)]));
    EXPECT_EQ(table->CurRecNo(), n);
  }
  // After record 1, a fourth prior fetch answers the beginning.
  EXPECT_EQ(Fetch(gmPrior), grBOF);
}

// A keyless table may hold two records with the same content: each is
// delivered, told apart from the record already held by its record number.
TEST_F(FetchTest, EqualTextsAreToldApartByRecordNumber) {
  // No key flags, and records 1 and 2 hold the same text.
  Open({{"Code", 3}, {"Name", 6}}, {{"001", "Apple"}, {"001", "Apple"}, {"002", "Pear"}});
  table->InternalFirst();
  table->ClearRecordBuffer(table->ActiveBuffer());
  ASSERT_EQ(Fetch(gmNext), grOK);
  EXPECT_EQ(table->CurRecNo(), 1);
  engine().RecordQueries(false);
  engine().ClearCalls();
  ASSERT_EQ(Fetch(gmNext), grOK);
  // Equal text alone does not stop the walk: record 2 differs from record 1 by number and is
  // delivered after a single step.
  EXPECT_EQ(Calls(), (Strings{"StepNext"}));
  EXPECT_EQ(table->CurRecNo(), 2) << "the twin is delivered";
  EXPECT_EQ(table->ReadActiveRecordText(), RowText({"001", "Apple"}));

  // Put back on the record held, the engine steps past it before reading.
  table->InternalSetToRecord(table->ActiveBuffer());
  engine().ClearCalls();
  ASSERT_EQ(Fetch(gmNext), grOK);
  EXPECT_EQ(Calls(), (Strings{"StepNext", "StepNext"}));
  EXPECT_EQ(table->CurRecNo(), 3);
  EXPECT_EQ(table->ReadActiveRecordText(), RowText({"002", "Pear"}));
  EXPECT_EQ(Fetch(gmNext), grEOF);
  // And backwards, from record 1's twin to record 1.
  table->SetRecNo(2);
  table->InternalSetToRecord(table->ActiveBuffer());
  engine().ClearCalls();
  ASSERT_EQ(Fetch(gmPrior), grOK);
  EXPECT_EQ(Calls(), (Strings{"StepPrior", "StepPrior"}));
  EXPECT_EQ(table->CurRecNo(), 1);
  EXPECT_EQ(Fetch(gmPrior), grBOF);
}

TEST_F(FetchTest, PendingInsertAtTheBeginningDeliversTheCurrentRecordUncompared) {
  Open(kThree, kThreeRows);
  table->InternalFirst();
  ASSERT_EQ(Fetch(gmCurrent), grOK);  // record 1 is the active record
  // Without an insert the record equals the active one: the beginning.
  EXPECT_EQ(Fetch(gmPrior), grBOF);

  table->InternalInsert();
  // The one-time answer of 99 is never asked for. Record 1 keeps its number.
  engine().AnswerOnce("GetRecNo", 99);  // not asked: FCurRecNo stays
  // Without the insert this same fetch answered grBOF. With it, record 1 is delivered without the
  // comparison.
  ASSERT_EQ(Fetch(gmPrior), grOK);
  EXPECT_EQ(table->ReadActiveRecordText(), RowText(kThreeRows[0]));
  EXPECT_EQ(table->CurRecNo(), 1);
  EXPECT_FALSE(table->InsertPending()) << "an OK fetch clears it";
}

TEST_F(FetchTest, RefreshOrEditMakesTheNextFetchRepositionAndAbort) {
  Open(kThree, kThreeRows);
  // Each pass marks the table through one member function, refresh and then edit, with the engine
  // on record 2.
  for (auto mark : {&TestTable::InternalRefresh, &TestTable::InternalEdit}) {
    engine().AnswerOnce("GetRecNo", 2);
    table->InternalFirst();
    (table->*mark)();
    engine().ClearCalls();
    TRecordBuffer b = Scratch();
    // The fetch only puts the engine back on record 2 and then aborts, leaving the buffer empty.
    EXPECT_THROW(table->GetRecord(b, gmNext, true), EAbort);
    EXPECT_EQ(Calls(), (Strings{"SetRecNo(2)"})) << "nothing is fetched";
    EXPECT_EQ(recordtext::UnpackSegments(b), "");
    EXPECT_FALSE(table->RefreshPending());
    EXPECT_FALSE(table->EditPending());
    // Both flags are cleared by the abort, so the next fetch delivers record 2 normally.
    EXPECT_EQ(Fetch(gmCurrent), grOK) << "the fetch after proceeds";
    EXPECT_EQ(table->ReadActiveRecordText(), RowText(kThreeRows[1]));
  }
}

TEST_F(FetchTest, CancelClearsThePendingFlagsWithoutEngineCalls) {
  Open(kThree, kThreeRows);
  table->InternalEdit();
  table->InternalInsert();
  // Cancel drops the edit and insert marks together.
  table->InternalCancel();
  EXPECT_FALSE(table->EditPending());
  EXPECT_FALSE(table->InsertPending());
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Fetch(gmCurrent), grOK);
}

// ---- Framework refresh, post and cancel through the fetch ----

TEST_F(FetchTest, FrameworkRefreshEndsInTheSilentAbort) {
  Open(kThree, kThreeRows);
  bool after = false;
  table->AfterRefresh = [&](TDataSet*) { after = true; };
  table->Next();
  engine().RecordQueries(false);
  engine().ClearCalls();
  // The refresh ends in the abort from the fetch, so AfterRefresh never runs.
  EXPECT_THROW(table->Refresh(), EAbort);
  EXPECT_FALSE(after);
  EXPECT_EQ(Calls(), (Strings{"SetRecNo(2)", "SetRecNo(2)"})) << "to the active record, then back after the abort";
  EXPECT_EQ(table->FieldByName("Code")->AsString(), "002") << "the buffers were not re-read";
  table->Next();
  // The next record is 003, so the table is still positioned on record 2.
  EXPECT_EQ(table->FieldByName("Code")->AsString(), "003") << "browsing goes on from the record shown";
}

// ---- Opening, closing, positions ----

TEST_F(FetchTest, OpenBuildsFieldDefsFromTheEngine) {
  // Code and Qty carry the flags, Name does not. The field order is the engine's, not sorted.
  Open({{"Name", 6}, {"Code", 3, true, true}, {"Qty", 4, true, true}}, {{"Apple", "001", "3"}});
  ASSERT_EQ(table->FieldDefs().Count(), 3);
  const std::tuple<const char*, int, bool> expected[] = {{"Name", 6, false}, {"Code", 3, true}, {"Qty", 4, true}};
  for (int i = 0; i < 3; ++i) {
    const TFieldDef* def = table->FieldDefs().Items(i);
    EXPECT_EQ(def->Name(), std::get<0>(expected[i]));
    EXPECT_EQ(def->DataType(), ftString);
    EXPECT_EQ(def->Size(), std::get<1>(expected[i]));
    // Required follows the fake field's flags.
    EXPECT_EQ(def->Required(), std::get<2>(expected[i]));
    EXPECT_EQ(table->Fields()[i]->FieldName(), std::get<0>(expected[i]));
  }
  EXPECT_EQ(table->FieldByName("Code")->AsString(), "001");
}

TEST_F(FetchTest, FileNameTakesEffectAtTheNextOpenAndCloseForgetsTheFile) {
  Open(kThree, kThreeRows);
  EXPECT_EQ(engine().Setting("AccessFile"), Variant("menu.XDB"));
  table->SetFileName("other.XDB");
  table->SetUserName("0042");
  // The new file and user are only stored. The open engine keeps menu.XDB.
  EXPECT_EQ(engine().Setting("AccessFile"), Variant("menu.XDB"));
  EXPECT_TRUE(table->FileDataSet()->Active());

  table->Close();
  // Close resets the record number to -1 and clears the inner dataset's file and schema names.
  EXPECT_EQ(table->CurRecNo(), -1);
  EXPECT_EQ(table->FileDataSet()->AccessFile(), "");
  EXPECT_EQ(table->FileDataSet()->SchemaFileName(), "");
  EXPECT_FALSE(table->FileDataSet()->Active());
  EXPECT_EQ(table->FieldCount(), 0) << "default fields go with the cursor";

  engine().ClearCalls();
  table->Open();
  const Strings calls = Calls();
  const auto user = std::find(calls.begin(), calls.end(), "SetAccessUser('0042')");
  const auto file = std::find(calls.begin(), calls.end(), "SetAccessFile('other.XDB')");
  ASSERT_NE(user, calls.end());
  ASSERT_NE(file, calls.end());
  // On reopening, the user is set before the file, and both before Open.
  EXPECT_LT(user, file) << "user first, then file";
  EXPECT_LT(file, std::find(calls.begin(), calls.end(), "Open"));
}

TEST_F(FetchTest, FreeingAnOpenTableClosesAndReleasesTheEngine) {
  Open(kThree, kThreeRows);
  FreeAndNil(table);
  const Strings calls = Calls();
  // Freeing closes the inner dataset, clears its filter and empties its file name, once each.
  EXPECT_EQ(Between(calls, "Close"), (Strings{"Close", "SetFiltered(False)", "ClearFilter", "SetAccessFile('')"}))
      << "the inner dataset is closed and forgotten once";
  EXPECT_TRUE(scope.Released(0));
}

// An engine that cannot open its file leaves the table closed, with the
// engine's reason in the error.
TEST_F(FetchTest, FileTheEngineCannotOpenRaisesWithItsReason) {
  // A table with no fields makes the engine refuse Open.
  scope.OnCreate([](RecordingEngine& e) { e.SetTable({}, {}); });
  table = new TestTable(nullptr);
  table->SetFileName("menu.XDB");
  try {
    table->Open();
    ADD_FAILURE() << "the open succeeded";
  } catch (const EDatabaseError& e) {
    // The framework's message names the file and then appends the engine's reason.
    EXPECT_EQ(e.Message(), "Cannot open the data file 'menu.XDB': Cannot open the table: no fields are defined");
  }
  EXPECT_FALSE(table->Active());
  EXPECT_FALSE(table->FileDataSet()->Active());
  EXPECT_EQ(table->FieldDefs().Count(), 0);
  EXPECT_EQ(table->FieldCount(), 0);
  // After the failure the table has no field defs or fields, and its inner dataset is closed with
  // an empty file name.
  EXPECT_EQ(table->FileDataSet()->AccessFile(), "") << "closed again";
}

TEST_F(FetchTest, RecNoPutsTheEngineOnTheActiveRecordFirst) {
  Open(kThree, kThreeRows);
  table->Last();
  engine().RecordQueries(false);
  engine().ClearCalls();
  EXPECT_EQ(table->RecNo(), 3);
  // Reading RecNo first moves the engine to the active record, 3.
  EXPECT_EQ(Calls(), (Strings{"SetRecNo(3)"}));

  table->SetRecNo(2);
  EXPECT_EQ(table->FieldByName("Name")->AsString(), "Pear");
  EXPECT_EQ(table->RecordCount(), 3);
}

// A stored Active that fails while the form is designed goes to the
// application's exception display; without an application it is raised.
TEST_F(FetchTest, FailedStoredOpenWhileDesigningGoesToTheApplication) {
  scope.OnCreate([](RecordingEngine& e) { e.SetTable(kThree, kThreeRows); });
  table = new TestTable(nullptr);
  // The fake engine fails Open with the message "disk gone".
  engine().Fail("Open", "disk gone");
  // While designing, a stored Active is only applied by Loaded.
  auto loadActive = [this] {
    table->SetDesigning(true);
    table->BeginLoading();
    table->SetActive(true);
    table->Loaded();
  };
  // With no application object, the engine's error propagates.
  EXPECT_THROW(loadActive(), EEngineError);

  static int argc = 1;
  static char name[] = "table_tests";
  static char* argv[] = {name, nullptr};
  auto* app = new TApplication(argc, argv);
  std::vector<std::pair<TObject*, std::string>> shown;
  // The handler records the sender and message. The table itself must be the sender.
  app->OnException = [&](TObject* sender, const Exception& e) { shown.emplace_back(sender, e.Message()); };
  EXPECT_NO_THROW(loadActive());
  app->Free();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, table);
  EXPECT_EQ(shown[0].second, "disk gone");
  // Even when the error is only displayed, the table stays closed.
  EXPECT_FALSE(table->Active());
}

// ---- Key search ----

class FindByKeyTest : public FakeEngineTest {
 protected:
  void SetUp() override {
    // Two key fields of sizes 3 and 2. Row one holds "1" and "2".
    Open({{"SystemID", 3, true, true}, {"MenuID", 2, true, true}, {"Desc", 10}},
         {{"1", "2", "one-two"}, {"ACC", "01", "ledger"}});
  }
  static Variant Array(std::vector<Variant> items) { return Variant::Array(std::move(items)); }
};

TEST_F(FindByKeyTest, SendsTheKeyFieldsPaddedToTheirSizes) {
  EXPECT_TRUE(table->FindByKey(Array({"SystemID", "MenuID"}), Array({1, 2})));
  // Each key field's size is asked first. 1 becomes "1  " and 2 becomes "2 ", giving '1  2 '.
  EXPECT_EQ(Calls(), (Strings{"GetFieldSize('SystemID')", "GetFieldSize('MenuID')", "FindRecord('1  2 ')"}));
  EXPECT_EQ(engine().RecNo(), 1) << "the engine stands on the match";

  EXPECT_TRUE(table->FindByKey(Array({"SystemID", "MenuID"}), Array({"ACC", "01"})));
  EXPECT_EQ(engine().RecNo(), 2);
  EXPECT_FALSE(table->FindByKey(Array({"SystemID", "MenuID"}), Array({"ACC", "02"})));
  // A failed search leaves the engine on the last match, record 2.
  EXPECT_EQ(engine().RecNo(), 2) << "a failed search stays";
}

TEST_F(FindByKeyTest, MalformedRequestsAnswerFalseWithoutAskingTheEngine) {
  // Three malformed requests: mismatched counts, a null value, and values that are not an array.
  const std::pair<Variant, Variant> requests[] = {
      {Array({"SystemID", "MenuID"}), Array({"ACC", "01", "x"})},  // 2 names, 3 values
      {Array({"SystemID", "MenuID"}), Array({"ACC", Variant::Null()})},
      {Array({"SystemID"}), Variant("ACC")},  // not an array
  };
  for (const auto& [names, values] : requests) {
    EXPECT_FALSE(table->FindByKey(names, values));
    EXPECT_TRUE(Calls().empty());
  }
  // Deactivating only the inner dataset is enough to make the search answer false without calling
  // the engine.
  table->FileDataSet()->SetActive(false);
  engine().ClearCalls();
  EXPECT_FALSE(table->FindByKey(Array({"SystemID", "MenuID"}), Array({"ACC", "01"})));
  EXPECT_TRUE(Calls().empty()) << "an inactive inner dataset is not searched";
}

}  // namespace
