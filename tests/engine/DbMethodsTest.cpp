// Procedures and triggers: display names, setters, Assign and streaming.
#include <gtest/gtest.h>

#include "core/ClassBuilder.h"
#include "core/Exceptions.h"
#include "engine/Brevix_TLB.h"

using namespace qdb;

namespace {

// Items are created with the TDbProcItem class and owned by the collection, which belongs to
// owner.
class DbMethodsTest : public ::testing::Test {
 protected:
  TComponent owner{nullptr};
  TDbMethods methods{&owner, TDbProcItem::StaticClass()};
  // Add returns the base item type; the cast holds because the collection was built with
  // TDbProcItem as its item class.
  TDbProcItem* NewItem() { return static_cast<TDbProcItem*>(methods.Add()); }
};

TEST_F(DbMethodsTest, ItemDisplayNames) {
  struct Case {
    bool trigger;
    TCallTriggerTiming timing;
    const char* descrip;
    const char* expected;
  };
  // Procedures ignore the timing; trigger timings are padded to the width of BeforeDelete so the
  // names line up, and a timing outside the known values drops the bracket part entirely.
  const Case cases[] = {
      {false, trgDisabled, "", "DB Procedure : NewProcedure( )"},
      {false, trgBeforePost, "Recalc", "DB Procedure : Recalc( )"},
      {true, trgDisabled, "", "DB Trigger - [ *Disabled* ] : NewTrigger( )"},
      {true, trgBeforeInsert, "D", "DB Trigger - [ BeforeInsert ] : D( )"},
      {true, trgAfterInsert, "D", "DB Trigger - [ AfterInsert  ] : D( )"},
      {true, trgBeforeEdit, "D", "DB Trigger - [ BeforeEdit   ] : D( )"},
      {true, trgAfterEdit, "D", "DB Trigger - [ AfterEdit    ] : D( )"},
      {true, trgBeforeDelete, "D", "DB Trigger - [ BeforeDelete ] : D( )"},
      {true, trgAfterDelete, "D", "DB Trigger - [ AfterDelete  ] : D( )"},
      {true, trgBeforePost, "D", "DB Trigger - [ BeforePost   ] : D( )"},
      {true, trgAfterPost, "D", "DB Trigger - [ AfterPost    ] : D( )"},
      {true, static_cast<TCallTriggerTiming>(9), "D", "DB Trigger - D( )"},
  };
  // A fresh item, before any setter, already shows the placeholder name.
  EXPECT_EQ(NewItem()->GetDisplayName(), "DB Procedure : NewProcedure( )");
  for (const Case& c : cases) {
    TDbProcItem* item = NewItem();
    item->SetBeATrigger(c.trigger);
    item->SetTriggerTime(c.timing);
    item->SetProcDescrip(c.descrip);
    EXPECT_EQ(item->GetDisplayName(), c.expected);
  }
  // Clearing the description brings the placeholder back.
  TDbProcItem* item = NewItem();
  item->SetProcDescrip("X");
  item->SetProcDescrip("");
  EXPECT_EQ(item->GetDisplayName(), "DB Procedure : NewProcedure( )");
}

TEST_F(DbMethodsTest, ParameterDisplayNamesAndValue) {
  TDbProcParams* params = NewItem()->ProcParams();
  EXPECT_EQ(params->GetOwner(), &owner);  // parameters belong to the dataset
  TDbProcParamItem* p = params->Add();
  // The value never shows in the name; the description replaces the NewProcParam placeholder, and
  // the direction switches the prefix from < Input > to ( Result ).
  EXPECT_EQ(p->GetDisplayName(), "< Input > Param : NewProcParam");
  p->SetValue("42");
  EXPECT_EQ(p->GetDisplayName(), "< Input > Param : NewProcParam");
  p->SetDescrip("Qty");
  EXPECT_EQ(p->GetDisplayName(), "< Input > Param : Qty");
  p->SetInOutType(pmResult);
  EXPECT_EQ(p->GetDisplayName(), "( Result ) Param : Qty");
  p->SetDisplayName("custom");  // stored as given
  EXPECT_EQ(p->GetDisplayName(), "custom");
}

TEST_F(DbMethodsTest, AssignCopiesDataAndParametersButKeepsDisplayNames) {
  TDbProcItem* source = NewItem();
  source->SetBeATrigger(true);
  source->SetTriggerTime(trgBeforePost);
  source->SetProcDescrip("Check");
  int fired = 0;
  source->OnExecuteProc = [&](TDbProcItem*, const std::string&, bool&) { ++fired; };
  for (int i = 0; i < 3; ++i) {
    TDbProcParamItem* p = source->ProcParams()->Add();
    p->SetDescrip(std::string("S").append(std::to_string(i)));
    p->SetValue(std::string("v").append(std::to_string(i)));
    p->SetInOutType(i == 2 ? pmResult : pmInput);
  }
  TDbProcItem* target = NewItem();
  // The target starts with five parameters against the source's three; after Assign exactly three
  // remain, so the extra two are dropped.
  for (int i = 0; i < 5; ++i) target->ProcParams()->Add()->SetDescrip(std::string("T").append(std::to_string(i)));
  const std::string before = target->GetDisplayName();

  target->Assign(source);
  // The item's own display name survives Assign, even though description, trigger flag and timing
  // all change.
  EXPECT_EQ(target->GetDisplayName(), before);
  EXPECT_EQ(target->ProcDescrip(), "Check");
  EXPECT_TRUE(target->BeATrigger());
  EXPECT_EQ(target->TriggerTime(), trgBeforePost);
  ASSERT_EQ(target->ProcParams()->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    TDbProcParamItem* p = target->ProcParams()->Items(i);
    EXPECT_EQ(p->Descrip(), "S" + std::to_string(i));
    EXPECT_EQ(p->Value(), "v" + std::to_string(i));
    EXPECT_EQ(p->InOutType(), i == 2 ? pmResult : pmInput);
    EXPECT_EQ(p->GetDisplayName(), "< Input > Param : NewProcParam");  // as created
  }
  bool abort = false;
  ASSERT_TRUE(target->OnExecuteProc.Assigned());
  // The handler was copied with the rest: calling it on the target runs the source's lambda.
  target->OnExecuteProc(target, "user", abort);
  EXPECT_EQ(fired, 1);

  TStringList unrelated;
  // Assign accepts only its own item class: a string list and a procedure item given to a
  // parameter item both raise.
  EXPECT_THROW(target->Assign(&unrelated), EAssignError);
  EXPECT_THROW(target->ProcParams()->Items(0)->Assign(source), EAssignError);
}

TEST(CoFileDataSetTest, RaisesWhenNoEngineIsRegistered) {
  // With the class unregistered the factory has nothing to make, so Create raises.
  TComObjectFactory::Instance().Unregister(CLASS_FileDataSet);
  EXPECT_THROW(CoFileDataSet::Create(), EOleSysError);
  EXPECT_EQ(CoInitialize(), 1);  // repeating the initialisation is harmless
}

}  // namespace
