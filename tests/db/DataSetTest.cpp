// The dataset framework through a recording dataset whose cursor reads
// ahead: navigation over the buffer ring, the cursor following the active
// record, the call sequences of the editing operations, refusals, and what
// data links hear.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "db/DBConsts.h"
#include "db/DataSource.h"
#include "tests/db/RecordingDataSet.h"

using namespace qdb;
using namespace qdb::test;

namespace {

// Every test calls Open first; ds and source are created with owner_ as their owner and are freed
// nowhere else in the fixture, so FreeAndNil of owner_ in TearDown is the only teardown step,
// while link is a plain member rather than an owned component.
class DataSetTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeAndNil(owner_); }

  // An open dataset of numbered rows whose data link asks for `buffers`
  // buffers.
  TRecordingDataSet& Open(int rows, int buffers) {
    owner_ = new TComponent(nullptr);
    ds = new TRecordingDataSet(owner_, NumberedRows(rows));
    source = new TDataSource(owner_);
    source->SetDataSet(ds);
    // The link's buffer request is set before it joins the source, and the dataset opens last, so
    // the link is already attached when the dataset opens.
    link.SetBufferCount(buffers);
    link.SetDataSource(source);
    ds->Open();
    return *ds;
  }
  std::string Code() const { return ds->FieldByName("Code")->AsString(); }
  std::string Name() const { return ds->FieldByName("Name")->AsString(); }
  // Keeps the log entries that start with prefix, in log order; rfind from position 0 only
  // compares at the start, so "GetRecord" matches "GetRecord(current)" and "InternalAddRecord"
  // matches "InternalAddRecord(append)".
  std::vector<std::string> Calls(const char* prefix) const {
    std::vector<std::string> found;
    for (const std::string& s : ds->Log)
      if (s.rfind(prefix, 0) == 0) found.push_back(s);
    return found;
  }

  TComponent* owner_ = nullptr;
  TRecordingDataSet* ds = nullptr;
  TDataSource* source = nullptr;
  TRecordingLink link;
};

// With NumberedRows the result is "0001", "0002" and so on in row order, the expected Code at each
// position.
std::vector<std::string> CodesOf(const std::vector<TRecordingRow>& rows) {
  std::vector<std::string> codes;
  for (const auto& r : rows) codes.push_back(r.Code);
  return codes;
}

// --- Navigation --------------------------------------------------------------------

struct NavCase {
  int rows;
  int buffers;
};
// Lets gtest print a case as "25 rows, 10 buffers" in failure messages.
void PrintTo(const NavCase& c, std::ostream* os) { *os << c.rows << " rows, " << c.buffers << " buffers"; }

class NavigationTest : public DataSetTest, public ::testing::WithParamInterface<NavCase> {
 protected:
  void SetUp() override {
    Open(GetParam().rows, GetParam().buffers);
    // codes comes from a second NumberedRows call with the same count, so it matches the rows the
    // dataset was given.
    codes = CodesOf(NumberedRows(GetParam().rows));
  }
  std::vector<std::string> codes;
};

// For every position p the test reaches p from First, then checks that First and Last land on the
// ends and set Bof and Eof from there; with one row p is only 0.
TEST_P(NavigationTest, FirstAndLastDeliverTheEndsFromAnyPosition) {
  const int n = GetParam().rows;
  for (int p = 0; p < n; ++p) {
    ds->First();
    ds->MoveBy(p);
    ASSERT_EQ(Code(), codes[p]) << "moving to " << p;
    ds->First();
    EXPECT_EQ(Code(), codes.front()) << "First from " << p;
    EXPECT_TRUE(ds->Bof());
    ds->MoveBy(p);
    ds->Last();
    EXPECT_EQ(Code(), codes.back()) << "Last from " << p;
    EXPECT_TRUE(ds->Eof());
  }
}

