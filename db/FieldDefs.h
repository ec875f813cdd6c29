// TFieldDef and TFieldDefs: the description of a dataset's columns (name,
// data type, size, required attribute) from which default fields are made.
#pragma once

#include <cstdint>
#include <string>

#include "core/Collection.h"
#include "core/TypeInfo.h"

namespace qdb {

class TComponent;
class TDataSet;
class TField;

// Data types of fields. Only text is supported by the field classes; the
// enumeration is where other types join.
enum TFieldType { ftUnknown, ftString };
const TEnumInfo& FieldTypeNames();

// Attributes of a field definition, stored as a set (bit n is value n).
enum TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
const TEnumInfo& FieldAttributeNames();
using TFieldAttributes = std::int64_t;
constexpr TFieldAttributes FieldAttr(TFieldAttribute a) { return TFieldAttributes{1} << a; }

class TFieldDef : public TCollectionItem {
  QDB_CLASS(TFieldDef)

 public:
  explicit TFieldDef(TCollection* Collection);

  const std::string& Name() const { return name_; }
  void SetName(const std::string& value);
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType value);
  // Characters for text fields (code points, not bytes).
  int Size() const { return size_; }
  void SetSize(int value);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes value);
  bool Required() const { return (attributes_ & FieldAttr(faRequired)) != 0; }
  void SetRequired(bool value);
  // The position in the definitions, from 1.
  int FieldNo() const { return Index() + 1; }

  std::string GetDisplayName() const override { return name_; }
  void Assign(const TPersistent* Source) override;

  // A new field of this definition's type, owned by Owner and attached to
  // DataSet. Raises EDatabaseError for a type without a field class.
  TField* CreateField(TComponent* Owner, TDataSet* DataSet) const;

 private:
  std::string name_;
  TFieldType dataType_ = ftUnknown;
  int size_ = 0;
  TFieldAttributes attributes_ = 0;
};

class TFieldDefs : public TOwnedCollection {
  QDB_CLASS(TFieldDefs)

 public:
  explicit TFieldDefs(TPersistent* Owner);

  TFieldDef* Items(int index) const;
  using TCollection::Add;
  // Appends a definition and answers it.
  TFieldDef* Add(const std::string& Name, TFieldType DataType, int Size = 0, bool Required = false);
  // The definition of that name (any letter case), or nullptr.
  TFieldDef* Find(const std::string& Name) const;
  int IndexOf(const std::string& Name) const;
};

}  // namespace qdb
