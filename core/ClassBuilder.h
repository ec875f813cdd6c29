// TClassBuilder: declares a class's run-time information in its
// implementation file, with its published properties in order:
//
//   const TClassInfo& TFoo::StaticClass() {
//     static const TClassInfo info = TClassBuilder<TFoo>("TFoo", &TComponent::StaticClass())
//         .Creatable()
//         .Bool("Active", &TFoo::Active, &TFoo::SetActive, false)
//         .Build();
//     return info;
//   }
//
// Getters may be const member functions or data members; setters may be
// member functions taking the value or data members. A property declared
// without a default is always stored.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "core/Collection.h"
#include "core/Component.h"
#include "core/Events.h"
#include "core/Exceptions.h"
#include "core/StringList.h"
#include "core/TypeInfo.h"

namespace qdb {

template <class C>
class TClassBuilder {
 public:
  TClassBuilder(std::string name, const TClassInfo* parent) : info_(std::move(name), parent) {}

  // Components created by name from a form file: new C(owner).
  TClassBuilder& Creatable() {
    info_.componentFactory_ = [](TComponent* owner) -> TComponent* { return new C(owner); };
    return *this;
  }
  // Collection items created by their collection: new C(collection).
  TClassBuilder& ItemCreatable() {
    info_.itemFactory_ = [](TCollection* collection) -> TCollectionItem* { return new C(collection); };
    return *this;
  }

  template <class G, class S>
  TClassBuilder& Int(std::string name, G get, S set, std::optional<std::int64_t> def = std::nullopt,
                     const TIdentMap* idents = nullptr) {
    TPropInfo p = Scalar<std::int64_t>(std::move(name), TPropKind::Integer, get, set, def);
    p.Idents = idents;
    return Add(std::move(p));
  }
  template <class G, class S>
  TClassBuilder& Bool(std::string name, G get, S set, std::optional<bool> def = std::nullopt) {
    return Add(Scalar<bool>(std::move(name), TPropKind::Boolean, get, set, def));
  }
  template <class G, class S>
  TClassBuilder& Float(std::string name, G get, S set, std::optional<double> def = std::nullopt) {
    return Add(Scalar<double>(std::move(name), TPropKind::Float, get, set, def));
  }
  template <class G, class S>
  TClassBuilder& Str(std::string name, G get, S set) {
    // One shared empty default rather than a temporary per call: GCC 12
    // takes the temporary's destruction in a long builder chain for a read
    // of an uninitialised string (-Wmaybe-uninitialized at -O3).
    static const std::optional<std::string> none;
    return Add(Scalar<std::string>(std::move(name), TPropKind::String, get, set, none));
  }
  template <class G, class S>
  TClassBuilder& Str(std::string name, G get, S set, const std::optional<std::string>& def) {
    return Add(Scalar<std::string>(std::move(name), TPropKind::String, get, set, def));
  }
  template <class G, class S>
  TClassBuilder& Binary(std::string name, G get, S set) {
    return Add(Scalar<std::string>(std::move(name), TPropKind::Binary, get, set, std::optional<std::string>(std::string())));
  }
  // An enumeration property; the value type is the getter's enum type.
  template <class G, class S>
  TClassBuilder& Enum(std::string name, const TEnumInfo& names, G get, S set, std::optional<int> def = std::nullopt) {
    std::optional<std::int64_t> d;
    if (def) d = *def;
    TPropInfo p = Scalar<std::int64_t>(std::move(name), TPropKind::Enum, get, set, d);
    p.Enum = &names;
    return Add(std::move(p));
  }
  // A set property held as a bit mask (bit n is the enumeration value n).
  template <class G, class S>
  TClassBuilder& Set(std::string name, const TEnumInfo& names, G get, S set, std::optional<std::int64_t> def = 0) {
    TPropInfo p = Scalar<std::int64_t>(std::move(name), TPropKind::Set, get, set, def);
    p.Enum = &names;
    return Add(std::move(p));
  }

  // An owned object property (a string list, a collection, or a persistent
  // with properties of its own such as a font). The getter answers a pointer
  // or reference to the owned object; reading a form fills it in place.
  template <class G>
  TClassBuilder& Object(std::string name, TPropKind kind, G get) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = kind;
    p.Object = [get](TObject& o) -> TPersistent* { return AsPointer(std::invoke(get, Cast(o))); };
    return Add(std::move(p));
  }
  template <class G>
  TClassBuilder& Strings(std::string name, G get) { return Object(std::move(name), TPropKind::StringList, get); }
  template <class G>
  TClassBuilder& Collection(std::string name, G get) { return Object(std::move(name), TPropKind::Collection, get); }
  template <class G>
  TClassBuilder& Nested(std::string name, G get) { return Object(std::move(name), TPropKind::Class, get); }