TEST_P(NavigationTest, WalksVisitEveryRecordOnceInOrder) {
  std::vector<std::string> forward;
  // The forward walk ends when Next from the last record sets Eof; the backward walk collects in
  // reverse order and is flipped before comparing.
  for (ds->First(); !ds->Eof(); ds->Next()) forward.push_back(Code());
  EXPECT_EQ(forward, codes);

  std::vector<std::string> backward;
  for (ds->Last(); !ds->Bof(); ds->Prior()) backward.push_back(Code());
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, codes);
}

// Each step changes direction twice: Next then Prior from p, then Last followed by a move back to
// p before Next; p stops at n-2 so Next has a record to reach, and with one row the loop does not
// run.
TEST_P(NavigationTest, TurningAroundMovesOneRecord) {
  const int n = GetParam().rows;
  for (int p = 0; p + 1 < n; ++p) {
    ds->First();
    ds->MoveBy(p);
    ds->Next();
    ASSERT_EQ(Code(), codes[p + 1]) << "Next from " << p;
    ds->Prior();
    EXPECT_EQ(Code(), codes[p]) << "Prior after Next from " << p;
    ds->Last();
    ds->MoveBy(-(n - 1 - p));
    ASSERT_EQ(Code(), codes[p]);
    ds->Next();
    EXPECT_EQ(Code(), codes[p + 1]) << "Next after Prior to " << p;
  }
}

// MoveBy returns how many records it actually moved: from the first of 25 rows MoveBy(1000) gives
// 24, MoveBy(1) at the end gives 0 and MoveBy(-1000) gives -24; with one row both counts are 0.
TEST_P(NavigationTest, MoveByStopsAtTheEnds) {
  const int n = GetParam().rows;
  ds->First();
  EXPECT_EQ(ds->MoveBy(1000), n - 1);
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(Code(), codes.back());
  EXPECT_EQ(ds->MoveBy(1), 0);
  EXPECT_EQ(ds->MoveBy(-1000), -(n - 1));
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(Code(), codes.front());
}

// The row counts 1, 2, 3 and 25 are each paired with 1 and 10 buffers; only 25 rows exceed a
// 10-buffer window, so only those cases scroll, and the name generator turns {25, 10} into
// "25rows_10buffers".
INSTANTIATE_TEST_SUITE_P(RowsAndBuffers, NavigationTest,
                         ::testing::Values(NavCase{1, 1}, NavCase{1, 10}, NavCase{2, 1}, NavCase{2, 10}, NavCase{3, 1},
                                           NavCase{3, 10}, NavCase{25, 1}, NavCase{25, 10}),
                         [](const auto& info) {
                           return std::to_string(info.param.rows) + "rows_" + std::to_string(info.param.buffers) +
                                  "buffers";
                         });

// With no rows the dataset is at both ends at once, navigation does nothing, the Code field reads
// null and Delete raises EDatabaseError.
TEST_F(DataSetTest, EmptyDatasetIsAtBothEnds) {
  Open(0, 10);
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  ds->First();
  ds->Last();
  EXPECT_EQ(ds->MoveBy(1), 0);
  EXPECT_TRUE(ds->FieldByName("Code")->IsNull());
  EXPECT_THROW(ds->Delete(), EDatabaseError);
  ds->Edit();  // nothing to edit: inserts
  EXPECT_EQ(ds->State(), dsInsert);
}

