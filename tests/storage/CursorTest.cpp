// Record order, record numbers, the cursor's moves, key search and filters,
// on every store.
#include "tests/storage/StoreTestSupport.h"

namespace qdb::test {
namespace {

using Strings = std::vector<std::string>;

// Fixture for cursor tests; TEST_P makes each test take the store parameter, and each works on the
// engine member that StoreTest holds.
class CursorTest : public StoreTest {
 protected:
  // Three records entered out of order.
  void OpenThree() {
    OpenNewMenu(*engine);
    // By key, these three stand as One-ten (1/10), One-two (1/2) and Two-one (2/1), since "10"
    // sorts before "2"; later tests rely on those record numbers.
    AddMenuRecords(*engine, {{"2", "1", "Two-one"}, {"1", "2", "One-two"}, {"1", "10", "One-ten"}});
  }
};

TEST_P(CursorTest, RecordsStandInKeyOrderByCodePointAndOrderByDescReversesIt) {
  const std::string location = OpenNewMenu(*engine);
  // Field by field, code point by code point: "1" < "10" < "2", "B" < "a",
  // "z" < "é" (U+00E9) < "中" (U+4E2D).
  AddMenuRecords(*engine, {{"中", "1", "cjk"},
                           {"a", "1", "lower"},
                           {"é", "1", "accent"},
                           {"B", "1", "upper"},
                           {"z", "1", "zed"},
                           {"1", "2", "1-2"},
                           {"1", "10", "1-10"},
                           {"2", "1", "2-1"}});
  // Digits sort below upper case and upper case below lower case, so "1"/"10" comes first and "中"
  // comes last.
  const Strings ascending{"1-10", "1-2", "2-1", "upper", "lower", "zed", "accent", "cjk"};
  EXPECT_EQ(Column(*engine, "Name"), ascending);

  // Switching order on an open table keeps the cursor on its record.
  ASSERT_TRUE(engine->FindRecord("z  1 ").AsBoolean());
  // The search above padded "z" to the key size 3 and "1" to size 2. In descending order zed is
  // third: cjk, accent, zed.
  engine->SetOrderByDesc(true);
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "zed");
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 3);
  EXPECT_EQ(Column(*engine, "Name"), Strings(ascending.rbegin(), ascending.rend()));
  // A record posted into a descending view lands in its place.
  AddMenuRecords(*engine, {{"b", "1", "new"}});
  // "b" sorts after "a" and before "z", so in descending order it lands after zed, at number 4.
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 4);
  EXPECT_EQ(Column(*engine, "Name"), (Strings{"cjk", "accent", "zed", "new", "lower", "upper", "2-1", "1-2", "1-10"}));

  // The order setting holds for the next open as well.
  auto reader = NewEngine();
  // The order is set before the open, so the first record shown is already the highest key, cjk.
  reader->SetOrderByDesc(true);
  reader->SetAccessFile(location);
  ASSERT_TRUE(reader->Open().AsBoolean());
  EXPECT_TRUE(reader->GetOrderByDesc().AsBoolean());
  EXPECT_EQ(reader->GetFieldValue("Name").AsString(), "cjk");
}

TEST_P(CursorTest, TablesWithoutKeysKeepInsertionOrder) {
  // This table gets only this one field, so it has no key and no unique index. That is why the
  // duplicate "a" values below are accepted.
  ASSERT_TRUE(engine->AddField("Text", 5, false, true, false, nullptr, "", "", "").AsBoolean());
  engine->SetAccessFile(Location("log.XDB"));
  ASSERT_TRUE(engine->Open().AsBoolean());
  for (const char* text : {"c", "a", "b", "a"}) AddRecord(*engine, {{"Text", text}});
  EXPECT_EQ(Column(*engine, "Text"), (Strings{"c", "a", "b", "a"}));
  // Deleting the last one and appending again never reuses its place.
  engine->Last();
  engine->Delete();
  AddRecord(*engine, {{"Text", "d"}});
  EXPECT_EQ(Column(*engine, "Text"), (Strings{"c", "a", "b", "d"}));
  engine->SetOrderByDesc(true);
  // With no key, the descending view is simply insertion order reversed.
  EXPECT_EQ(Column(*engine, "Text"), (Strings{"d", "b", "a", "c"}));
  EXPECT_FALSE(engine->FindRecord("a").AsBoolean()) << "no key fields, nothing to search by";
}

