// The data source: its list of bound controls, its link to the dataset,
// the refresh of edits and labels, the navigators' enabling table with the
// order of the engine's questions, and the dataset's notifications relayed
// through it. All against the recording fake engine.
#include <gtest/gtest.h>

#include <functional>

#include "core/ClassBuilder.h"
#include "core/Exceptions.h"
#include "tests/controls/ControlsTestSupport.h"

using namespace qdb;
using namespace qdb::testing;
using qdb::test::RecordingEngine;

namespace {

// Classes derived from the bound controls: registered like any other, but
// no broadcast may touch them.
class TMyDBEdit : public TQuorvelDBEdit {
  QDB_CLASS(TMyDBEdit)
 public:
  using TQuorvelDBEdit::TQuorvelDBEdit;
};
class TMyDBNavigator : public TQuorvelDBNavigator {
  QDB_CLASS(TMyDBNavigator)
 public:
  using TQuorvelDBNavigator::TQuorvelDBNavigator;
};

}  // namespace

const TClassInfo& TMyDBEdit::StaticClass() {
  static const TClassInfo info = TClassBuilder<TMyDBEdit>("TMyDBEdit", &TQuorvelDBEdit::StaticClass()).Build();
  return info;
}
const TClassInfo& TMyDBNavigator::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TMyDBNavigator>("TMyDBNavigator", &TQuorvelDBNavigator::StaticClass()).Build();
  return info;
}

