// Appending, editing, deleting and cancelling: handler order, validation at
// Post, values, triggers and procedures on every store; and a failing disk
// under a data file.
#include "core/Component.h"
#include "storage/Engine.h"
#include "tests/storage/StoreTestSupport.h"

namespace qdb::test {
namespace {

using Strings = std::vector<std::string>;

// The fixture adds a menu table with one stored record, and a way to read the current record.
class EditingTest : public StoreTest {
 protected:
  // Leaves the table open in Browse on one record, with Code 1, Sub 1 and Name One.
  void OpenWithOne() {
    OpenNewMenu(*engine);
    AddMenuRecords(*engine, {{"1", "1", "One"}});
  }
  // Reads Code, Sub, Name and Note of the current record as text, in that order, for comparing
  // whole rows.
  Strings Row() {
    Strings row;
    for (const char* field : {"Code", "Sub", "Name", "Note"}) row.push_back(engine->GetFieldValue(field).AsString());
    return row;
  }
};

// Each step's handler events must arrive during the call that causes them, and in the listed
// order.
TEST_P(EditingTest, HandlersFireInsideTheCallsThatCauseThemInOrder) {
  OpenWithOne();
  LogHandlers(*engine);
  // The collect-values handler fills the record at the start of Post.
  engine->SetOnCollectValues([&] {
    // The state is logged to show that the handler runs while Post is still in Insert or Edit.
    // Name is a not-null field and no step types it, so the insert can only be stored because this
    // handler fills it.
    events.push_back("collect:" + engine->GetState().AsString());
    if (engine->GetState().AsString() == "Insert") engine->SetFieldValue("Name", "Collected");
  });
  // The expected lists below trace the order. Append reports state:Insert before data. Post first
  // collects values and only then moves to Browse, then postdone, then data. Cancel passes through
  // Cancel to Browse. SetFieldValue, Cancel in Browse and Post in Browse report nothing. Delete
  // reports only data, with no state change.
  const struct {
    const char* label;
    std::function<void()> call;
    Strings expected;
  } steps[] = {
      {"Append", [&] { engine->Append(); }, {"state:Insert", "data"}},
      {"SetFieldValue", [&] { engine->SetFieldValue("Code", "2"); engine->SetFieldValue("Sub", "1"); }, {}},
      {"Post insert", [&] { EXPECT_TRUE(engine->Post().AsBoolean()); },
       {"collect:Insert", "state:Browse", "postdone", "data"}},
      {"Edit", [&] { engine->Edit(); }, {"state:Edit"}},
      {"Cancel", [&] { engine->Cancel(); }, {"state:Cancel", "state:Browse", "data"}},
      {"Cancel in Browse does nothing", [&] { engine->Cancel(); }, {}},
      {"Post in Browse answers false", [&] { EXPECT_FALSE(engine->Post().AsBoolean()); }, {}},
      {"Edit again", [&] { engine->Edit(); engine->SetFieldValue("Note", "changed"); }, {"state:Edit"}},
      {"Post edit", [&] { EXPECT_TRUE(engine->Post().AsBoolean()); },
       {"collect:Edit", "state:Browse", "postdone", "data"}},
      {"Delete", [&] { engine->Delete(); }, {"data"}},
  };
  // The events of each step are compared on their own, so one step's events cannot be credited to
  // another.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    step.call();
    EXPECT_EQ(TakeEvents(), step.expected);
  }
  // Delete removed the posted record (Code 2), and the edit and cancel never touched record 1. So
  // only the original row remains, with Note still blank.
  engine->First();
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 1);
  EXPECT_EQ(Row(), (Strings{"1", "1", "One", ""}));
}

// Post stores the record and stands on it, so Edit right after it changes that same record. A
// separate engine opened on the file then sees both the edit and the untouched Note.
TEST_P(EditingTest, AStoredRecordIsThereForTheNextUserWithItsValues) {
  const std::string path = OpenNewMenu(*engine);
  AddRecord(*engine, {{"Code", "7"}, {"Sub", "3"}, {"Name", "Seven"}, {"Note", "note"}});
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 1) << "Post stands on the stored record";
  engine->Edit();
  engine->SetFieldValue("Name", "Seven!");
  ASSERT_TRUE(engine->Post().AsBoolean());

  auto reader = NewEngine();
  reader->SetAccessFile(path);
  ASSERT_TRUE(reader->Open().AsBoolean());
  EXPECT_EQ(reader->GetFieldValue("Name").AsString(), "Seven!");
  EXPECT_EQ(reader->GetFieldValue("Note").AsString(), "note");
}