  // A reference to another component; written by name, resolved after the
  // form is read.
  template <class G, class S>
  TClassBuilder& Ref(std::string name, G get, S set) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Component;
    p.GetRef = [get](const TObject& o) -> TComponent* { return std::invoke(get, CastConst(o)); };
    p.SetRef = [set](TObject& o, TComponent* c) {
      using Target = std::remove_pointer_t<SetterArg<S>>;
      Target* typed = nullptr;
      if (c) {
        typed = dynamic_cast<Target*>(c);
        if (!typed) throw EReadError("Component " + c->Name() + " (" + c->ClassName() + ") does not fit this property");
      }
      Assign(set, o, typed);
    };
    return Add(std::move(p));
  }

  // An event field of type TEvent<Sig>; reading binds it to the root's
  // published method of that name, which must have the same signature.
  template <class Sig, class K>
  TClassBuilder& Event(std::string name, TEvent<Sig> K::*field) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TPropKind::Event;
    p.GetMethodName = [field](const TObject& o) { return (CastConst(o).*field).MethodName(); };
    p.BindMethod = [field, name](TObject& o, TComponent* root, const std::string& method) {
      const TClassInfo::MethodBinder* binder = root ? root->ClassType().FindMethod(method) : nullptr;
      if (!binder) throw EReadError("Method " + method + " for " + name + " does not exist");
      std::any bound = (*binder)(*root);
      auto* code = std::any_cast<std::function<Sig>>(&bound);
      if (!code) throw EReadError("Method " + method + " does not fit the event " + name);
      Cast(o).*field = TEvent<Sig>(*code, method);
    };
    return Add(std::move(p));
  }

  // A published method that form files can bind events to.
  template <class R, class... A>
  TClassBuilder& Method(const std::string& name, R (C::*method)(A...)) {
    info_.methods_[name] = [method](TObject& o) -> std::any {
      C* self = &Cast(o);
      return std::function<R(A...)>([self, method](A... args) { return (self->*method)(std::forward<A>(args)...); });
    };
    return *this;
  }

  // A published field of a form: set to the component of that name when the
  // form is read.
  template <class T, class K>
  TClassBuilder& Field(const std::string& name, T* K::*field) {
    info_.fields_[name] = [field, name](TObject& root, TComponent* component) {
      T* typed = dynamic_cast<T*>(component);
      if (component && !typed) throw EReadError("Field " + name + " does not fit a " + component->ClassName());
      Cast(root).*field = typed;
    };
    return *this;
  }

  // Adds a condition for storing the last declared property.
  TClassBuilder& StoredIf(std::function<bool(const C&)> stored) {
    info_.props_.back().Stored = [stored](const TObject& o) { return stored(CastConst(o)); };
    return *this;
  }

  TClassInfo Build() { return std::move(info_); }

 private:
  static C& Cast(TObject& o) { return dynamic_cast<C&>(o); }
  static const C& CastConst(const TObject& o) { return dynamic_cast<const C&>(o); }

  template <class T>
  static TPersistent* AsPointer(T* p) { return p; }
  template <class T>
  static TPersistent* AsPointer(T& p) { return &p; }

  template <class S>
  struct SetterArgOf;
  template <class R, class K, class A>
  struct SetterArgOf<R (K::*)(A)> { using type = std::decay_t<A>; };
  template <class T, class K>
  struct SetterArgOf<T K::*> { using type = T; };
  template <class S>
  using SetterArg = typename SetterArgOf<S>::type;

  template <class S, class V>
  static void Assign(S set, TObject& o, V&& value) {
    if constexpr (std::is_member_object_pointer_v<S>)
      Cast(o).*set = std::forward<V>(value);
    else
      (Cast(o).*set)(std::forward<V>(value));
  }

  // A scalar property stored as T in the form, converted to and from the
  // member's own type (an enum, TColor, int, ...).
  template <class T, class G, class S, class D>
  TPropInfo Scalar(std::string name, TPropKind kind, G get, S set, const std::optional<D>& def) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = kind;
    p.Get = [get](const TObject& o) -> TPropValue {
      return TPropValue(static_cast<T>(std::invoke(get, CastConst(o))));
    };
    p.Set = [set](TObject& o, const TPropValue& v) {
      using Arg = SetterArg<S>;
      Assign(set, o, static_cast<Arg>(std::get<T>(v)));
    };
    if (def) p.Default = TPropValue(static_cast<T>(*def));
    return p;
  }

  TClassBuilder& Add(TPropInfo p) {
    info_.props_.push_back(std::move(p));
    return *this;
  }

  TClassInfo info_;
};

}  // namespace qdb