namespace {

using DataSource = FakeTableForm;

Strings Names(const TQuorvelDataSource& source) {
  return source.Controls().ToVector();
}

TEST_F(DataSource, RegistrationKeepsOrderOnceEachAndBroadcastsFollowIt) {
  auto* name = AddEdit("NameEdit", "Name");
  auto* label = AddLabel("QtyLabel", "Qty");
  auto* nav = AddNavigator("Nav");
  auto* id = AddEdit("IdEdit", "ID");
  EXPECT_EQ(Names(*source), (Strings{"NameEdit", "QtyLabel", "Nav", "IdEdit"}));

  source->RegisterDBEdit(name);  // already there: nothing happens
  source->RegisterDBText(nullptr);
  source->UnregisterNavigator(nullptr);
  EXPECT_EQ(Names(*source), (Strings{"NameEdit", "QtyLabel", "Nav", "IdEdit"}));

  // The list keeps the name a control had when it registered; binding the
  // same source again takes the control out and appends it anew.
  name->SetName("Renamed");
  name->SetDataSource(source);
  EXPECT_EQ(Names(*source), (Strings{"QtyLabel", "Nav", "IdEdit", "Renamed"}));
  EXPECT_EQ(source->Controls().Objects(3), name);
  EXPECT_EQ(source->Controls().Objects(1), nav);

  // Refreshing walks the list in that order.
  Strings shown;
  for (TQuorvelDBEdit* e : {name, id})
    e->OnBeforeGetData = [&shown](TComponent* sender, std::string value) {
      shown.push_back(sender->Name() + "=" + value);
    };
  source->RefreshControls();
  EXPECT_EQ(shown, (Strings{"IdEdit=001", "Renamed=Apple"}));
  EXPECT_EQ(label->Caption(), "3");

  // A control that is not registered cannot be taken out.
  auto* stranger = new TQuorvelDBEdit(form);
  EXPECT_THROW(source->UnregisterDBEdit(stranger), EListError);
  label->SetDataSource(nullptr);
  EXPECT_EQ(Names(*source), (Strings{"Nav", "IdEdit", "Renamed"}));
}

TEST_F(DataSource, DestroyedControlsAndSourcesAreNeverReached) {
  auto* edit = AddEdit("E", "Name");
  auto* label = AddLabel("L", "Name");
  auto* nav = AddNavigator("N");
  auto* kept = AddEdit("Kept", "Qty");
  edit->Free();
  label->Free();
  nav->Free();
  EXPECT_EQ(Names(*source), (Strings{"Kept"}));
  engine().Next();  // data change: navigators and controls refreshed
  EXPECT_EQ(kept->Text(), "7");

  // A data source owned elsewhere goes first: the controls and the dataset
  // let go of it, and the engine's notifications reach nobody.
  auto* other = new TQuorvelDataSource(nullptr);
  other->SetDataSet(ds);
  auto* otherNav = AddNavigator("N2");
  otherNav->SetDataSource(other);
  kept->SetDataSource(other);
  other->Free();
  EXPECT_EQ(kept->DataSource(), nullptr);
  EXPECT_EQ(otherNav->DataSource(), nullptr);
  EXPECT_EQ(ds->DataSource(), nullptr);
  kept->SetText("typed");
  engine().Prior();
  EXPECT_EQ(kept->Text(), "typed");
}

TEST_F(DataSource, ControlsOfDerivedClassesStayListedButAreIgnored) {
  auto* mine = new TMyDBEdit(form);
  mine->SetDataField("Name");
  mine->SetText("mine");
  mine->SetDataSource(source);
  auto* myNav = new TMyDBNavigator(form);
  myNav->SetDataSource(source);
  auto* plain = AddEdit("Plain", "Name");
  EXPECT_EQ(source->Controls().Count(), 3);

  myNav->SetButtonsEnabled(true, false, true, false, true, false, true, false, true, false);
  engine().Next();
  EXPECT_EQ(plain->Text(), "Pear");
  EXPECT_EQ(mine->Text(), "mine");
  EXPECT_EQ(Flags(*myNav), "1010101010");

  // Nor do their texts go into a new record.
  engine().Append();
  mine->SetText("Kiwi");
  plain->SetText("");
  engine().SetFieldValue("ID", "009");
  engine().ClearCalls();
  engine().Post();
  for (const std::string& call : Calls()) EXPECT_EQ(call.find("SetFieldValue"), std::string::npos) << call;
}

TEST_F(DataSource, LinkingADatasetSetsItsBackReferenceAndShowsAnOpenTable) {
  auto* other = new TQuorvelDataSource(form);
  auto* edit = new TQuorvelDBEdit(form);
  edit->SetDataField("Name");
  edit->SetDataSource(other);
  edit->SetText("before");

  // A dataset serves one data source: the second link redirects it.
  other->SetDataSet(ds);
  EXPECT_EQ(ds->DataSource(), other);
  EXPECT_EQ(source->DataSet(), ds);
  EXPECT_EQ(edit->Text(), "Apple");  // the table is open: shown at once

  other->SetDataSet(nullptr);
  EXPECT_EQ(ds->DataSource(), nullptr);

  // A closed table shows nothing until it opens.
  ds->SetActive(false);
  edit->SetText("before");
  other->SetDataSet(ds);
  EXPECT_EQ(edit->Text(), "before");
  ds->SetActive(true);
  EXPECT_EQ(edit->Text(), "Apple");

  // The dataset's end clears the link.
  ds->Free();
  EXPECT_EQ(other->DataSet(), nullptr);
  EXPECT_EQ(source->DataSet(), nullptr);
  other->RefreshControls();
  other->UpdateNavigators();
  EXPECT_EQ(edit->Text(), "Apple");
}

TEST_F(DataSource, RefreshShowsTheRecordInsertEmptiesEditFreezesClosedShowsNames) {
  auto* name = AddEdit("NameEdit", "Name");
  auto* qty = AddLabel("QtyLabel", "Qty");
  auto* blankEdit = AddEdit("BlankEdit", "   ");
  auto* blankLabel = AddLabel("BlankLabel", "");
  blankEdit->SetText("mine");
  blankLabel->SetCaption("mine");

  Strings events;
  name->OnBeforeGetData = [&](TComponent*, std::string v) {
    events.push_back("before " + v + " over " + name->Text());
  };
  name->OnAfterGetData = [&](TComponent*, std::string v) { events.push_back("after " + v + " shows " + name->Text()); };
  engine().ClearCalls();
  source->RefreshControls();
  EXPECT_EQ(name->Text(), "Apple");
  EXPECT_EQ(qty->Caption(), "3");
  EXPECT_EQ(blankEdit->Text(), "mine");
  EXPECT_EQ(blankLabel->Caption(), "mine");
  EXPECT_EQ(events, (Strings{"before Apple over ", "after Apple shows Apple"}));
  // The state is asked once, then again for each edit and label; blank
  // field names are never asked for.
  EXPECT_EQ(Calls(), (Strings{"GetState", "GetState", "GetActive", "GetFieldValue('Name')", "GetState", "GetActive",
                              "GetFieldValue('Qty')", "GetState", "GetActive", "GetState", "GetActive"}));

  // While a record is edited nothing is refreshed at all.
  engine().Edit();
  name->SetText("typed");
  engine().ClearCalls();
  source->RefreshControls();
  source->RefreshFieldControls();
  EXPECT_EQ(name->Text(), "typed");
  EXPECT_EQ(Calls(), (Strings{"GetState", "GetState"}));
  engine().Cancel();

  // A new record empties edits and labels, blank ones too; the field
  // controls' own refresh still shows what the engine holds.
  engine().Append();
  EXPECT_EQ(name->Text(), "");
  EXPECT_EQ(qty->Caption(), "");
  EXPECT_EQ(blankEdit->Text(), "");
  EXPECT_EQ(blankLabel->Caption(), "");
  engine().SetFieldValue("Name", "Kiwi");
  source->RefreshFieldControls();
  EXPECT_EQ(name->Text(), "Kiwi");
  source->RefreshControls();
  EXPECT_EQ(name->Text(), "");
  engine().Cancel();

  // A closed table: edits empty, labels show their own names.
  blankEdit->SetText("mine");
  ds->SetActive(false);
  EXPECT_EQ(name->Text(), "");
  EXPECT_EQ(blankEdit->Text(), "");
  EXPECT_EQ(qty->Caption(), "QtyLabel");
  EXPECT_EQ(blankLabel->Caption(), "BlankLabel");
}

TEST_F(DataSource, NavigatorButtonsFollowTheEngineStateInTheOrderOfItsQuestions) {
  auto* nav = AddNavigator("Nav");
  RecordingEngine& e = engine();
  auto reopen = [&](std::vector<std::vector<std::string>> rows) {
    ds->SetActive(false);
    e.SetTable({{"ID", 3, true, true}, {"Name", 10}, {"Qty", 5}}, std::move(rows));
    ds->SetActive(true);
  };
  const std::vector<std::vector<std::string>> three = {{"001"}, {"002"}, {"003"}};
  // "InActive", "Browse" and its three questions, "Insert", "Edit".
  const Strings fourStates = {"GetState", "GetState", "GetState", "GetState"};
  const Strings atFirst = {"GetState", "GetState", "GetDataReadOnly", "GetIsFirst", "GetState", "GetState"};
  const Strings pastFirst = {"GetState",  "GetState", "GetDataReadOnly", "GetIsFirst",
                             "GetIsLast", "GetState", "GetState"};
  const Strings readOnly = {"GetState", "GetState", "GetDataReadOnly", "GetState", "GetState"};

  struct Case {
    const char* name;
    std::function<void()> setup;
    const char* flags;  // First Prior Next Last Add Edit Delete Query Post Cancel
    Strings asked;
  };
  const std::vector<Case> cases = {
      {"inactive", [&] { ds->SetActive(false); }, "0000000000", fourStates},
      {"first record", [&] { reopen(three); }, "0111111100", atFirst},
      {"middle record",
       [&] {
         reopen(three);
         e.SetRecNo(2);
       },
       "1111111100", pastFirst},
      {"last record",
       [&] {
         reopen(three);
         e.Last();
       },
       "1110111100", pastFirst},
      {"single record", [&] { reopen({{"001"}}); }, "0111111100", atFirst},
      {"read-only table",
       [&] {
         ds->SetActive(false);
         ds->SetDataReadOnly(true);
         reopen(three);
         e.SetRecNo(2);
       },
       "1111000100", readOnly},
      {"insert",
       [&] {
         ds->SetActive(false);
         ds->SetDataReadOnly(false);
         reopen(three);
         e.Append();
       },
       "0000000011", fourStates},
      {"edit",
       [&] {
         reopen(three);
         e.Edit();
       },
       "0000000011", fourStates},
      {"another state leaves the buttons",
       [&] {
         reopen(three);
         e.Answer("GetState", "Cancel");
       },
       "1010101010", fourStates},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    nav->SetButtonsEnabled(true, false, true, false, true, false, true, false, true, false);
    e.ClearCalls();
    source->UpdateNavigators();
    EXPECT_EQ(Flags(*nav), c.flags);
    EXPECT_EQ(Calls(), c.asked);
  }
}

TEST_F(DataSource, DatasetRelaysDataChangeToNavigatorsThenControlsAndStateChangeToNavigators) {
  auto* nav = AddNavigator("Nav");
  auto* edit = AddEdit("NameEdit", "Name");
  engine().ClearCalls();
  engine().Next();
  EXPECT_EQ(Calls(), (Strings{"Next", "GetState", "GetState", "GetDataReadOnly", "GetIsFirst", "GetIsLast", "GetState",
                              "GetState", "GetState", "GetState", "GetActive", "GetFieldValue('Name')"}));
  EXPECT_EQ(edit->Text(), "Pear");
  EXPECT_EQ(Flags(*nav), "1111111100");

  // Starting an edit changes the state only: the buttons follow, the edit
  // keeps its text.
  edit->SetText("Pe");
  engine().Edit();
  EXPECT_EQ(Calls(), (Strings{"Edit", "GetState", "GetState", "GetState", "GetState"}));
  EXPECT_EQ(Flags(*nav), "0000000011");
  EXPECT_EQ(edit->Text(), "Pe");
}

}  // namespace