// Ten buffers over 25 rows give a 10-row window that starts at record 1 with row 0 active.
TEST_F(DataSetTest, DataLinkWindowFollowsTheActiveRecord) {
  Open(25, 10);
  EXPECT_EQ(link.RecordCount(), 10);
  EXPECT_EQ(link.ActiveRecord(), 0);
  link.Log.clear();
  ds->MoveBy(12);  // nine moves inside the window, then three scrolls
  EXPECT_EQ(Code(), "0013");
  EXPECT_EQ(link.ActiveRecord(), 9);
  EXPECT_EQ(link.Log, std::vector<std::string>{"scrolled 3"});
  // MoveBy(-9) from record 13 reaches record 4, the top of the scrolled window, so the active row
  // returns to 0 without scrolling.
  ds->MoveBy(-9);
  EXPECT_EQ(link.ActiveRecord(), 0);
  ds->Last();
  EXPECT_EQ(link.ActiveRecord(), 9);
  EXPECT_EQ(link.RecordCount(), 10);
  // Reading another row of the window through the link.
  link.SetActiveRecord(0);
  // After Last the window holds records 16 to 25, so its row 0 is "0016"; row 10 lies past the 10
  // rows and raises EListError.
  EXPECT_EQ(Code(), "0016");
  link.SetActiveRecord(9);
  EXPECT_THROW(link.SetActiveRecord(10), EListError);
}

// A second link asking for 10 buffers raises the dataset's count from 1 to 10 and fills all 10
// while record 1 stays active; detaching it drops the count back to 1 and keeps the record reached
// meanwhile, "0016" after moving 15 from record 1, from which Next continues.
TEST_F(DataSetTest, BufferCountFollowsTheLinks) {
  Open(25, 1);
  EXPECT_EQ(ds->BufferCount(), 1);
  // grid is a local object, so it is detached from source before the test ends.
  TDataLink grid;
  grid.SetBufferCount(10);
  grid.SetDataSource(source);
  EXPECT_EQ(ds->BufferCount(), 10);
  EXPECT_EQ(ds->BufferRecordCount(), 10);
  EXPECT_EQ(Code(), "0001");
  ds->MoveBy(15);
  grid.SetDataSource(nullptr);
  EXPECT_EQ(ds->BufferCount(), 1);
  EXPECT_EQ(Code(), "0016");
  ds->Next();
  EXPECT_EQ(Code(), "0017");
}

// --- The cursor follows the active record -------------------------------------------

class CursorTest : public DataSetTest, public ::testing::WithParamInterface<int> {};

// With 10 buffers record 4 is already in the ring, so MoveBy(3) reads nothing and the recording
// cursor stays where the read-ahead stopped; Edit, Post and Delete must still change the row at
// index 3, so they reposition the cursor on the active record first, and after the delete the
// former fifth record is active.
TEST_P(CursorTest, EditPostAndDeleteActOnTheActiveRecord) {
  Open(25, GetParam());
  ds->First();
  ds->Log.clear();
  ds->MoveBy(3);
  if (GetParam() == 10) {
    EXPECT_TRUE(Calls("GetRecord").empty()) << "the fourth record is already buffered";
  }
  ASSERT_EQ(Code(), "0004");

  ds->Edit();
  ds->FieldByName("Name")->SetAsString("Changed");
  ds->Post();
  auto expected = NumberedRows(25);
  expected[3].Name = "Changed";
  EXPECT_EQ(ds->Rows, expected);

  ds->Delete();
  expected.erase(expected.begin() + 3);
  EXPECT_EQ(ds->Rows, expected);
  EXPECT_EQ(Code(), "0005");
}

INSTANTIATE_TEST_SUITE_P(Buffers, CursorTest, ::testing::Values(1, 10));

// --- Call sequences ---------------------------------------------------------------------

struct SequenceCase {
  const char* name;
  // act performs the operation; calls is the exact log it must leave, and aborts says whether act
  // must end in EAbort.
  std::function<void(TRecordingDataSet&)> act;
  std::vector<std::string> calls;
  bool aborts;
};
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class SequenceTest : public DataSetTest, public ::testing::WithParamInterface<SequenceCase> {};

void SetName(TRecordingDataSet& ds, const std::string& value) { ds.FieldByName("Name")->SetAsString(value); }

