// Field definitions and their collection.
#include "db/FieldDefs.h"

#include "core/ClassBuilder.h"
#include "core/Exceptions.h"
#include "db/DBConsts.h"
#include "db/Field.h"

namespace qdb {

// The position of each name is its TFieldType value, so new types must be appended in enum order.
const TEnumInfo& FieldTypeNames() {
  static const TEnumInfo info{{"ftUnknown", "ftString"}};
  return info;
}

// Set bit n takes name n, so the order must match TFieldAttribute.
const TEnumInfo& FieldAttributeNames() {
  static const TEnumInfo info{{"faHiddenCol", "faReadonly", "faRequired", "faLink", "faUnNamed", "faFixed"}};
  return info;
}

const TClassInfo& TFieldDef::StaticClass() {
  static const TClassInfo info = TClassBuilder<TFieldDef>("TFieldDef", &TCollectionItem::StaticClass())
                                     .ItemCreatable()
                                     .Str("Name", &TFieldDef::Name, &TFieldDef::SetName)
                                     .Set("Attributes", FieldAttributeNames(), &TFieldDef::Attributes,
                                          &TFieldDef::SetAttributes, 0)
                                     .Enum("DataType", FieldTypeNames(), &TFieldDef::DataType, &TFieldDef::SetDataType,
                                           static_cast<int>(ftUnknown))
                                     .Int("Size", &TFieldDef::Size, &TFieldDef::SetSize, 0)
                                     .Build();
  return info;
}

TFieldDef::TFieldDef(TCollection* Collection) : TCollectionItem(Collection) {}

// Every setter stores its value and then calls Changed, once per assignment.
void TFieldDef::SetName(const std::string& value) {
  name_ = value;
  Changed();
}

void TFieldDef::SetDataType(TFieldType value) {
  dataType_ = value;
  Changed();
}

void TFieldDef::SetSize(int value) {
  size_ = value;
  Changed();
}

void TFieldDef::SetAttributes(TFieldAttributes value) {
  attributes_ = value;
  Changed();
}

// Only the faRequired bit is touched, and the other attributes stay. For example, faReadonly alone
// (2) becomes 6 when Required is set. Going through SetAttributes means Changed fires.
void TFieldDef::SetRequired(bool value) {
  SetAttributes(value ? (attributes_ | FieldAttr(faRequired)) : (attributes_ & ~FieldAttr(faRequired)));
}

// The four members are copied directly, so Changed fires once instead of once per setter. Any
// source that is not a TFieldDef goes to the base class.
void TFieldDef::Assign(const TPersistent* Source) {
  if (const auto* other = dynamic_cast<const TFieldDef*>(Source)) {
    name_ = other->name_;
    dataType_ = other->dataType_;
    size_ = other->size_;
    attributes_ = other->attributes_;
    Changed();
    return;
  }
  TCollectionItem::Assign(Source);
}

// An unsupported type raises before anything is allocated. Any failure while the new field is
// being set up frees it and rethrows, so no half-made field stays owned by Owner. SetDataSet runs
// last: it raises when the dataset is open, and a field that failed earlier never joins the list.
TField* TFieldDef::CreateField(TComponent* Owner, TDataSet* DataSet) const {
  TField* field = nullptr;
  switch (dataType_) {
    case ftString:
      field = new TStringField(Owner);
      break;
    default:
      throw EDatabaseError(dbconsts::FieldTypeUnsupported(name_));
  }
  try {
    field->SetFieldName(name_);
    if (size_ > 0) field->SetSize(size_);  // else the field class's own default
    field->SetRequired(Required());
    field->SetReadOnly((attributes_ & FieldAttr(faReadonly)) != 0);
    field->SetDataSet(DataSet);
  } catch (...) {
    field->Free();
    throw;
  }
  return field;
}

const TClassInfo& TFieldDefs::StaticClass() {
  static const TClassInfo info = TClassBuilder<TFieldDefs>("TFieldDefs", &TOwnedCollection::StaticClass()).Build();
  return info;
}

TFieldDefs::TFieldDefs(TPersistent* Owner) : TOwnedCollection(Owner, TFieldDef::StaticClass()) {}

TFieldDef* TFieldDefs::Items(int index) const { return static_cast<TFieldDef*>(TCollection::Items(index)); }

// Each of the four setters calls Changed, so one Add gives four notifications after the item is
// created.
TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required) {
  auto* def = static_cast<TFieldDef*>(TCollection::Add());
  def->SetName(Name);
  def->SetDataType(DataType);
  def->SetSize(Size);
  def->SetRequired(Required);
  return def;
}

// Matching ignores letter case, and when names repeat the first one wins.
TFieldDef* TFieldDefs::Find(const std::string& Name) const {
  const int i = IndexOf(Name);
  return i < 0 ? nullptr : Items(i);
}

int TFieldDefs::IndexOf(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), Name)) return i;
  return -1;
}

}  // namespace qdb
