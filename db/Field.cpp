// Fields: values of the active record through the dataset, text fields, and
// the field list.
#include "db/Field.h"

#include <algorithm>
#include <cstring>

#include "core/ClassBuilder.h"
#include "core/Exceptions.h"
#include "db/DBConsts.h"
#include "db/DataSet.h"

namespace qdb {

// The position of each name is its enum value, so the order must match TFieldKind.
const TEnumInfo& FieldKindNames() {
  static const TEnumInfo info{{"fkData", "fkCalculated", "fkLookup", "fkInternalCalc", "fkAggregate"}};
  return info;
}

// Bit n of a provider flag set takes name n, so the order must match TProviderFlag.
const TEnumInfo& ProviderFlagNames() {
  static const TEnumInfo info{{"pfInUpdate", "pfInWhere", "pfInKey", "pfHidden"}};
  return info;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each code point is
// counted once, at its lead byte. For example, "aé" is three bytes but counts 2.
int Utf8Length(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The streamed defaults given here match the member initialisers: ProviderFlags
// pfInUpdate|pfInWhere, ReadOnly and Required false, Visible true.
const TClassInfo& TField::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TField>("TField", &TComponent::StaticClass())
          .Enum("FieldKind", FieldKindNames(), &TField::FieldKind, &TField::SetFieldKind, static_cast<int>(fkData))
          .Str("FieldName", &TField::FieldName, &TField::SetFieldName)
          .Set("ProviderFlags", ProviderFlagNames(), &TField::ProviderFlags, &TField::SetProviderFlags,
               ProviderFlag(pfInUpdate) | ProviderFlag(pfInWhere))
          .Bool("ReadOnly", &TField::ReadOnly, &TField::SetReadOnly, false)
          .Bool("Required", &TField::Required, &TField::SetRequired, false)
          .Bool("Visible", &TField::Visible, &TField::SetVisible, true)
          .Build();
  return info;
}

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

// Leaving the list stops the dataset's TFields from keeping a dangling pointer.
TField::~TField() {
  if (dataSet_) dataSet_->fields_.Remove(this);
}

// Both datasets are checked before anything changes, so a throw leaves the field in its old list.
void TField::SetDataSet(TDataSet* value) {
  if (value == dataSet_) return;
  if (dataSet_ && dataSet_->Active()) throw EDatabaseError(dbconsts::DataSetOpen);
  if (value && value->Active()) throw EDatabaseError(dbconsts::DataSetOpen);
  if (dataSet_) dataSet_->fields_.Remove(this);
  dataSet_ = value;
  if (dataSet_) dataSet_->fields_.Add(this);
}

void TField::SetFieldName(const std::string& value) {
  if (dataSet_ && dataSet_->Active()) throw EDatabaseError(dbconsts::DataSetOpen);
  fieldName_ = value;
}

void TField::SetSize(int value) {
  if (dataSet_ && dataSet_->Active()) throw EDatabaseError(dbconsts::DataSetOpen);
  size_ = value;
}

int TField::Index() const { return dataSet_ ? dataSet_->fields_.IndexOf(this) : -1; }

// Only a missing dataset raises. With no active buffer (closed or not yet filled) the answer is
// false, which is read as null.
bool TField::GetData(void* Buffer) const {
  if (!dataSet_) throw EDatabaseError(dbconsts::FieldHasNoDataSet(fieldName_));
  if (!dataSet_->ActiveBuffer()) return false;
  return dataSet_->GetFieldData(const_cast<TField*>(this), Buffer);
}

// Checks run in order: dataset, then read-only, then edit or insert state. Only then does the
// dataset store the value.
void TField::SetData(const void* Buffer) {
  if (!dataSet_) throw EDatabaseError(dbconsts::FieldHasNoDataSet(fieldName_));
  if (readOnly_) throw EDatabaseError(dbconsts::FieldReadOnly(fieldName_));
  const TDataSetState state = dataSet_->State();
  if (state != dsEdit && state != dsInsert) throw EDatabaseError(dbconsts::NotEditing);
  dataSet_->SetFieldData(this, Buffer);
}

// A nullptr buffer asks only whether a value exists.
bool TField::IsNull() const { return !GetData(nullptr); }

// A non-null value always comes back as a text Variant.
Variant TField::GetAsVariant() const { return IsNull() ? Variant::Null() : Variant(GetAsString()); }

// An unassigned or null Variant clears the field; any other value is written through its text
// form.
void TField::SetValue(const Variant& value) {
  if (value.IsEmptyOrNull())
    Clear();
  else
    SetAsString(value.AsString());
}

Variant TField::OldValue() const { return dataSet_ ? dataSet_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this)) : Variant::Null(); }

Variant TField::NewValue() const { return dataSet_ ? dataSet_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this)) : Variant::Null(); }

TComponent* TField::GetParentComponent() const { return dataSet_; }

void TField::SetParentComponent(TComponent* value) {
  // A form reader offers the form itself as the parent of top-level
  // components; only a dataset makes a field's parent.
  if (auto* dataSet = dynamic_cast<TDataSet*>(value)) SetDataSet(dataSet);
}

const TClassInfo& TStringField::StaticClass() {
  static const TClassInfo info = TClassBuilder<TStringField>("TStringField", &TField::StaticClass())
                                     .Creatable()
                                     .Int("Size", &TStringField::Size, &TStringField::SetSize, 20)
                                     .Build();
  return info;
}

// SetSize is allowed here because no dataset is attached yet. The 20 matches the streamed default.
TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftString);
  SetSize(20);
}

// DataSize is Size*4+1 bytes: room for Size code points of up to four bytes each, plus the zero
// byte. Size 20 gives 81. strnlen cuts the text at the first zero.
std::string TStringField::GetAsString() const {
  std::string buffer(static_cast<std::size_t>(DataSize()), '\0');
  if (!GetData(buffer.data())) return {};
  buffer.resize(strnlen(buffer.data(), buffer.size()));
  return buffer;
}

// The limit is counted in code points, not bytes. An empty text is written as nullptr, so it is
// stored as null.
void TStringField::SetAsString(const std::string& value) {
  if (Utf8Length(value) > Size()) throw EDatabaseError(dbconsts::FieldTooLong(FieldName(), Size()));
  SetData(value.empty() ? nullptr : value.c_str());
}

TField* TFields::Fields(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return list_[static_cast<std::size_t>(index)];
}

int TFields::IndexOf(const TField* field) const {
  auto it = std::find(list_.begin(), list_.end(), field);
  return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

// Matching ignores letter case, and when names repeat the first one wins.
TField* TFields::FindField(const std::string& name) const {
  for (TField* f : list_)
    if (SameText(f->FieldName(), name)) return f;
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) throw EDatabaseError(dbconsts::FieldNotFound(name));
  return f;
}

// Erase-remove drops every occurrence and does nothing if the field is absent.
void TFields::Remove(TField* field) { list_.erase(std::remove(list_.begin(), list_.end(), field), list_.end()); }

}  // namespace qdb