// Every failure surfaces as a raise from Post, with the state still Insert, every typed value kept
// and nothing stored. In the last case, Name is typed as "fits" but the collect handler writes
// "eleven char". That is 11 characters against a size of 10, which shows that collected values are
// checked at Post too.
TEST_P(EditingTest, ValidationFailuresAtPostKeepTheStateAndEveryTypedValue) {
  OpenWithOne();
  const struct {
    const char* label;
    FieldValues typed;
    const char* collected;  // a Name the collect-values handler writes, if any
    const char* reason;
  } cases[] = {
      {"blank key", {{"Code", ""}, {"Sub", "2"}, {"Name", "x"}}, nullptr, "'Code' is a key field and must not be blank"},
      {"blank not-null field", {{"Code", "2"}, {"Sub", "2"}, {"Name", "   "}}, nullptr, "'Name' must not be blank"},
      {"duplicate key", {{"Code", "1"}, {"Sub", "1"}, {"Name", "again"}}, nullptr,
       "Duplicate key: a record with Code = '1', Sub = '1' already exists"},
      {"value too long", {{"Code", "2"}, {"Sub", "2"}, {"Name", "fits"}}, "eleven char",
       "'Name' is 11 characters long; the field holds at most 10"},
  };
  // Each case starts a fresh Append and ends with Cancel, so the cases do not affect one another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    engine->Append();
    for (const auto& [field, value] : c.typed) engine->SetFieldValue(field, value);
    engine->SetFieldValue("Note", "typed note");
    // The handler captures this per-iteration local by reference. It is cleared before the
    // iteration ends, so the engine never keeps a handler that points at a dead variable.
    const char* collected = c.collected;
    engine->SetOnCollectValues([&] {
      if (collected) engine->SetFieldValue("Name", collected);
    });
    const std::string message = EngineErrorOf([&] { engine->Post(); });
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(engine->GetState().AsString(), "Insert");
    // Code is the first typed field in every case, so typed[0] holds the value typed for it.
    EXPECT_EQ(engine->GetFieldValue("Code").AsString(), c.typed[0].second);
    EXPECT_EQ(engine->GetFieldValue("Note").AsString(), "typed note");
    EXPECT_EQ(engine->GetRecordCount().AsInteger(), 1);
    engine->SetOnCollectValues(nullptr);
    engine->Cancel();
  }
  // An edit that would duplicate a key is refused the same way, then fixed.
  AddMenuRecords(*engine, {{"2", "1", "Two"}});
  // After the add, the cursor stands on (2, 1). Changing its Code to 1 would collide with the
  // stored (1, 1). Code 0 is then accepted and sorts ahead of "1", so the record moves to RecNo 1
  // and the names read Two, One.
  engine->Edit();
  engine->SetFieldValue("Code", "1");
  EXPECT_NE(EngineErrorOf([&] { engine->Post(); }).find("Duplicate key"), std::string::npos);
  EXPECT_EQ(engine->GetState().AsString(), "Edit");
  EXPECT_EQ(engine->GetFieldValue("Code").AsString(), "1");
  engine->SetFieldValue("Code", "0");
  ASSERT_TRUE(engine->Post().AsBoolean());
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 1) << "a changed key moves the record to its place";
  EXPECT_EQ(Column(*engine, "Name"), (Strings{"Two", "One"}));
}

// A pending new record keeps its typed values while the cursor moves over stored records.
// ResumeInsert brings them back.
TEST_P(EditingTest, APendingNewRecordSurvivesMovesWithoutNotification) {
  OpenNewMenu(*engine);
  engine->Append();
  // On an empty table there is no record to stand on, so RecNo is -1 and Bof and Eof are both
  // true.
  EXPECT_EQ(engine->GetRecNo().AsInteger(), -1) << "empty table: no stored record";
  EXPECT_TRUE(engine->GetBof().AsBoolean());
  EXPECT_TRUE(engine->GetEof().AsBoolean());
  engine->Cancel();
  AddMenuRecords(*engine, {{"1", "1", "One"}, {"3", "1", "Three"}});

  // Records are ordered by key, so record 2 is Three (Code 3), and Append keeps RecNo on it.
  engine->SetRecNo(2);
  engine->Append();
  engine->SetFieldValue("Code", "2");
  engine->SetFieldValue("Sub", "1");
  engine->SetFieldValue("Name", "Two");
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 2) << "the stored record the cursor stood on";
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "Two");
  // Moving shows the stored record One but keeps the state Insert. The typed values are not lost,
  // only out of view.
  engine->MoveTo(1);
  EXPECT_EQ(engine->GetState().AsString(), "Insert");
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "One") << "off the pending record";
  engine->ResumeInsert();
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "Two");
  // Code 2 sorts between 1 and 3, so the posted record lands at RecNo 2.
  ASSERT_TRUE(engine->Post().AsBoolean());
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 2);
  EXPECT_EQ(Column(*engine, "Name"), (Strings{"One", "Two", "Three"}));
}