TEST_P(CursorTest, EveryMoveOnAnEmptyTableLeavesNoRecord) {
  OpenNewMenu(*engine);
  LogHandlers(*engine);
  const std::function<void()> moves[] = {
      [&] { engine->First(); },   [&] { engine->Last(); },      [&] { engine->Next(); },
      [&] { engine->Prior(); },   [&] { engine->SetRecNo(1); }, [&] { engine->MoveTo(1); },
      [&] { engine->StepNext(); }, [&] { engine->StepPrior(); },
  };
  // The moves run one after another on the same empty table, and the state is checked after each
  // one.
  for (const auto& move : moves) {
    move();
    // On an empty table the record number and record id are both -1. Bof, Eof, IsFirst and IsLast
    // are all true at once.
    EXPECT_EQ(engine->GetRecNo().AsInteger(), -1);
    EXPECT_TRUE(engine->GetBof().AsBoolean());
    EXPECT_TRUE(engine->GetEof().AsBoolean());
    EXPECT_TRUE(engine->GetIsFirst().AsBoolean());
    EXPECT_TRUE(engine->GetIsLast().AsBoolean());
    EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "");
    EXPECT_EQ(engine->GetRecordId().AsInteger(), -1);
  }
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 0);
  // First, Last, Next, Prior and SetRecNo notify; the other three do not.
  EXPECT_EQ(TakeEvents(), (Strings{"data", "data", "data", "data", "data"}));
}

TEST_P(CursorTest, MovesStopAtBothEndsAndOnlyNotifyingMovesFireDataChange) {
  OpenThree();
  LogHandlers(*engine);
  struct Step {
    const char* label;
    std::function<void()> move;
    int recNo;
    bool bof, eof;
    bool notifies;
  };
  // The steps run in sequence, and each starts where the previous one left the cursor. Eof is
  // already true on the last record, and Bof on the first. MoveTo with 0 or 4 is outside 1..3, so
  // it is ignored silently. SetRecNo(-1) is also ignored, but it still fires a data event.
  const Step steps[] = {
      {"First", [&] { engine->First(); }, 1, true, false, true},
      {"Prior at first stays", [&] { engine->Prior(); }, 1, true, false, true},
      {"StepPrior at first stays", [&] { engine->StepPrior(); }, 1, true, false, false},
      {"Next", [&] { engine->Next(); }, 2, false, false, true},
      {"StepNext", [&] { engine->StepNext(); }, 3, false, true, false},
      {"Next at last stays", [&] { engine->Next(); }, 3, false, true, true},
      {"StepNext at last stays", [&] { engine->StepNext(); }, 3, false, true, false},
      {"MoveTo 1", [&] { engine->MoveTo(1); }, 1, true, false, false},
      {"MoveTo 0 is ignored", [&] { engine->MoveTo(0); }, 1, true, false, false},
      {"MoveTo 4 is ignored", [&] { engine->MoveTo(4); }, 1, true, false, false},
      {"Last", [&] { engine->Last(); }, 3, false, true, true},
      {"SetRecNo 2", [&] { engine->SetRecNo(2); }, 2, false, false, true},
      {"SetRecNo -1 is ignored", [&] { engine->SetRecNo(-1); }, 2, false, false, true},
      {"StepPrior", [&] { engine->StepPrior(); }, 1, true, false, false},
  };
  // These are indexed by record number minus one, in the key order set up by OpenThree.
  const Strings names{"One-ten", "One-two", "Two-one"};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    step.move();
    EXPECT_EQ(engine->GetRecNo().AsInteger(), step.recNo);
    EXPECT_EQ(engine->GetBof().AsBoolean(), step.bof);
    EXPECT_EQ(engine->GetEof().AsBoolean(), step.eof);
    EXPECT_EQ(engine->GetIsFirst().AsBoolean(), step.recNo == 1);
    EXPECT_EQ(engine->GetIsLast().AsBoolean(), step.recNo == 3);
    EXPECT_EQ(engine->GetFieldValue("Name").AsString(), names[static_cast<std::size_t>(step.recNo - 1)]);
    // TakeEvents drains the log, so each step sees only the events from its own move.
    EXPECT_EQ(TakeEvents(), step.notifies ? Strings{"data"} : Strings{});
  }
}

TEST_P(CursorTest, FindRecordTakesThePaddedKeyTextAndStaysWhenNothingMatches) {
  OpenThree();
  LogHandlers(*engine);
  // The test starts on record 3, so a successful search visibly moves the cursor and a failed one
  // visibly leaves it.
  engine->MoveTo(3);
  // Key sizes 3 and 2: values 1 and 2 give "1  2 ".
  ASSERT_TRUE(engine->FindRecord("1  2 ").AsBoolean());
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 2);
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "One-two");
  // These searches miss: a Sub that is absent, a Code that is absent, extra text past the key, an
  // empty search, and a blank Code. After each, the cursor is still on record 2.
  for (const char* missing : {"1  3 ", "9  1 ", "1  2 x", "", "   2 "}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(engine->FindRecord(missing).AsBoolean());
    EXPECT_EQ(engine->GetRecNo().AsInteger(), 2);
  }
  // Trailing blanks may be left off; each part is compared without them.
  EXPECT_TRUE(engine->FindRecord("2  1").AsBoolean());
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 3);
  // "10" fills the Sub size of 2 exactly, so there is no trailing blank to leave off.
  EXPECT_TRUE(engine->FindRecord("1  10").AsBoolean());
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 1);
  EXPECT_TRUE(TakeEvents().empty()) << "FindRecord notifies nobody";
}

