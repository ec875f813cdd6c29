// Tests of the recording fake engine: the script, the call log, the handler
// orders it reproduces and its registration for one test.
#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "tests/support/RecordingEngine.h"

namespace qdb::test {
namespace {

using Strings = std::vector<std::string>;

std::vector<FakeField> MenuFields() {
  return {{"SystemID", 3, true, true}, {"MenuID", 2, true, true}, {"MenuDesc", 20, false, false}};
}

// An open engine over three records (stored in key order whatever the order
// given) whose handlers append to `events`, each state change with the state.
class FakeEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The records are given out of key order on purpose; they are stored as ACC 01, SYS 01, SYS
    // 02, so record 1 is Ledger and record 2 is Files.
    engine.SetTable(MenuFields(), {{"SYS", "02", "Reports"}, {"SYS", "01", "Files"}, {"ACC", "01", "Ledger"}});
    engine.SetOnDataChange([this] { events.push_back("data"); });
    // The collect handler logs the state at the moment it fires, so the Post test can show that
    // values are collected while still in Insert.
    engine.SetOnCollectValues([this] { events.push_back("collect:" + engine.State()); });
    engine.SetOnStateChange([this] { events.push_back("state:" + engine.State()); });
    engine.SetOnPostDone([this] { events.push_back("postdone"); });
    // Open itself fires handlers and is logged, so the events and the call log are cleared
    // afterwards and each test sees only its own.
    engine.Open();
    events.clear();
    engine.ClearCalls();
  }

  std::string Desc() { return engine.GetFieldValue("MenuDesc").AsString(); }

  RecordingEngine engine;
  Strings events;
};

TEST_F(FakeEngineTest, ScriptedAnswersReplaceTheRulesOnceQueuedThenKept) {
  // One-shot answers are used up in the order they were queued; once they are gone, GetRecNo falls
  // back to the engine's own rules, which give record 1.
  engine.AnswerOnce("GetRecNo", 7);
  engine.AnswerOnce("GetRecNo", 8);
  EXPECT_EQ(engine.GetRecNo(), Variant(7));
  EXPECT_EQ(engine.GetRecNo(), Variant(8));
  EXPECT_EQ(engine.GetRecNo(), Variant(1));  // the rules again

  engine.Answer("GetState", "Insert");
  // A one-shot answer wins over a kept answer for one call only, then the kept "Insert" answer
  // returns.
  engine.AnswerOnce("GetState", "Edit");
  EXPECT_EQ(engine.GetState(), Variant("Edit"));
  EXPECT_EQ(engine.GetState(), Variant("Insert"));
  EXPECT_EQ(engine.GetState(), Variant("Insert"));
  EXPECT_EQ(engine.State(), "Browse");  // a scripted answer changes nothing inside

  // A scripted void operation does none of its work: no move, no handler.
  engine.Answer("Last", Variant());
  engine.Last();
  EXPECT_EQ(engine.RecNo(), 1);
  EXPECT_TRUE(events.empty());

  Strings seen;
  // The handler receives the logged call, whose Text() is the method name with its quoted
  // arguments.
  engine.AnswerWith("FindRecord", [&](const EngineCall& call) {
    seen.push_back(call.Text());
    return Variant(true);
  });
  EXPECT_EQ(engine.FindRecord("XYZ99"), Variant(true));
  EXPECT_EQ(seen, Strings{"FindRecord('XYZ99')"});

  engine.Unscript("GetState");
  EXPECT_EQ(engine.GetState(), Variant("Browse"));
  // Scripting a name the engine does not know raises; matching is exact, so the differently cased
  // GetRecNO is refused.
  EXPECT_THROW(engine.Answer("GetRecNO", 1), std::invalid_argument);
  // Scripted or not, every call is in the log.
  EXPECT_EQ(engine.CallNames().size(), 9u);
}