// Every sequence starts on the second record, and InternalSetToRecord is logged with the bookmark
// index plus one, so "2" is index 1; editing fires no scroll events.
const std::vector<std::string> kEditStart{"BeforeEdit", "InternalSetToRecord 2", "InternalEdit", "AfterEdit"};
// Inserting moves onto a new record, so BeforeScroll and AfterScroll surround the insert, and
// OnNewRecord runs between InternalInsert and AfterInsert.
const std::vector<std::string> kInsertStart{"BeforeInsert", "BeforeScroll", "InternalInsert",
                                            "OnNewRecord",  "AfterInsert",  "AfterScroll"};

// a is taken by value so the shared constants are copied, not changed.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_P(SequenceTest, RunsTheOperationsInOrder) {
  Open(3, 1);
  // One buffer and a move to the second record give the position every expected log assumes; the
  // log is cleared after LogEvents so it holds only the operation's own entries, and aborted or
  // not each case must end in browse state.
  ds->Next();
  ds->LogEvents();
  ds->Log.clear();
  if (GetParam().aborts) {
    EXPECT_THROW(GetParam().act(*ds), EAbort);
  } else {
    GetParam().act(*ds);
  }
  EXPECT_EQ(ds->Log, GetParam().calls);
  EXPECT_EQ(ds->State(), dsBrowse);
}