TEST_P(CursorTest, GetRecordIdAfterDeleteNamesTheRecordToStandOn) {
  OpenThree();
  engine->SetRecNo(2);
  engine->Delete();  // the middle one: the next record moves up to number 2
  // After a Delete, GetRecordId gives the number of the record the cursor should stand on, not the
  // deleted record's own number.
  EXPECT_EQ(engine->GetRecordId().AsInteger(), 2);
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "Two-one");
  engine->Last();
  engine->Delete();  // the last one: the new last record
  EXPECT_EQ(engine->GetRecordId().AsInteger(), 1);
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "One-ten");
  engine->Delete();  // the only one: none
  EXPECT_EQ(engine->GetRecordId().AsInteger(), -1);
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 0);
  // A Delete with no record left raises an EEngineError whose message contains "no record".
  EXPECT_NE(EngineErrorOf([&] { engine->Delete(); }).find("no record"), std::string::npos);
}

TEST_P(CursorTest, FilterLinesAllHoldAtOnceAndRecordNumbersCountMatchesOnly) {
  OpenNewMenu(*engine);
  AddMenuRecords(*engine, {{"1", "1", "Apple"}, {"2", "1", "apricot"}, {"3", "1", "Banana"}, {"4", "1", "It's"},
                           {"5", "1", "A[1]"}});
  // Field names match regardless of case, with or without double quotes. Values may be quoted or
  // bare, and '' stands for a single quote. Trailing blanks in a value are ignored. LIKE takes *
  // and ?, while [ is an ordinary character. Value matching is case-sensitive, so "apple" finds
  // nothing and 'A*' skips "apricot".
  const struct {
    Strings lines;
    Strings names;
  } cases[] = {
      {{"Code = 2"}, {"apricot"}},
      {{"code <> '2'", "Code<4"}, {"Apple", "Banana"}},
      {{"Code >= 4"}, {"It's", "A[1]"}},
      {{"Code > 1", "Code <= 3"}, {"apricot", "Banana"}},
      {{"Name LIKE 'A*'"}, {"Apple", "A[1]"}},
      {{"Name like ?pple"}, {"Apple"}},
      {{"Name LIKE '*[1]'"}, {"A[1]"}},
      {{"Name = 'It''s'"}, {"It's"}},
      {{"\"NAME\" = 'Banana   '"}, {"Banana"}},
      {{"Name = apple"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.front());
    // The filter is switched off and cleared before each case, so lines from earlier cases never
    // pile up.
    engine->SetFiltered(false);
    engine->ClearFilter();
    for (const auto& line : c.lines) EXPECT_TRUE(engine->AddFilterLine(line).AsBoolean());
    engine->SetFiltered(true);
    EXPECT_TRUE(engine->GetFiltered().AsBoolean());
    // With the filter on, the record count counts only the matching records.
    EXPECT_EQ(engine->GetRecordCount().AsInteger(), static_cast<int>(c.names.size()));
    EXPECT_EQ(Column(*engine, "Name"), c.names);
  }
  // Clearing the filter brings every record back.
  engine->ClearFilter();
  // The filter is still switched on here; with no lines left, every record passes.
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 5);
}

TEST_P(CursorTest, ARecordPostedUnderAFilterIsShownOnlyWhenItMatches) {
  OpenNewMenu(*engine);
  AddMenuRecords(*engine, {{"1", "1", "One"}, {"5", "1", "Five"}, {"7", "1", "Seven"}});
  engine->AddFilterLine("Code >= 5");
  engine->SetFiltered(true);
  // Code 6 matches the filter and sorts between 5 and 7, so the cursor stands on it as record 2.
  AddMenuRecords(*engine, {{"6", "1", "Six"}});
  EXPECT_EQ(engine->GetRecNo().AsInteger(), 2);
  EXPECT_EQ(Column(*engine, "Name"), (Strings{"Five", "Six", "Seven"}));

  // A record that does not match is stored but not shown; the cursor stays
  // on a shown record.
  AddMenuRecords(*engine, {{"2", "1", "Two"}});
  EXPECT_EQ(Column(*engine, "Name"), (Strings{"Five", "Six", "Seven"}));
  // Two falls outside the filter. The cursor ends on Seven, a shown record, not on the hidden one.
  EXPECT_EQ(engine->GetFieldValue("Name").AsString(), "Seven");
  // An edit that moves a record out of the filter hides it.
  engine->SetRecNo(1);
  engine->Edit();
  // Five's Code becomes 0, which fails "Code >= 5".
  engine->SetFieldValue("Code", "0");
  ASSERT_TRUE(engine->Post().AsBoolean());
  EXPECT_EQ(Column(*engine, "Name"), (Strings{"Six", "Seven"}));
  engine->SetFiltered(false);
  // Unfiltered, the key order is 0 Five, 1 One, 2 Two, 6 Six, 7 Seven; the hidden Two was stored
  // all along.
  EXPECT_EQ(Column(*engine, "Name"), (Strings{"Five", "One", "Two", "Six", "Seven"}));
}

