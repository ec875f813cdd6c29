// The engine creator and the procedure / trigger collection classes.
#include "engine/Brevix_TLB.h"

#include "core/ClassBuilder.h"

namespace qdb {

std::shared_ptr<IFileDataSet> CoFileDataSet::Create() {
  // The thread is initialised here as well, so a creator called before any dataset exists still
  // reaches the runtime; the result of the call is not looked at.
  CoInitialize();
  return CreateComObjectAs<IFileDataSet>(CLASS_FileDataSet);
}

const TEnumInfo& TProcParamIOTypeNames() {
  // The names follow the declaration order of TProcParamIOType, one per value: pmInput then
  // pmResult.
  static const TEnumInfo info{{"pmInput", "pmResult"}};
  return info;
}

const TEnumInfo& TCallTriggerTimingNames() {
  // Nine names, one per TCallTriggerTiming value in declaration order; BuildDisplayName's label
  // table uses the same order.
  static const TEnumInfo info{{"trgDisabled", "trgBeforeInsert", "trgAfterInsert", "trgBeforeEdit", "trgAfterEdit",
                               "trgBeforeDelete", "trgAfterDelete", "trgBeforePost", "trgAfterPost"}};
  return info;
}

// ---- TDbMethods ----

const TClassInfo& TDbMethods::StaticClass() {
  // Registers no properties of its own; the class of its items comes from the ItemClass the
  // dataset passes, TDbProcItem.
  static const TClassInfo info = TClassBuilder<TDbMethods>("TDbMethods", &TOwnedCollection::StaticClass()).Build();
  return info;
}

// The cast relies on every item being built from the TDbProcItem class the dataset hands to the
// constructor.
TDbProcItem* TDbMethods::Items(int index) const { return static_cast<TDbProcItem*>(TCollection::Items(index)); }

// ---- TDbProcParamItem ----

const TClassInfo& TDbProcParamItem::StaticClass() {
  // ItemCreatable lets the collection make items from this class info; Value is registered with a
  // setter that leaves the display name alone, while Descrip and InOutType rebuild it.
  static const TClassInfo info =
      TClassBuilder<TDbProcParamItem>("TDbProcParamItem", &TCollectionItem::StaticClass())
          .ItemCreatable()
          .Str("Descrip", &TDbProcParamItem::Descrip, &TDbProcParamItem::SetDescrip)
          .Str("Value", &TDbProcParamItem::Value, &TDbProcParamItem::SetValue)
          .Enum("InOutType", TProcParamIOTypeNames(), &TDbProcParamItem::InOutType, &TDbProcParamItem::SetInOutType,
                pmInput)
          .Build();
  return info;
}

TDbProcParamItem::TDbProcParamItem(TCollection* Collection) : TCollectionItem(Collection) {
  FInOutType = pmInput;
  // A fresh item shows "< Input > Param : NewProcParam" until Descrip or InOutType is set.
  FDisplayText = BuildDisplayName();
}

void TDbProcParamItem::SetDescrip(const std::string& value) {
  FDescrip = value;
  SetDisplayName(BuildDisplayName());
}

void TDbProcParamItem::SetInOutType(TProcParamIOType value) {
  FInOutType = value;
  SetDisplayName(BuildDisplayName());
}

std::string TDbProcParamItem::BuildDisplayName() const {
  // For example, pmResult with Descrip "Total" gives "( Result ) Param : Total"; pmInput with an
  // empty Descrip gives "< Input > Param : NewProcParam".
  std::string text = FInOutType == pmResult ? "( Result ) " : "< Input > ";
  text += "Param : ";
  text += FDescrip.empty() ? "NewProcParam" : FDescrip;
  return text;
}

void TDbProcParamItem::Assign(const TPersistent* Source) {
  // The fields are written directly rather than through the setters, which is why the display text
  // is not rebuilt.
  if (const auto* other = dynamic_cast<const TDbProcParamItem*>(Source)) {
    FDescrip = other->FDescrip;
    FValue = other->FValue;
    FInOutType = other->FInOutType;
    return;
  }
  // Any other kind of source is handed to the base class.
  TCollectionItem::Assign(Source);
}

// ---- TDbProcParams ----

const TClassInfo& TDbProcParams::StaticClass() {
  static const TClassInfo info = TClassBuilder<TDbProcParams>("TDbProcParams", &TOwnedCollection::StaticClass()).Build();
  return info;
}

TDbProcParams::TDbProcParams(TPersistent* Owner, const TClassInfo& ItemClass)
    : TOwnedCollection(Owner, ItemClass), FOwnerRef(Owner) {}

TDbProcParams::~TDbProcParams() { FOwnerRef = nullptr; }

// The cast holds because TDbProcItem builds this collection with TDbProcParamItem as its item
// class.
TDbProcParamItem* TDbProcParams::Add() { return static_cast<TDbProcParamItem*>(TCollection::Add()); }

TDbProcParamItem* TDbProcParams::Items(int index) const {
  return static_cast<TDbProcParamItem*>(TCollection::Items(index));
}

// ---- TDbProcItem ----

const TClassInfo& TDbProcItem::StaticClass() {
  // ProcParams is registered with a getter only; writes go through SetProcParams, which copies.
  static const TClassInfo info =
      TClassBuilder<TDbProcItem>("TDbProcItem", &TCollectionItem::StaticClass())
          .ItemCreatable()
          .Enum("TriggerTime", TCallTriggerTimingNames(), &TDbProcItem::TriggerTime, &TDbProcItem::SetTriggerTime,
                trgDisabled)
          .Bool("BeATrigger", &TDbProcItem::BeATrigger, &TDbProcItem::SetBeATrigger, false)
          .Str("ProcDescrip", &TDbProcItem::ProcDescrip, &TDbProcItem::SetProcDescrip)
          .Collection("ProcParams", &TDbProcItem::ProcParams)
          .Event("OnExecuteProc", &TDbProcItem::OnExecuteProc)
          .Build();
  return info;
}

TDbProcItem::TDbProcItem(TCollection* Collection) : TCollectionItem(Collection) {
  // BuildDisplayName does not touch FProcParams, so the text can be built before the parameters
  // exist.
  FDisplayText = BuildDisplayName();
  // The parameters belong to whoever owns the collection (the dataset).
  TPersistent* owner = Collection ? Collection->GetOwner() : nullptr;
  FProcParams = new TDbProcParams(owner, TDbProcParamItem::StaticClass());
}

// The item owns its parameter collection, so it goes with the item.
TDbProcItem::~TDbProcItem() { FreeAndNil(FProcParams); }

void TDbProcItem::SetTriggerTime(TCallTriggerTiming value) {
  FTriggerTime = value;
  SetDisplayName(BuildDisplayName());
}

void TDbProcItem::SetBeATrigger(bool value) {
  FBeATrigger = value;
  SetDisplayName(BuildDisplayName());
}

void TDbProcItem::SetProcDescrip(const std::string& value) {
  FProcDescrip = value;
  SetDisplayName(BuildDisplayName());
}

void TDbProcItem::SetProcParams(const TDbProcParams* value) {
  // Replacing the owned collection would leak or share it: copy instead.
  if (value && value != FProcParams) FProcParams->Assign(value);
}

// For example, a trigger at trgAfterPost named "Audit" gives "DB Trigger - [ AfterPost    ] :
// Audit( )", and an unnamed non-trigger gives "DB Procedure : NewProcedure( )"; TriggerTime is
// ignored when BeATrigger is false.
std::string TDbProcItem::BuildDisplayName() const {
  static const char* const kLabels[] = {
      "[ *Disabled* ] : ", "[ BeforeInsert ] : ", "[ AfterInsert  ] : ", "[ BeforeEdit   ] : ", "[ AfterEdit    ] : ",
      "[ BeforeDelete ] : ", "[ AfterDelete  ] : ", "[ BeforePost   ] : ", "[ AfterPost    ] : ",
  };
  std::string text;
  if (FBeATrigger) {
    text = "DB Trigger - ";
    const auto timing = static_cast<unsigned>(FTriggerTime);
    // A timing outside the nine labels adds no label, giving for example "DB Trigger - NewTrigger(
    // )".
    if (timing < sizeof kLabels / sizeof kLabels[0]) text += kLabels[timing];
  } else {
    text = "DB Procedure : ";
  }
  if (!FProcDescrip.empty())
    text += FProcDescrip + "( )";
  else
    text += FBeATrigger ? "NewTrigger( )" : "NewProcedure( )";
  return text;
}

void TDbProcItem::Assign(const TPersistent* Source) {
  if (const auto* other = dynamic_cast<const TDbProcItem*>(Source)) {
    FProcDescrip = other->FProcDescrip;
    FBeATrigger = other->FBeATrigger;
    FTriggerTime = other->FTriggerTime;
    while (FProcParams->Count() > 0) FProcParams->Delete(0);
    for (int i = 0; i < other->FProcParams->Count(); ++i) FProcParams->Add()->Assign(other->FProcParams->Items(i));
    // The handler itself is copied, so both items run the same handler.
    OnExecuteProc = other->OnExecuteProc;
    return;
  }
  TCollectionItem::Assign(Source);
}

}  // namespace qdb
