// Run-time class information: each class names its parent, how to create it,
// its published properties in declared order and its published methods. Form
// files are read and written through this information only.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qdb {

class TObject;
class TPersistent;
class TComponent;
class TCollection;
class TCollectionItem;

// Compares ASCII letters without regard to case (names of properties,
// components, classes and methods).
struct TNoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
bool SameText(const std::string& a, const std::string& b);
std::string LowerCaseAscii(std::string text);

// The names of an enumeration's values, in ordinal order (first value 0).
struct TEnumInfo {
  std::vector<std::string> Names;
  // The ordinal of a name (any letter case), or -1.
  int IndexOf(const std::string& name) const;
};

// Named integer constants that a form may use instead of the number
// (colours: clBtnFace, clWindowText, ...).
struct TIdentMap {
  std::vector<std::pair<std::string, std::int64_t>> Entries;
  std::optional<std::int64_t> ToInt(const std::string& ident) const;
  std::optional<std::string> ToIdent(std::int64_t value) const;
};

enum class TPropKind {
  Integer,     // int64 value; may have named constants (TIdentMap)
  Boolean,     // bool value
  Float,       // double value
  String,      // UTF-8 text
  Enum,        // ordinal, written by name
  Set,         // bit mask of ordinals, written as [a, b]
  Binary,      // bytes, written as {hex}
  StringList,  // an owned TStringList reached through Object
  Collection,  // an owned TCollection reached through Object
  Class,       // an owned persistent (a font, say) whose own properties are nested
  Component,   // a reference to another component, resolved by name
  Event,       // a method pointer, bound by published method name
};

using TPropValue = std::variant<std::int64_t, bool, double, std::string>;

struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Integer;
  const TEnumInfo* Enum = nullptr;    // Enum and Set kinds
  const TIdentMap* Idents = nullptr;  // Integer kind, optional
  // Scalar kinds (Integer, Boolean, Float, String, Enum, Set, Binary).
  std::function<TPropValue(const TObject&)> Get;
  std::function<void(TObject&, const TPropValue&)> Set;
  // No default: always stored. Otherwise stored only when different.
  std::optional<TPropValue> Default;
  // Extra condition for storing (empty: stored).
  std::function<bool(const TObject&)> Stored;
  // StringList, Collection and Class kinds: the owned object.
  std::function<TPersistent*(TObject&)> Object;
  // Component kind.
  std::function<TComponent*(const TObject&)> GetRef;
  std::function<void(TObject&, TComponent*)> SetRef;
  // Event kind: the bound method's name, and binding by name on a root.
  std::function<std::string(const TObject&)> GetMethodName;
  std::function<void(TObject&, TComponent* root, const std::string& method)> BindMethod;
};

class TClassInfo {
 public:
  using ComponentFactory = std::function<TComponent*(TComponent* owner)>;
  using ItemFactory = std::function<TCollectionItem*(TCollection* collection)>;
  // Binds a published method to an instance: answers a std::function of the
  // method's own signature, wrapped in std::any.
  using MethodBinder = std::function<std::any(TObject& instance)>;

  TClassInfo(std::string name, const TClassInfo* parent) : name_(std::move(name)), parent_(parent) {}

  const std::string& Name() const { return name_; }
  const TClassInfo* Parent() const { return parent_; }
  bool InheritsFrom(const TClassInfo& other) const;

  // Every published property, ancestors' first, each class in declared order.
  std::vector<const TPropInfo*> AllProperties() const;
  const TPropInfo* FindProperty(const std::string& name) const;
  const MethodBinder* FindMethod(const std::string& name) const;
  // Sets the published field of that name on a root (a form) to a component
  // read into it; answers false when the class has no such field. Raises
  // when the component does not fit the field's type.
  bool SetPublishedField(TObject& root, const std::string& name, TComponent* component) const;

  // Creation: a component with an owner, or an item in a collection. Empty
  // when the class cannot be created by name.
  const ComponentFactory& ComponentCreator() const { return componentFactory_; }
  const ItemFactory& ItemCreator() const { return itemFactory_; }

 private:
  template <class C>
  friend class TClassBuilder;

  std::string name_;
  const TClassInfo* parent_;
  std::vector<TPropInfo> props_;
  std::map<std::string, MethodBinder, TNoCaseLess> methods_;
  std::map<std::string, std::function<void(TObject&, TComponent*)>, TNoCaseLess> fields_;
  ComponentFactory componentFactory_;
  ItemFactory itemFactory_;
};

// Maps class names to class information for the form reader. A program
// registers the classes its forms may hold; nothing is registered by itself.
class TClassRegistry {
 public:
  void Register(const TClassInfo& info);
  const TClassInfo* Find(const std::string& name) const;

 private:
  std::map<std::string, const TClassInfo*, TNoCaseLess> classes_;
};

}  // namespace qdb
