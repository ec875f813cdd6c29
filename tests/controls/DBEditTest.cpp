// The bound edit: its texts collected into the record when the engine posts
// (new and edited records, blank texts, key fields, a handler replacing the
// value), typing that starts an edit, Enter moving the focus, and assigning
// the field name. Against the recording fake engine, on offscreen widgets.
#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "tests/controls/ControlsTestSupport.h"

using namespace qdb;
using namespace qdb::testing;

namespace {

class DBEdit : public FakeTableForm {
 protected:
  void SetUp() override {
    FakeTableForm::SetUp();
    id = AddEdit("IdEdit", "ID", 0);
    name = AddEdit("NameEdit", "Name", 30);
    qty = AddEdit("QtyEdit", "Qty", 60);
    engine().ClearCalls();
  }
  // The calls from the post up to the end of the collection of values
  // (the state change that follows it starts with "GetState").
  Strings CollectCalls() {
    Strings all = Calls();
    Strings collected;
    bool inPost = false;
    int statesAsked = 0;
    for (const std::string& call : all) {
      if (call == "Post") {
        inPost = true;
        continue;
      }
      if (!inPost) continue;
      if (call == "GetState" && ++statesAsked > 2) break;
      collected.push_back(call);
    }
    return collected;
  }
  TQuorvelDBEdit* id = nullptr;
  TQuorvelDBEdit* name = nullptr;
  TQuorvelDBEdit* qty = nullptr;
};

TEST_F(DBEdit, ANewRecordTakesTheEditsThatShowSomethingKeysIncluded) {
  auto* noField = AddEdit("NoField", "  ", 90);
  AddLabel("NameLabel", "Name");
  engine().Append();
  EXPECT_EQ(name->Text(), "");
  id->SetText("004");
  name->SetText(" Kiwi");
  qty->SetText("   ");
  noField->SetText("ignored");

  Strings events;
  name->OnBeforeSetData = [&](TComponent* sender, std::string old, std::string& value) {
    events.push_back(sender->Name() + " before '" + old + "' '" + value + "'");
    value = " KIWI";
  };
  name->OnAfterSetData = [&](TComponent*, std::string value) {
    events.push_back("after '" + value + "', edit shows '" + name->Text() + "'");
  };
  engine().ClearCalls();
  engine().Post();
  EXPECT_EQ(CollectCalls(),
            (Strings{"GetState", "SetFieldValue('ID', '004')", "SetFieldValue('Name', ' KIWI')", "GetState"}));
  EXPECT_EQ(events, (Strings{"NameEdit before '' ' Kiwi'", "after ' KIWI', edit shows ' Kiwi'"}));
  EXPECT_EQ(engine().Rows().back(), (Strings{"004", " KIWI", ""}));
}

TEST_F(DBEdit, AnEditedRecordTakesEveryChangedNonKeyEditEvenEmptyButNeverAKey) {
  engine().SetRecNo(2);
  EXPECT_EQ(qty->Text(), "7");
  engine().Edit();
  id->SetText("999");
  name->SetText("");
  qty->SetText("12 ");
  std::string oldSeen;
  qty->OnBeforeSetData = [&](TComponent*, std::string old, std::string& value) {
    oldSeen = old;
    value = "13";
  };
  engine().ClearCalls();
  engine().Post();
  EXPECT_EQ(CollectCalls(), (Strings{"GetState", "GetState", "IsKeyField('ID')", "IsKeyField('Name')",
                                     "GetFieldValue('Name')", "SetFieldValue('Name', '')", "IsKeyField('Qty')",
                                     "GetFieldValue('Qty')", "SetFieldValue('Qty', '13')"}));
  EXPECT_EQ(oldSeen, "7");
  EXPECT_EQ(engine().Rows()[1], (Strings{"002", "", "13"}));
  EXPECT_EQ(id->Text(), "002");  // refreshed after the post
}

// An edit contributes only a text changed in it since a value from the
// record was last shown there: while a record is edited the edits are not
// refreshed, and one left alone must not write back what it showed before.
TEST_F(DBEdit, OnlyEditsChangedSinceTheyWereRefreshedAreWritten) {
  engine().SetRecNo(2);
  qty->SetText("8");
  name->SetText("Pip");
  engine().SetRecNo(3);  // refreshed: both show record 3 again, unchanged
  ASSERT_EQ(qty->Text(), "1");
  engine().Edit();
  engine().SetFieldValue("Name", "Elsewhere");  // what another control wrote
  TypeText(*qty, "2");
  bool nameEventRaised = false;
  name->OnBeforeSetData = [&](TComponent*, std::string, std::string&) { nameEventRaised = true; };
  engine().ClearCalls();
  engine().Post();
  EXPECT_EQ(CollectCalls(), (Strings{"GetState", "GetState", "IsKeyField('Qty')", "GetFieldValue('Qty')",
                                     "SetFieldValue('Qty', '12')"}));
  EXPECT_FALSE(nameEventRaised);
  EXPECT_EQ(engine().Rows()[2], (Strings{"003", "Elsewhere", "12"}));
}

TEST_F(DBEdit, TypingStartsAnEditOnlyOnAnOpenBrowsingTableAndNeverOnAKeyField) {
  form->Show();
  engine().SetRecNo(2);
  std::string stateInHandler;
  name->OnKeyPress = [&](TObject*, TKeyChar&) { stateInHandler = engine().State(); };

  name->SetFocus();
  engine().ClearCalls();
  TypeText(*name, "s");
  EXPECT_EQ(stateInHandler, "Browse");  // the ordinary event comes first
  EXPECT_EQ(engine().State(), "Edit");
  EXPECT_EQ(name->Text(), "Pears");
  EXPECT_EQ(Calls(), (Strings{"GetActive", "GetState", "IsKeyField('Name')", "GetRecNo", "Edit"}));
  // Already editing: asked, but nothing started.
  TypeText(*name, "!");
  EXPECT_EQ(Calls(), (Strings{"GetActive", "GetState"}));
  EXPECT_EQ(name->Text(), "Pears!");
  engine().Cancel();
  EXPECT_EQ(name->Text(), "Pear");

  // A key field: the character is typed, no edit starts, and the next
  // refresh shows the stored value again.
  id->SetFocus();
  engine().ClearCalls();
  TypeText(*id, "9");
  EXPECT_EQ(Calls(), (Strings{"GetActive", "GetState", "IsKeyField('ID')"}));
  EXPECT_EQ(id->Text(), "0029");
  EXPECT_EQ(engine().State(), "Browse");
  source->RefreshControls();
  EXPECT_EQ(id->Text(), "002");

  // A new record, a closed table, no data source: characters only.
  engine().Append();
  name->SetFocus();
  engine().ClearCalls();
  TypeText(*name, "K");
  EXPECT_EQ(Calls(), (Strings{"GetActive", "GetState"}));
  EXPECT_EQ(name->Text(), "K");
  engine().Cancel();
  ds->SetActive(false);
  engine().ClearCalls();
  TypeText(*name, "x");
  EXPECT_EQ(Calls(), (Strings{"GetActive"}));
  name->SetDataSource(nullptr);
  TypeText(*name, "y");
  EXPECT_EQ(Calls(), Strings{});
  EXPECT_EQ(name->Text(), "xy");
}

TEST_F(DBEdit, EnterMovesTheFocusOnSkippingWhatCannotTakeItAndWrapsFromTheLast) {
  form->Show();
  name->SetEnabled(false);
  id->SetFocus();
  engine().RecordQueries(false);
  engine().ClearCalls();
  SendKey(*id, Qt::Key_Return, "\r");
  EXPECT_TRUE(qty->Focused());
  SendKey(*qty, Qt::Key_Return, "\r");
  EXPECT_TRUE(id->Focused());
  // Enter never starts an edit.
  EXPECT_EQ(Calls(), Strings{});
  EXPECT_EQ(engine().State(), "Browse");

  // Nothing after this edit can take the focus: it stays.
  qty->SetEnabled(false);
  SendKey(*id, Qt::Key_Return, "\r");
  EXPECT_TRUE(id->Focused());

  // From the last place the first control gets the focus unasked; one that
  // cannot take it raises.
  qty->SetEnabled(true);
  id->SetEnabled(false);
  EXPECT_THROW(qty->FocusNextControl(), EInvalidOperation);
}

TEST_F(DBEdit, AssigningTheFieldShowsItsValueOnlyWhenTheTableIsOpen) {
  bool eventRaised = false;
  id->OnBeforeGetData = [&](TComponent*, std::string) { eventRaised = true; };
  engine().ClearCalls();
  id->SetDataField("Qty");
  EXPECT_EQ(id->Text(), "3");
  EXPECT_FALSE(eventRaised);
  EXPECT_EQ(Calls(), (Strings{"GetFieldValue('Qty')"}));

  id->SetDataField("   ");
  EXPECT_EQ(id->DataField(), "   ");
  EXPECT_EQ(id->Text(), "3");
  ds->SetActive(false);
  engine().ClearCalls();
  id->SetDataField("Name");
  EXPECT_EQ(id->DataField(), "Name");
  EXPECT_EQ(id->Text(), "");  // emptied by the close, not filled by the assignment
  EXPECT_EQ(Calls(), Strings{});
}

}  // namespace