TEST_P(CursorTest, MalformedFilterLinesAndUnknownFieldsAreRefusedNamingTheLine) {
  OpenThree();
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"", "empty"},
      {"Name", "no operator"},
      {"Name ==", "must not hold ="},
      {"Name =", "no value"},
      {"Name ~ 'x'", "unknown operator"},
      {"Name = 'open", "no closing quote"},
      {"Name = a b", "unexpected text"},
      {"Name = it's", "quote"},
      {"= 'x'", "no field name"},
      {"Colour = red", "no field 'Colour'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Each line is refused with an EEngineError. The message quotes the line in single quotes and
    // states the reason, and GetLastError repeats it word for word.
    const std::string message = EngineErrorOf([&] { engine->AddFilterLine(c.line); });
    EXPECT_NE(message.find(std::string("'") + c.line + "'"), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(engine->GetLastError().AsString(), message);
  }
  engine->SetFiltered(true);
  // Three records still pass, so none of the refused lines ended up in the filter.
  EXPECT_EQ(engine->GetRecordCount().AsInteger(), 3) << "refused lines are not kept";
}

// The views a walking reader takes in place of GetFieldValue: the same
// values in every state, from a closed table to a record another user
// removed.
TEST_P(CursorTest, FieldTextViewsAnswerWhatGetFieldValueAnswersInEveryState) {
  // The expected views are in field order, matching the position of each text in the views vector.
  const Strings names = {"Code", "Sub", "Name", "Note"};
  std::vector<std::string_view> views;
  // The vector is seeded with a stale entry, so the check fails unless ViewFieldTexts replaces the
  // contents rather than appending. By default the lambda checks the test's own engine.
  auto viewed = [&](const char* when, IFileDataSet* e = nullptr) {
    SCOPED_TRACE(when);
    if (!e) e = engine.get();
    views.assign(1, "left over");
    EXPECT_TRUE(e->ViewFieldTexts(views));
    Strings texts(views.begin(), views.end()), values;
    for (const std::string& name : names) values.push_back(e->GetFieldValue(name).AsString());
    EXPECT_EQ(texts, values);
    return texts;
  };
  std::shared_ptr<IFileDataSet> defined = NewEngine();
  DefineMenu(*defined);
  EXPECT_EQ(viewed("defined, not open", defined.get()), Strings(4, ""));
  const std::string location = OpenNewMenu(*engine);
  EXPECT_EQ(viewed("an empty table"), Strings(4, ""));
  AddMenuRecords(*engine, {{"2", "1", "Two-one"}, {"1", "2", "One-two"}, {"1", "10", "One-ten"}});
  engine->MoveTo(2);
  // Note was never set, so it views as empty.
  EXPECT_EQ(viewed("browsing"), (Strings{"1", "2", "One-two", ""}));
  engine->Edit();
  engine->SetFieldValue("Note", "typed");
  EXPECT_EQ(viewed("editing"), (Strings{"1", "2", "One-two", "typed"}));
  engine->Cancel();
  EXPECT_EQ(viewed("after a cancelled edit"), (Strings{"1", "2", "One-two", ""}));
  engine->Append();
  engine->SetFieldValue("Code", "9");
  // While a record is being inserted, only the value typed so far is visible; the other fields are
  // empty.
  EXPECT_EQ(viewed("inserting"), (Strings{"9", "", "", ""}));
  engine->Cancel();

  std::shared_ptr<IFileDataSet> other = NewEngine();
  other->SetAccessFile(location);
  ASSERT_TRUE(other->Open().AsBoolean()) << other->GetLastError().AsString();
  other->MoveTo(3);
  // The second engine deletes record 3, Two-one, from the shared file. The first engine is moved
  // only after AwaitNotice.
  other->Delete();
  other->Close();
  AwaitNotice(*engine);
  engine->MoveTo(3);  // a positional move stands on the record that is gone
  // Every view is empty here, the same as GetFieldValue gives for the removed record.
  EXPECT_EQ(viewed("on a record another user removed"), Strings(4, ""));
  engine->Close();
  EXPECT_EQ(viewed("closed"), Strings(4, ""));
}

// This registers the parameterized tests, so each one runs once for every store.
QDB_STORE_SUITE(CursorTest);

}  // namespace
}  // namespace qdb::test