TEST_F(FakeEngineTest, ScriptedFailureRaisesWithItsTextAndSetsTheLastError) {
  // The failure raises EEngineError with the given text and leaves no trace of the Edit: the state
  // and the handlers are untouched.
  engine.FailOnce("Edit", "Record is locked");
  try {
    engine.Edit();
    FAIL() << "Edit did not raise";
  } catch (const EEngineError& error) {
    EXPECT_EQ(error.Message(), "Record is locked");
  }
  EXPECT_EQ(engine.GetLastError(), Variant("Record is locked"));
  EXPECT_EQ(engine.State(), "Browse");
  EXPECT_TRUE(events.empty());

  engine.Edit();  // the failure was for one call
  EXPECT_EQ(engine.State(), "Edit");

  // Unlike FailOnce, Fail stays in force, so every later Post raises until it is removed.
  engine.Fail("Post", "Disk full");
  EXPECT_THROW(engine.Post(), EEngineError);
  EXPECT_THROW(engine.Post(), EEngineError);
  EXPECT_EQ(engine.State(), "Edit");
}

TEST_F(FakeEngineTest, AppendAndPostFireTheHandlersInTheEngineOrder) {
  engine.Append();
  // Append reports the state change before the data change.
  EXPECT_EQ(events, (Strings{"state:Insert", "data"}));
  EXPECT_EQ(engine.GetRecNo(), Variant(1));  // the stored record the cursor stood on
  engine.SetFieldValue("SystemID", "PAY");
  engine.SetFieldValue("MenuID", 1);
  engine.SetFieldValue("MenuDesc", "Payroll   ");
  events.clear();

  EXPECT_EQ(engine.Post(), Variant(true));
  // Post runs collect, state, postdone, data in that order. PAY sorts between ACC and SYS, so the
  // new record lands at index 1 and becomes record 2; MenuID is stored as the text of integer 1.
  EXPECT_EQ(events, (Strings{"collect:Insert", "state:Browse", "postdone", "data"}));
  // Stored in key order, trailing blanks dropped; the cursor on the new record.
  EXPECT_EQ(engine.Rows()[1], (Strings{"PAY", "1", "Payroll"}));
  EXPECT_EQ(engine.GetRecNo(), Variant(2));
  EXPECT_EQ(Desc(), "Payroll");
}

TEST_F(FakeEngineTest, CancelReportsCancelThenBrowseAndDropsThePendingValues) {
  // Next moves to record 2 (SYS 01, "Files"), which is the value that Cancel must bring back.
  engine.Next();
  engine.Edit();
  engine.SetFieldValue("MenuDesc", "Changed");
  EXPECT_EQ(Desc(), "Changed");
  events.clear();

  engine.Cancel();
  EXPECT_EQ(events, (Strings{"state:Cancel", "state:Browse", "data"}));
  EXPECT_EQ(Desc(), "Files");
}

TEST_F(FakeEngineTest, FailedPostKeepsTheStateAndThePendingValues) {
  struct Case {
    const char* systemId;
    const char* menuId;
    const char* message;
  };
  // The first case leaves a key field empty; the second repeats the stored key SYS 01. After each
  // refused Post the state stays Insert, the typed value is kept and there are still three
  // records. Cancel resets the state before the next case.
  for (const Case& c : {Case{"", "05", "'SystemID' must have a value"}, Case{"SYS", "01", "Duplicate key"}}) {
    SCOPED_TRACE(c.message);
    engine.Append();
    engine.SetFieldValue("SystemID", c.systemId);
    engine.SetFieldValue("MenuID", c.menuId);
    engine.SetFieldValue("MenuDesc", "Typed");
    try {
      engine.Post();
      ADD_FAILURE() << "Post did not raise";
    } catch (const EEngineError& error) {
      EXPECT_NE(error.Message().find(c.message), std::string::npos) << error.Message();
    }
    EXPECT_EQ(engine.State(), "Insert");
    EXPECT_EQ(Desc(), "Typed");
    EXPECT_EQ(engine.GetRecordCount(), Variant(3));
    engine.Cancel();
  }
  engine.Edit();
  // The rejected oversized value leaves record 1's stored MenuID "01" in place.
  EXPECT_THROW(engine.SetFieldValue("MenuID", "123"), EEngineError);  // size 2
  EXPECT_THROW(engine.SetFieldValue("NoSuchField", "x"), EEngineError);
  EXPECT_EQ(engine.GetFieldValue("MenuID"), Variant("01"));
}