// Post writes the pending values into record 1 even though the cursor stands on record 2, and then
// returns the cursor to record 1.
TEST_P(EditingTest, AnEditIsStoredIntoTheEditedRecordWhereverTheCursorStands) {
  OpenNewMenu(*engine);
  AddMenuRecords(*engine, {{"1", "1", "One"}, {"2", "1", "Two"}});
  engine->SetRecNo(1);
  engine->Edit();
  engine->SetFieldValue("Name", "Uno");
  engine->MoveTo(2);
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "Two") << "pending values only on the edited record";
  ASSERT_TRUE(engine->Post().AsBoolean());
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 1);
  EXPECT_EQ(Column(*engine, "Name"), (Strings{"Uno", "Two"}));
}

// Each value is stored as text. Leading blanks stay and trailing blanks go, so "  lead  " becomes
// "  lead". Booleans become True or False, 42 and 1.5 keep their usual forms, and Null becomes an
// empty string.
TEST_P(EditingTest, ValuesAreStoredAsTextWithoutTrailingBlanksAndSizesCountCodePoints) {
  const std::string path = OpenNewMenu(*engine);
  const struct {
    Variant value;
    const char* stored;
  } cases[] = {
      {"  lead  ", "  lead"}, {true, "True"}, {false, "False"},      {42, "42"},
      {1.5, "1.5"},           {Variant::Null(), ""}, {"中文字", "中文字"}, {"abc       ", "abc"},
  };
  // Key and not-null fields are filled first, so the only thing the later Post can test is the
  // stored text.
  engine->Append();
  engine->SetFieldValue("Code", "1");
  engine->SetFieldValue("Sub", "1");
  engine->SetFieldValue("Name", "n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    engine->SetFieldValue("Note", c.value);
    EXPECT_EQ(engine->GetFieldValue("Note").AsString(), c.stored);
  }
  engine->SetFieldValue("Code", "abc   ");
  // Three code points fit a size of 3 however many bytes they take; four
  // do not, and nothing is cut.
  EXPECT_NE(EngineErrorOf([&] { engine->SetFieldValue("Code", "中文字元"); }).find("4 characters long"),
            std::string::npos);
  // An incomplete multi-byte sequence is refused as invalid UTF-8.
  EXPECT_NE(EngineErrorOf([&] { engine->SetFieldValue("Code", std::string("\xe4\xb8")); }).find("UTF-8"),
            std::string::npos);
  // Neither refused value replaced Code. "abc   " was accepted before them because its trailing
  // blanks are dropped before its 3 characters are measured against the size of 3.
  EXPECT_EQ(engine->GetFieldValue("Code").AsString(), "abc");
  // " 中" is two code points, a leading blank and one character, so it fits Code's size of 3.
  engine->SetFieldValue("Code", " 中");
  ASSERT_TRUE(engine->Post().AsBoolean());

  auto reader = NewEngine();
  reader->SetAccessFile(path);
  ASSERT_TRUE(reader->Open().AsBoolean());
  EXPECT_EQ(reader->GetFieldValue("Code").AsString(), " 中");
  EXPECT_EQ(reader->GetFieldValue("Note").AsString(), "abc");
  // The reader gets back the leading blank of Code and the last value written to Note.
  EXPECT_TRUE(reader->FindRecord(" 中 1 ").AsBoolean()) << "leading blanks are part of the key";
}