// Each case re-reads the current record after the internal step and before the After events; in
// the aborted cases the log stops at that re-read. The inserts log "InternalSetToRecord 0" because
// the new record's bookmark holds index -1, which leaves the cursor unchanged, while PostAppend
// goes to InternalLast instead.
INSTANTIATE_TEST_SUITE_P(
    Operations, SequenceTest,
    ::testing::Values(
        SequenceCase{"PostEdit",
                     [](TRecordingDataSet& d) {
                       d.Edit();
                       SetName(d, "X");
                       d.Post();
                     },
                     Join(kEditStart, {"BeforePost", "InternalSetToRecord 2", "InternalPost", "GetRecord(current)",
                                       "AfterPost"}),
                     false},
        SequenceCase{"CancelEdit",
                     [](TRecordingDataSet& d) {
                       d.Edit();
                       SetName(d, "X");
                       d.Cancel();
                     },
                     Join(kEditStart, {"BeforeCancel", "InternalSetToRecord 2", "InternalCancel",
                                       "GetRecord(current)", "AfterCancel"}),
                     false},
        SequenceCase{"Refresh", [](TRecordingDataSet& d) { d.Refresh(); },
                     {"BeforeRefresh", "InternalSetToRecord 2", "InternalRefresh", "GetRecord(current)",
                      "AfterRefresh"},
                     false},
        SequenceCase{"PostInsert",
                     [](TRecordingDataSet& d) {
                       d.Insert();
                       // Code is a required field, so the insert cases fill it before Post; "0009"
                       // fits its size of 4.
                       d.FieldByName("Code")->SetAsString("0009");
                       d.Post();
                     },
                     Join(kInsertStart, {"BeforePost", "InternalSetToRecord 0", "InternalPost",
                                         "GetRecord(current)", "AfterPost"}),
                     false},
        SequenceCase{"CancelInsert",
                     [](TRecordingDataSet& d) {
                       d.Insert();
                       d.Cancel();
                     },
                     Join(kInsertStart, {"BeforeCancel", "BeforeScroll", "InternalSetToRecord 0", "InternalCancel",
                                         "GetRecord(current)", "AfterCancel", "AfterScroll"}),
                     false},
        SequenceCase{"PostAppend",
                     [](TRecordingDataSet& d) {
                       d.Append();
                       d.FieldByName("Code")->SetAsString("0009");
                       d.Post();
                     },
                     Join(kInsertStart,
                          {"BeforePost", "InternalLast", "InternalPost", "GetRecord(current)", "AfterPost"}),
                     false},
        SequenceCase{"Delete", [](TRecordingDataSet& d) { d.Delete(); },
                     {"BeforeDelete", "BeforeScroll", "InternalSetToRecord 2", "InternalDelete", "GetRecord(current)",
                      "AfterDelete", "AfterScroll"},
                     false},
        SequenceCase{"PostEditAbortedInReread",
                     [](TRecordingDataSet& d) {
                       // AbortReadAfterPost makes InternalPost arm an abort that the following
                       // GetRecord(current) raises.
                       d.AbortReadAfterPost = true;
                       d.Edit();
                       SetName(d, "X");
                       d.Post();
                     },
                     Join(kEditStart, {"BeforePost", "InternalSetToRecord 2", "InternalPost", "GetRecord(current)"}),
                     true},
        SequenceCase{"RefreshAbortedInReread",
                     [](TRecordingDataSet& d) {
                       // AbortReadAfterRefresh arms the same abort from InternalRefresh, so the
                       // refresh stops at its re-read.
                       d.AbortReadAfterRefresh = true;
                       d.Refresh();
                     },
                     {"BeforeRefresh", "InternalSetToRecord 2", "InternalRefresh", "GetRecord(current)"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataSetTest, PostAndAppendLeaveTheNewValuesShown) {
  Open(3, 1);
  ds->Next();
  ds->AbortReadAfterPost = true;
  ds->Edit();
  SetName(*ds, "Kept");
  // Rows[1] is the record Next moved to; the flag is cleared afterwards so the later posts re-read
  // normally.
  EXPECT_THROW(ds->Post(), EAbort);
  EXPECT_EQ(ds->Rows[1].Name, "Kept") << "the aborted re-read comes after the record is stored";
  ds->AbortReadAfterPost = false;

  // Append puts the new row at the end of Rows; Name was never set, so it is stored as the empty
  // string, and the new row stays active.
  ds->Append();
  ds->FieldByName("Code")->SetAsString("0009");
  ds->Post();
  EXPECT_EQ(ds->Rows.back(), (TRecordingRow{"0009", ""}));
  EXPECT_EQ(Code(), "0009");

  // AppendRecord takes values in field order, Code then Name, and goes through InternalAddRecord
  // with append set instead of InternalPost, ending in browse state.
  ds->AppendRecord({Variant("0010"), Variant("Added")});
  EXPECT_EQ(Calls("InternalAddRecord"), std::vector<std::string>{"InternalAddRecord(append)"});
  EXPECT_EQ(ds->Rows.back(), (TRecordingRow{"0010", "Added"}));
  EXPECT_EQ(Code(), "0010");
  EXPECT_EQ(ds->State(), dsBrowse);
}

// --- Refusals and errors ------------------------------------------------------------------

TEST_F(DataSetTest, ReadOnlyDatasetRefusesEveryChange) {
  Open(3, 1);
  ds->ReadOnly = true;
  // Events are logged so that any Before event reached by a refused change would show up in Log.
  ds->LogEvents();
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"Edit", [&] { ds->Edit(); }},
      {"Insert", [&] { ds->Insert(); }},
      {"Append", [&] { ds->Append(); }},
      {"Delete", [&] { ds->Delete(); }},
      {"AppendRecord", [&] { ds->AppendRecord({Variant("0009")}); }}};
  // Each change must raise the read-only error before any event or internal step runs and leave
  // state and rows untouched; the log is cleared per change so an entry names the change that
  // produced it.
  for (const auto& [name, change] : changes) {
    ds->Log.clear();
    try {
      change();
      ADD_FAILURE() << name << " was not refused";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), "Cannot modify a read-only dataset") << name;
    }
    EXPECT_EQ(ds->State(), dsBrowse) << name;
    EXPECT_TRUE(ds->Log.empty()) << name << " ran " << ds->Log.front();
  }
  EXPECT_EQ(ds->Rows, NumberedRows(3));
}

TEST_F(DataSetTest, FieldByNameOfAnUnknownNameRaises) {
  Open(1, 1);
  try {
    ds->FieldByName("Nope");
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Nope' not found");
  }
  // Unlike FieldByName, FindField reports an unknown name with nullptr, and the lookup ignores
  // case: "cODE" yields the first field, Code.
  EXPECT_EQ(ds->FindField("Nope"), nullptr);
  EXPECT_EQ(ds->FieldByName("cODE"), ds->Fields()[0]);
}