TEST_F(FakeEngineTest, CursorEndsDeletesAndSilentMoves) {
  EXPECT_EQ(engine.Rows()[0][0], "ACC");  // key order
  EXPECT_EQ(engine.GetBof(), Variant(true));
  // A move that cannot go further still fires the data handler: Prior, Last and Next give three
  // "data" events.
  engine.Prior();  // stays on the first
  EXPECT_EQ(engine.RecNo(), 1);
  engine.Last();
  engine.Next();  // stays on the last
  EXPECT_EQ(engine.RecNo(), 3);
  EXPECT_EQ(engine.GetEof(), Variant(true));
  EXPECT_EQ(events, (Strings{"data", "data", "data"}));

  events.clear();
  // The Move/Step calls change the cursor without firing handlers. The second StepPrior is already
  // at record 1 and MoveTo(9) is out of range, so both leave the cursor where it was.
  engine.MoveTo(1);
  engine.StepNext();
  engine.StepPrior();
  engine.StepPrior();
  engine.MoveTo(9);  // outside: stays
  EXPECT_EQ(engine.RecNo(), 1);
  EXPECT_TRUE(events.empty());

  engine.Last();
  // Deleting record 3 of 3 leaves the cursor on record 2. The two deletes after First then empty
  // the table, where the id is -1 and Bof and Eof are both true.
  engine.Delete();  // the last record: stand on the new last one
  EXPECT_EQ(engine.GetRecordId(), Variant(2));
  engine.First();
  engine.Delete();
  engine.Delete();
  EXPECT_EQ(engine.GetRecordId(), Variant(-1));
  EXPECT_EQ(engine.GetBof(), Variant(true));
  EXPECT_EQ(engine.GetEof(), Variant(true));
  EXPECT_EQ(Desc(), "");
}

TEST_F(FakeEngineTest, OtherUsersChangeIsPendingAndRefusesAnEditOfThatRecord) {
  engine.Edit();  // record 1 as read now
  // The other user's change already shows in the stored row but is counted as pending. It makes
  // the Post of the record being edited raise until ReleasePending applies it.
  engine.ChangeByOtherUser(1, "MenuDesc", "Theirs");
  EXPECT_EQ(engine.GetRecordChanged(), Variant(true));
  EXPECT_EQ(engine.GetPendingCount(), Variant(1));
  engine.SetFieldValue("MenuDesc", "Mine");
  EXPECT_THROW(engine.Post(), EEngineError);
  engine.Cancel();
  EXPECT_EQ(engine.Rows()[0][2], "Theirs");

  events.clear();
  engine.ReleasePending();
  // Releasing fires a single data event and rereads the current record, which stays record 1.
  EXPECT_EQ(events, Strings{"data"});
  EXPECT_EQ(engine.GetPendingCount(), Variant(0));
  EXPECT_EQ(engine.RecNo(), 1);
  EXPECT_EQ(Desc(), "Theirs");
  EXPECT_EQ(engine.GetRecordChanged(), Variant(false));
}