// Each refusal raises and names what would be needed instead: a record being edited, a post or
// cancel, or an open table.
TEST_P(EditingTest, ChangesOutsideTheirStateAreRefused) {
  OpenWithOne();
  EXPECT_NE(EngineErrorOf([&] { engine->SetFieldValue("Name", "x"); }).find("no record is being inserted or edited"),
            std::string::npos);
  engine->Append();
  EXPECT_NE(EngineErrorOf([&] { engine->Append(); }).find("post or cancel"), std::string::npos);
  EXPECT_NE(EngineErrorOf([&] { engine->Delete(); }).find("post or cancel"), std::string::npos);
  // The refused Append and Delete leave the pending insert as it was.
  EXPECT_EQ(engine->GetState().AsString(), "Insert");
  engine->Cancel();
  engine->Close();
  EXPECT_NE(EngineErrorOf([&] { engine->Append(); }).find("not open"), std::string::npos);
}

// Trigger and procedure items live in a TDbMethods collection owned by a local component, and
// every run is logged into calls.
class TriggerTest : public EditingTest {
 protected:
  TComponent owner{nullptr};
  TDbMethods methods{&owner, TDbProcItem::StaticClass()};
  Strings calls;

  // Adds one item to the collection. Its handler logs "description/user/state", which shows the
  // state an item runs in. The handler sets abortNextStep to the abort given here, which lets a
  // test make the item stop the change it guards.
  TDbProcItem* AddItem(bool trigger, TCallTriggerTiming timing, const std::string& name, bool abort = false) {
    auto* item = static_cast<TDbProcItem*>(methods.Add());
    item->SetBeATrigger(trigger);
    item->SetTriggerTime(timing);
    item->SetProcDescrip(name);
    // abort is captured by value, so each item keeps the choice made when it was added.
    item->OnExecuteProc = [this, abort](TDbProcItem* sender, const std::string& user, bool& abortNextStep) {
      calls.push_back(sender->ProcDescrip() + "/" + user + "/" + engine->GetState().AsString());
      abortNextStep = abort;
    };
    return item;
  }
};

TEST_P(TriggerTest, TriggersFireAroundChangesAndABeforeTriggerCanStopOne) {
  OpenWithOne();
  engine->SetAccessUser("0042");
  engine->SetDBMethods(&methods);
  for (const auto timing : {trgBeforeInsert, trgAfterInsert, trgBeforeEdit, trgAfterEdit, trgBeforePost, trgAfterPost,
                            trgAfterDelete})
    AddItem(true, timing, TCallTriggerTimingNames().Names[timing].substr(3));
  // A disabled trigger and a non-trigger item timed BeforePost are added to show that neither ever
  // fires; neither appears in the expected calls.
  AddItem(true, trgDisabled, "Never");
  AddItem(false, trgBeforePost, "NotATrigger");

  AddMenuRecords(*engine, {{"2", "1", "Two"}});
  engine->Edit();
  ASSERT_TRUE(engine->Post().AsBoolean());
  // BeforeDelete is not among the timings above, so the Delete further on meets only Guard.
  EXPECT_EQ(calls, (Strings{"BeforeInsert/0042/Browse", "AfterInsert/0042/Insert", "BeforePost/0042/Insert",
                            "AfterPost/0042/Browse", "BeforeEdit/0042/Browse", "AfterEdit/0042/Edit",
                            "BeforePost/0042/Edit", "AfterPost/0042/Browse"}));

  calls.clear();
  // Guard asks to stop, so Delete raises naming the trigger and the change. The record stays, and
  // no AfterDelete runs: calls holds only Guard.
  AddItem(true, trgBeforeDelete, "Guard", true);
  const std::string message = EngineErrorOf([&] { engine->Delete(); });
  EXPECT_NE(message.find("trigger 'Guard'"), std::string::npos) << message;
  EXPECT_NE(message.find("Delete"), std::string::npos) << message;
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 2) << "the record is still there";
  EXPECT_EQ(calls, Strings{"Guard/0042/Browse"});

  // A stopped Post keeps the new record pending.
  AddItem(true, trgBeforePost, "Veto", true);
  // Append runs the insert triggers; then Veto stops Post, and the record stays pending in Insert.
  engine->Append();
  EXPECT_NE(EngineErrorOf([&] { engine->Post(); }).find("trigger 'Veto'"), std::string::npos);
  EXPECT_EQ(engine->GetState().AsString(), "Insert");
}