TEST_F(DataSetTest, FailedPostKeepsTheEditAndItsValues) {
  Open(3, 1);
  // RefusePost makes InternalPost throw "post refused" before Rows changes, so the dataset stays
  // in edit with the typed value.
  ds->RefusePost = true;
  ds->Edit();
  SetName(*ds, "Typed");
  EXPECT_THROW(ds->Post(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_EQ(Name(), "Typed");

  // The error event may turn the failure into the silent abort, or fix the
  // cause and retry.
  ds->OnPostError = [](TDataSet*, const Exception&, TDataAction& action) { action = daAbort; };
  // Setting action to daAbort turns the refusal into EAbort while the edit stays open.
  EXPECT_THROW(ds->Post(), EAbort);
  EXPECT_EQ(ds->State(), dsEdit);
  // The handler clears RefusePost and asks for a retry, so this Post stores "Typed" in the first
  // row and returns to browse.
  ds->OnPostError = [this](TDataSet*, const Exception& e, TDataAction& action) {
    EXPECT_EQ(e.Message(), "post refused");
    ds->RefusePost = false;
    action = daRetry;
  };
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->Rows[0].Name, "Typed");
  // The handler is removed so the required-field error below reaches the caller.
  ds->OnPostError = nullptr;

  // Code is declared required in InternalInitFieldDefs, so posting an insert with only Name set
  // fails and keeps the insert open; "12345" has five characters against Code's size of 4.
  ds->Insert();
  SetName(*ds, "No code");
  try {
    ds->Post();
    ADD_FAILURE() << "a required field was left empty";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Code' must have a value");
  }
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_THROW(ds->FieldByName("Code")->SetAsString("12345"), EDatabaseError) << "longer than the size";
}

// In browse state both writing a field and Post raise EDatabaseError.
TEST_F(DataSetTest, WritingAFieldNeedsEditMode) {
  Open(1, 1);
  try {
    SetName(*ds, "X");
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
  }
  EXPECT_THROW(ds->Post(), EDatabaseError);
}

// --- What data sources and links hear ----------------------------------------------------------

TEST_F(DataSetTest, LinksHearStateRecordAndDataChanges) {
  Open(3, 1);
  // OnStateChange fires for three changes below: to edit, back to browse on Cancel, and to
  // inactive on Close.
  int stateChanges = 0;
  source->OnStateChange = [&](TObject*) { ++stateChanges; };
  link.Log.clear();

  ds->Edit();
  SetName(*ds, "X");
  ds->Cancel();
  // With controls disabled the two Next calls are not reported one by one; the expected log has no
  // entry per move.
  ds->DisableControls();
  ds->Next();
  ds->Next();
  ds->EnableControls();
  EXPECT_EQ(Code(), "0003");
  ds->Close();

  // "field Name" comes from the deFieldChange event that SetFieldData raises when the name is
  // written.
  EXPECT_EQ(link.Log, (std::vector<std::string>{"editing", "record", "field Name", "not editing", "changed", "changed",
                                                "inactive"}));
  EXPECT_EQ(stateChanges, 3);
}

// link.Edit starts an edit through the source while AutoEdit is on, as it is after Open; with
// AutoEdit off it returns false and the state stays browse.
TEST_F(DataSetTest, DataSourceAutoEditStartsAnEdit) {
  Open(2, 1);
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(ds->State(), dsEdit);
  ds->Cancel();
  source->SetAutoEdit(false);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds->State(), dsBrowse);
}

// Freeing the dataset leaves the source with no dataset, the link inactive and the source in
// dsInactive; ds is cleared so nothing later in the test uses the freed object.
TEST_F(DataSetTest, FreeingTheDatasetDetachesItsDataSource) {
  Open(2, 10);
  ds->Free();
  ds = nullptr;
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(source->State(), dsInactive);
}

}  // namespace