TEST_F(FakeEngineTest, FilterLinesAndDescendingOrderRenumberTheView) {
  engine.AddFilterLine("SystemID = 'SYS'");
  EXPECT_EQ(engine.GetRecordCount(), Variant(3));  // not applied until SetFiltered
  engine.SetFiltered(true);
  EXPECT_EQ(engine.GetRecordCount(), Variant(2));
  engine.SetOrderByDesc(true);
  EXPECT_EQ(engine.Rows(), (std::vector<Strings>{{"SYS", "02", "Reports"}, {"SYS", "01", "Files"}}));
  EXPECT_THROW(engine.AddFilterLine("SystemID = 'SYS"), EEngineError);
  EXPECT_THROW(engine.AddFilterLine("Nothing LIKE 'S*'"), EEngineError);
  engine.ClearFilter();
  // In LIKE, ? matches one character and * any run, so '?e*' keeps Reports and Ledger but not
  // Files. The descending order set earlier still applies.
  engine.AddFilterLine("MenuDesc LIKE '?e*'");
  engine.SetFiltered(true);
  EXPECT_EQ(engine.Rows(), (std::vector<Strings>{{"SYS", "02", "Reports"}, {"ACC", "01", "Ledger"}}));
}

TEST(FakeEngineLog, CompactNamesOrTextsWithArguments) {
  RecordingEngine engine;
  engine.SetOnDataChange([] {});
  engine.SetDBMethods(nullptr);
  // This test has no fixture, so the log starts at the first call. A set handler is shown as True,
  // a null as nil, a quote inside a string is doubled, and a double is written with its decimal
  // point (2.0 gives "2.0").
  EXPECT_EQ(engine.AddField("Name", 5, true, false, false, nullptr, "", "", ""), Variant(true));
  engine.Open();
  engine.Append();
  engine.SetFieldValue("Name", 1.5);
  engine.SetFieldValue("Name", 2);
  engine.SetFieldValue("Name", "it's");
  EXPECT_EQ(engine.CallTexts(),
            (Strings{"SetOnDataChange(True)", "SetDBMethods(nil)",
                     "AddField('Name', 5, True, False, False, nil, '', '', '')", "Open", "Append",
                     "SetFieldValue('Name', 1.5)", "SetFieldValue('Name', 2)", "SetFieldValue('Name', 'it''s')"}));
  EXPECT_EQ(VariantText(2.0), "2.0");

  engine.ClearCalls();
  // With query recording off, the query calls GetState, FieldExists and IsKeyField are not logged;
  // Cancel still is.
  engine.RecordQueries(false);
  engine.GetState();
  engine.FieldExists("Name");
  engine.Cancel();
  engine.IsKeyField("Name");
  EXPECT_EQ(engine.CallNames(), Strings{"Cancel"});
}

TEST(FakeEngineScope, CreatesFakesForOneTestAndPutsTheOldRegistrationBack) {
  auto& factory = TComObjectFactory::Instance();
  int outerCreated = 0;
  // The outer registration counts its creations, so the test can check that the scope hid it and
  // then restored it.
  factory.Register(CLASS_FileDataSet, [&]() -> std::shared_ptr<IInterface> {
    ++outerCreated;
    return std::make_shared<RecordingEngine>();
  });
  {
    RecordingEngineScope scope;
    // OnCreate runs on each fake the scope creates, before the caller gets it.
    scope.OnCreate([](RecordingEngine& engine) { engine.Answer("GetAccessUser", "prepared"); });
    std::shared_ptr<IFileDataSet> engine = CoFileDataSet::Create();
    EXPECT_EQ(engine->GetAccessUser(), Variant("prepared"));
    ASSERT_EQ(scope.Count(), 1);
    EXPECT_EQ(&scope.Engine(0), engine.get());
    EXPECT_FALSE(scope.Released(0));
    // Dropping the last shared_ptr marks the fake as released, while the scope still keeps it for
    // inspection.
    engine.reset();
    EXPECT_TRUE(scope.Released(0));
    EXPECT_EQ(scope.Engine(0).CallNames(), Strings{"GetAccessUser"});
  }
  // Once the scope has ended, creation goes through the outer registration again, which makes its
  // first object here.
  CoFileDataSet::Create();
  EXPECT_EQ(outerCreated, 1);
  factory.Unregister(CLASS_FileDataSet);
  { RecordingEngineScope scope; }
  EXPECT_FALSE(factory.IsRegistered(CLASS_FileDataSet));
}

}  // namespace
}  // namespace qdb::test
