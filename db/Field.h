// TField (a column of a dataset, read and written through the dataset's
// active record), TStringField (text values) and TFields (a dataset's list of
// fields).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Component.h"
#include "core/Variant.h"
#include "db/FieldDefs.h"

namespace qdb {

class TDataSet;

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
const TEnumInfo& FieldKindNames();

// How a provider treats a field when it resolves changes itself: pfInKey
// marks the fields that find a record.
enum TProviderFlag { pfInUpdate, pfInWhere, pfInKey, pfHidden };
const TEnumInfo& ProviderFlagNames();
using TProviderFlags = std::int64_t;
constexpr TProviderFlags ProviderFlag(TProviderFlag f) { return TProviderFlags{1} << f; }

class TField : public TComponent {
  QDB_CLASS(TField)

 public:
  explicit TField(TComponent* AOwner);
  // Leaves its dataset's field list.
  ~TField() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Moves the field to another dataset's list (nullptr: none). Raises
  // EDatabaseError when either dataset is open.
  void SetDataSet(TDataSet* value);
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& value);
  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind value) { fieldKind_ = value; }
  // Characters for text fields.
  int Size() const { return size_; }
  void SetSize(int value);
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  // Characters a grid column shows; the size unless set.
  int DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : size_; }
  void SetDisplayWidth(int value) { displayWidth_ = value; }
  // The column title; the field name unless set.
  std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const std::string& value) { displayLabel_ = value; }
  TProviderFlags ProviderFlags() const { return providerFlags_; }
  void SetProviderFlags(TProviderFlags value) { providerFlags_ = value; }
  // The number of the field definition the field is bound to (from 1), 0
  // while unbound.
  int FieldNo() const { return fieldNo_; }
  // The position in the dataset's field list, or -1.
  int Index() const;

  // Bytes a value buffer of this field needs (GetData / SetData).
  virtual int DataSize() const = 0;

  // Values of the dataset's active record. Reading a field of a closed
  // dataset answers null; writing needs the dataset in edit or insert mode
  // and raises EDatabaseError otherwise (and for a read-only field).
  bool IsNull() const;
  std::string AsString() const { return GetAsString(); }
  virtual void SetAsString(const std::string& value) = 0;
  Variant Value() const { return GetAsVariant(); }
  virtual void SetValue(const Variant& value);
  // The value before the record was changed, and the changed value: what
  // they hold depends on the dataset (a change log keeps the old value;
  // otherwise both are the current value).
  Variant OldValue() const;
  Variant NewValue() const;
  std::string DisplayText() const { return GetAsString(); }
  // Makes the value null.
  void Clear() { SetData(nullptr); }

  // Raw access through the dataset: GetData fills Buffer (DataSize bytes;
  // may be nullptr to ask for null only) and answers false for null.
  bool GetData(void* Buffer) const;
  void SetData(const void* Buffer);

  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* value) override;

 protected:
  virtual std::string GetAsString() const = 0;
  virtual Variant GetAsVariant() const;
  void SetDataType(TFieldType value) { dataType_ = value; }

 private:
  friend class TDataSet;

  TDataSet* dataSet_ = nullptr;
  std::string fieldName_;
  TFieldType dataType_ = ftUnknown;
  TFieldKind fieldKind_ = fkData;
  int size_ = 0;
  bool required_ = false;
  bool readOnly_ = false;
  bool visible_ = true;
  int displayWidth_ = 0;
  std::string displayLabel_;
  TProviderFlags providerFlags_ = ProviderFlag(pfInUpdate) | ProviderFlag(pfInWhere);
  int fieldNo_ = 0;
};

// A text field. Size counts characters (Unicode code points); a value buffer
// holds the UTF-8 bytes followed by a zero byte. An empty text is null.
class TStringField : public TField {
  QDB_CLASS(TStringField)

 public:
  explicit TStringField(TComponent* AOwner);

  int DataSize() const override { return Size() * 4 + 1; }
  // Raises EDatabaseError when the value has more characters than Size.
  void SetAsString(const std::string& value) override;

 protected:
  std::string GetAsString() const override;
};

// Counts the code points of a UTF-8 text.
int Utf8Length(std::string_view text);

// The fields of a dataset in order. The list does not own its fields; the
// dataset frees them.
class TFields {
 public:
  int Count() const { return static_cast<int>(list_.size()); }
  // Raises EListError for an index out of range.
  TField* Fields(int index) const;
  TField* operator[](int index) const { return Fields(index); }
  int IndexOf(const TField* field) const;
  // The field of that name (any letter case), or nullptr.
  TField* FindField(const std::string& name) const;
  // Raises EDatabaseError "Field 'X' not found".
  TField* FieldByName(const std::string& name) const;

  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }

 private:
  friend class TField;
  friend class TDataSet;
  void Add(TField* field) { list_.push_back(field); }
  void Remove(TField* field);

  std::vector<TField*> list_;
};

}  // namespace qdb