// Two items share the name Recalc: a BeforePost trigger and a disabled non-trigger. ExecuteProc
// runs only the non-trigger one. It answers false when no collection has been handed over, and
// false again after the collection is taken away with nullptr.
TEST_P(TriggerTest, ProceduresRunByName) {
  OpenWithOne();
  engine->SetAccessUser("0042");
  AddItem(true, trgBeforePost, "Recalc");
  AddItem(false, trgDisabled, "Recalc");
  EXPECT_FALSE(engine->ExecuteProc("Recalc").AsBoolean()) << "no collection handed over yet";
  engine->SetDBMethods(&methods);
  EXPECT_TRUE(engine->ExecuteProc("Recalc").AsBoolean());
  EXPECT_EQ(calls, Strings{"Recalc/0042/Browse"}) << "the procedure, not the trigger of that name";
  EXPECT_FALSE(engine->ExecuteProc("Missing").AsBoolean());
  engine->SetDBMethods(nullptr);
  EXPECT_FALSE(engine->ExecuteProc("Recalc").AsBoolean());
}

QDB_STORE_SUITE(EditingTest);
QDB_STORE_SUITE(TriggerTest);

// Data files only: the SQLite connection under the engine.
#ifndef QDB_STORE_SERVER
using EditingFileTest = StorageTest;

// A connection whose record inserts fail as a failing disk would.
class FailingInsertConnection final : public storage::ISqlConnection {
 public:
  // Wraps a real connection and forwards every call to it. Prepare is the exception: any statement
  // that starts with "INSERT INTO qdb_records" gets a statement that fails.
  explicit FailingInsertConnection(std::unique_ptr<storage::ISqlConnection> inner) : inner_(std::move(inner)) {}
  std::unique_ptr<storage::ISqlStatement> Prepare(std::string_view sql) override {
    // rfind with position 0 matches only when the SQL begins with that text.
    if (sql.rfind("INSERT INTO qdb_records", 0) == 0) return std::make_unique<FailingStatement>();
    return inner_->Prepare(sql);
  }
  void Execute(std::string_view sql) override { inner_->Execute(sql); }
  std::int64_t LastInsertRowId() override { return inner_->LastInsertRowId(); }
  int Changes() override { return inner_->Changes(); }

 private:
  // Binding and resetting do nothing. Step always throws an SqlError with the text "disk I/O
  // error", so a record insert never reaches the file.
  struct FailingStatement final : storage::ISqlStatement {
    void Bind(int, std::string_view) override {}
    void Bind(int, std::int64_t) override {}
    bool Step() override { throw storage::SqlError(10, "disk I/O error"); }
    void Reset() override {}
    std::int64_t ColumnInt(int) override { return 0; }
    std::string_view ColumnText(int) override { return {}; }
  };
  // The real connection; every call except a record insert is handed to it.
  std::unique_ptr<storage::ISqlConnection> inner_;
};

// The file is made by an ordinary engine, then reopened through the failing connection. Post must
// raise with the SQL message and the file's path, keep the record pending in Insert with its typed
// Name, store nothing, and leave the same message in GetLastError.
TEST_F(EditingFileTest, AFailingDiskRaisesAtPostAndKeepsTheNewRecordPending) {
  auto setup = NewEngine();
  const std::string path = OpenNewMenu(*setup);
  setup->Close();
  // The opener handed to CreateStorageEngine wraps each connection from SqliteOpener, so the file
  // is opened normally and only its record inserts fail.
  auto failing = CreateStorageEngine([](const std::string& file, storage::SqlOpenMode mode) {
    return std::make_unique<FailingInsertConnection>(storage::SqliteOpener()(file, mode));
  });
  failing->SetAccessFile(path);
  ASSERT_TRUE(failing->Open().AsBoolean()) << failing->GetLastError().AsString();
  failing->Append();
  failing->SetFieldValue("Code", "1");
  failing->SetFieldValue("Sub", "1");
  failing->SetFieldValue("Name", "Lost?");
  const std::string message = EngineErrorOf([&] { failing->Post(); });
  EXPECT_NE(message.find("disk I/O error"), std::string::npos) << message;
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_EQ(failing->GetState().AsString(), "Insert");
  EXPECT_EQ(failing->GetFieldValue("Name").AsString(), "Lost?");
  EXPECT_EQ(failing->GetRecordCount().AsInteger(), 0);
  EXPECT_EQ(failing->GetLastError().AsString(), message);
}
#endif

}  // namespace
}  // namespace qdb::test
