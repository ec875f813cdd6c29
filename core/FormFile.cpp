// Reading a parsed form into components, and writing components as a form.
#include "core/FormFile.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "core/Collection.h"
#include "core/Exceptions.h"
#include "core/FormParser.h"
#include "core/StringList.h"

namespace qdb {
namespace {

// A component reference read from the form. It is resolved only after the whole tree is read,
// because the named component may be declared later in the file.
struct Fixup {
  TObject* object;
  const TPropInfo* prop;
  std::string name;
  int line;
};

// Carries one read of a parsed tree into root_. It records what it created, the root fields it set
// and the pending references, so that a failure can be undone.
class Reading {
 public:
  Reading(const TClassRegistry& registry, TComponent& root, const std::string& source)
      : registry_(registry), root_(root), source_(source) {}

  // Every message gets the form "<source>, line N: reason". SetValue relies on this prefix to
  // recognise errors that already name their line.
  [[noreturn]] void Fail(int line, const std::string& reason) const {
    throw EReadError(source_ + ", line " + std::to_string(line) + ": " + reason);
  }

  // The order is: name the root, set its properties, read the children, then resolve references.
  // The references come last because only then do all named components exist.
  void Run(const form::Object& tree) {
    root_.BeginLoading();
    try {
      if (!tree.name.empty()) {
        try {
          root_.SetName(tree.name);
        } catch (const Exception& e) {
          // SetName errors (invalid or duplicate name) are rethrown as EReadError with the line.
          Fail(tree.line, e.Message());
        }
      }
      ApplyProps(root_, tree.props);
      for (const auto& child : tree.children) ReadChild(child, &root_);
      ResolveReferences();
    } catch (...) {
      // Nothing half-built stays behind: the root's fields let go of what
      // this read created, which is then freed.
      for (const std::string& field : fieldsSet_) root_.ClassType().SetPublishedField(root_, field, nullptr);
      for (auto it = created_.rbegin(); it != created_.rend(); ++it) (*it)->Free();
      root_.CancelLoading();
      throw;
    }
    // csReading is cleared everywhere before any Loaded runs. csLoading stays until each
    // component's own Loaded clears it.
    root_.EndReading();
    for (TComponent* c : created_) c->EndReading();
    // Every component hears Loaded even when an earlier one raised; the
    // first failure is passed on afterwards.
    std::exception_ptr first;
    auto loaded = [&](TComponent* c) {
      try {
        c->Loaded();
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    };
    loaded(&root_);
    for (TComponent* c : created_) loaded(c);
    if (first) std::rethrow_exception(first);
  }

 private:
  void ReadChild(const form::Object& node, TComponent* parent) {
    // Every component in the file is owned by the root, however deeply it is nested. The nesting
    // survives only through SetParentComponent.
    const TClassInfo* info = registry_.Find(node.className);
    if (!info) Fail(node.line, "class " + node.className + " is not registered");
    if (!info->ComponentCreator()) Fail(node.line, "class " + node.className + " cannot be created from a form");
    // The duplicate name is rejected before anything is created, so nothing needs freeing for this
    // case.
    if (!node.name.empty() && root_.FindComponent(node.name))
      Fail(node.line, "a component named " + node.name + " already exists");
    TComponent* component = info->ComponentCreator()(&root_);
    // Recorded right after creation, so a failure in any later step of this node still frees it.
    created_.push_back(component);
    component->BeginLoading();
    try {
      component->SetName(node.name);
    } catch (const Exception& e) {
      Fail(node.line, e.Message());
    }
    try {
      // The call returns true when the root has a published field of that name. Only those names
      // are recorded, so a failed read can clear them.
      if (root_.ClassType().SetPublishedField(root_, node.name, component)) fieldsSet_.push_back(node.name);
    } catch (const Exception& e) {
      Fail(node.line, e.Message());
    }
    // The parent is set before this node's own properties and children are read.
    component->SetParentComponent(parent);
    ApplyProps(*component, node.props);
    for (const auto& child : node.children) ReadChild(child, component);
  }

  void ApplyProps(TObject& object, const std::vector<form::Property>& props) {
    for (const auto& p : props) ApplyProp(object, p);
  }

  // Follows a dotted name (Font.Name, Items.Strings) to the object and the
  // property it ends on.
  void ApplyProp(TObject& start, const form::Property& p) {
    // Follows the dotted path. For "Font.Name", head "Font" yields the nested object and then
    // "Name" is set on it. For "Items.Strings", "Items" yields the string list, and "Strings",
    // which is not a property of it, takes the special case below.
    TObject* object = &start;
    std::string rest = p.name;
    for (;;) {
      const std::size_t dot = rest.find('.');
      const std::string head = rest.substr(0, dot);
      const TPropInfo* prop = object->ClassType().FindProperty(head);
      if (!prop) {
        // TStringList content is written as Name.Strings.
        if (dot == std::string::npos && SameText(head, "Strings") && dynamic_cast<TStringList*>(object)) {
          SetStrings(*static_cast<TStringList*>(object), p);
          return;
        }
        Fail(p.line, "property " + head + " does not exist in " + object->ClassName());
      }
      if (dot == std::string::npos) {
        SetValue(*object, *prop, p);
        return;
      }
      if (!prop->Object) Fail(p.line, "property " + head + " of " + object->ClassName() + " has no sub-properties");
      TObject* nested = prop->Object(*object);
      if (!nested) Fail(p.line, "property " + head + " of " + object->ClassName() + " is not set");
      object = nested;
      rest = rest.substr(dot + 1);
    }
  }

  void SetStrings(TStringList& list, const form::Property& p) {
    // The list's old content is replaced. The EndUpdate before Fail keeps the list's update count
    // balanced when an element is not a string.
    if (p.value.kind != form::Value::List) Fail(p.line, "a list of strings expected for " + p.name);
    list.BeginUpdate();
    list.Clear();
    for (const auto& v : p.value.list) {
      if (v.kind != form::Value::String) {
        list.EndUpdate();
        Fail(v.line, "a string expected in the list of " + p.name);
      }
      list.Add(v.text);
    }
    list.EndUpdate();
  }

  [[noreturn]] void BadValue(const TPropInfo& prop, const form::Property& p, const std::string& expected) const {
    // Produces messages such as "invalid value for Left: an integer expected, found <kind>".
    Fail(p.line, "invalid value for " + prop.Name + ": " + expected + " expected, found " + p.value.KindName());
  }

  // Every case either returns or ends in Fail or BadValue. Both never return, so no case falls
  // through into the next one.
  void SetValue(TObject& object, const TPropInfo& prop, const form::Property& p) {
    const form::Value& v = p.value;
    try {
      switch (prop.Kind) {
        case TPropKind::Integer: {
          if (v.kind == form::Value::Integer) return prop.Set(object, v.integer);
          // An integer property with an ident map also takes a name, such as a colour name, which
          // is turned into its number.
          if (v.kind == form::Value::Ident && prop.Idents) {
            if (auto n = prop.Idents->ToInt(v.text)) return prop.Set(object, *n);
            Fail(p.line, "invalid value for " + prop.Name + ": unknown name " + v.text);
          }
          BadValue(prop, p, "an integer");
        }
        case TPropKind::Boolean:
          // True and False are matched in any letter case.
          if (v.kind == form::Value::Ident && SameText(v.text, "True")) return prop.Set(object, true);
          if (v.kind == form::Value::Ident && SameText(v.text, "False")) return prop.Set(object, false);
          BadValue(prop, p, "True or False");
        case TPropKind::Float:
          if (v.kind == form::Value::Float) return prop.Set(object, v.number);
          // An integer text is accepted for a float property, so "2" reads as 2.0.
          if (v.kind == form::Value::Integer) return prop.Set(object, static_cast<double>(v.integer));
          BadValue(prop, p, "a number");
        case TPropKind::String:
          if (v.kind == form::Value::String) return prop.Set(object, v.text);
          BadValue(prop, p, "a string");
        case TPropKind::Binary:
          if (v.kind == form::Value::Binary) return prop.Set(object, v.text);
          BadValue(prop, p, "binary data");
        case TPropKind::Enum: {
          if (v.kind != form::Value::Ident) BadValue(prop, p, "an identifier");
          // The stored value is the name's position in the enum's name list.
          const int ordinal = prop.Enum->IndexOf(v.text);
          if (ordinal < 0) Fail(p.line, "invalid value for " + prop.Name + ": unknown name " + v.text);
          return prop.Set(object, static_cast<std::int64_t>(ordinal));
        }
        case TPropKind::Set: {
          if (v.kind != form::Value::Set) BadValue(prop, p, "a set");
          std::int64_t mask = 0;
          for (const auto& id : v.idents) {
            const int ordinal = prop.Enum->IndexOf(id);
            if (ordinal < 0) Fail(p.line, "invalid value for " + prop.Name + ": unknown name " + id);
            // One bit per member, at the member's ordinal. Names at ordinals 0 and 2 give mask 5.
            mask |= std::int64_t{1} << ordinal;
          }
          return prop.Set(object, mask);
        }
        case TPropKind::StringList: {
          auto* list = dynamic_cast<TStringList*>(prop.Object(object));
          if (!list) Fail(p.line, "property " + prop.Name + " is not a string list");
          return SetStrings(*list, p);
        }
        case TPropKind::Collection: {
          if (v.kind != form::Value::Items) BadValue(prop, p, "a collection");
          auto* collection = dynamic_cast<TCollection*>(prop.Object(object));
          if (!collection) Fail(p.line, "property " + prop.Name + " is not a collection");
          collection->BeginUpdate();
          try {
            collection->Clear();
            // The collection is emptied, then each item from the file is added and gets its
            // properties. EndUpdate is balanced whether or not this succeeds.
            for (const auto& item : v.items) ApplyProps(*collection->Add(), item.props);
          } catch (...) {
            collection->EndUpdate();
            throw;
          }
          collection->EndUpdate();
          return;
        }
        case TPropKind::Class:
          Fail(p.line, "property " + prop.Name + " is set through its sub-properties");
        case TPropKind::Component:
          if (v.kind != form::Value::Ident) BadValue(prop, p, "a component name");
          // Component references are only recorded here. ResolveReferences sets them once every
          // component exists.
          fixups_.push_back({&object, &prop, v.text, p.line});
          return;
        case TPropKind::Event:
          if (v.kind != form::Value::Ident) BadValue(prop, p, "a method name");
          // The method is looked up on the root by name. An unknown name raises from the binding
          // and gets its line in the handler below.
          return prop.BindMethod(object, &root_, v.text);
      }
    } catch (const EReadError& e) {
      // Errors of this reader already name the line; those of a property's
      // own binding (an unknown method, say) get it here.
      if (e.Message().rfind(source_ + ", line ", 0) == 0) throw;
      // An EReadError without the reader's own prefix comes from the property's binding, so it is
      // given the line here.
      Fail(p.line, e.Message());
    } catch (const Exception& e) {
      // Other library errors, such as a setter's conversion failure, are wrapped with the property
      // name. Exceptions outside the Exception hierarchy pass through unchanged.
      Fail(p.line, "invalid value for " + prop.Name + ": " + e.Message());
    }
  }

  void ResolveReferences() {
    for (const Fixup& f : fixups_) {
      TComponent* target = nullptr;
      // The root's own name is tried first, in any letter case. Otherwise only components owned by
      // the root are searched.
      if (SameText(f.name, root_.Name()))
        target = &root_;
      else
        target = root_.FindComponent(f.name);
      if (!target) Fail(f.line, "component " + f.name + " for " + f.prop->Name + " does not exist");
      try {
        // Only an EReadError from SetRef is given the line here. Anything else reaches Run's
        // rollback unchanged.
        f.prop->SetRef(*f.object, target);
      } catch (const EReadError& e) {
        Fail(f.line, e.Message());
      }
    }
  }

  const TClassRegistry& registry_;
  TComponent& root_;
  const std::string& source_;
  std::vector<TComponent*> created_;
  std::vector<std::string> fieldsSet_;  // the root's fields this read set
  std::vector<Fixup> fixups_;
};

// ---- writing ----

class Writing {
 public:
  explicit Writing(const TComponent& root) : root_(root) {}

  std::string Run() {
    WriteObject(root_, 0);
    return out_.str();
  }

 private:
  // Two spaces per nesting level.
  static std::string Indent(int level) { return std::string(static_cast<std::size_t>(level) * 2, ' '); }

  void WriteObject(const TComponent& c, int level) {
    out_ << Indent(level) << "object " << c.Name() << ": " << c.ClassName() << "\n";
    WriteProps(c, "", level + 1);
    // Scans all of the root's components at every level. At the root, it writes those with no
    // parent or with the root as parent. Below that, it writes those whose parent is c. This
    // rebuilds the nesting that ReadChild flattened.
    for (int i = 0; i < root_.ComponentCount(); ++i) {
      const TComponent* child = root_.Components(i);
      const TComponent* parent = child->GetParentComponent();
      const bool top = &c == &root_ && (parent == nullptr || parent == &root_);
      if (top || (&c != &root_ && parent == &c)) WriteObject(*child, level + 1);
    }
    out_ << Indent(level) << "end\n";
  }

  static std::string FormatFloat(double d) {
    char buffer[64];
    // std::to_chars gives the shortest text that reads back as the same double.
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    std::string s(buffer, ptr);
    // 2.0 formats as "2" and becomes "2.0", so the reader sees a float value, not an integer.
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
  }

  void WriteProps(const TObject& object, const std::string& prefix, int level) {
    for (const TPropInfo* prop : object.ClassType().AllProperties()) {
      // A property whose Stored test says no is left out entirely.
      if (prop->Stored && !prop->Stored(object)) continue;
      const std::string name = prefix + prop->Name;
      // The Object accessors take a non-const object, hence the cast. Writing only reads through
      // it.
      auto& mutableObject = const_cast<TObject&>(object);
      switch (prop->Kind) {
        case TPropKind::StringList: {
          auto* list = dynamic_cast<TStringList*>(prop->Object(mutableObject));
          if (!list || list->Count() == 0) break;
          // Written as "Name.Strings = (", then one quoted string per line, then ")". ApplyProp
          // reads this back through its Strings special case.
          out_ << Indent(level) << name << ".Strings = (";
          for (int i = 0; i < list->Count(); ++i) out_ << "\n" << Indent(level + 1) << form::QuoteString(list->Strings(i));
          out_ << ")\n";
          break;
        }
        case TPropKind::Collection: {
          auto* collection = dynamic_cast<TCollection*>(prop->Object(mutableObject));
          if (!collection || collection->Count() == 0) break;
          // Each item is written as "item", its properties, then "end", all between "<" and ">".
          // Items with no stored properties still appear, so the item count survives.
          out_ << Indent(level) << name << " = <";
          for (int i = 0; i < collection->Count(); ++i) {
            out_ << "\n" << Indent(level + 1) << "item\n";
            WriteProps(*collection->Items(i), "", level + 2);
            out_ << Indent(level + 1) << "end";
          }
          out_ << ">\n";
          break;
        }
        case TPropKind::Class:
          // Sub-properties are written at the same level as their owner, with a dotted prefix such
          // as "Font.Name".
          if (TPersistent* nested = prop->Object(mutableObject)) WriteProps(*nested, name + ".", level);
          break;
        case TPropKind::Component:
          if (TComponent* ref = prop->GetRef(object)) {
            std::string refName = ref->Name();
            // A reference to a component outside this form is qualified with its owner's name.
            if (ref != &root_ && ref->Owner() != &root_ && ref->Owner()) refName = ref->Owner()->Name() + "." + refName;
            // A reference to an unnamed component is not written.
            if (!refName.empty()) out_ << Indent(level) << name << " = " << refName << "\n";
          }
          break;
        case TPropKind::Event: {
          // An event bound only to code has no method name, so it is not written.
          const std::string method = prop->GetMethodName(object);
          if (!method.empty()) out_ << Indent(level) << name << " = " << method << "\n";
          break;
        }
        default:
          WriteScalar(object, *prop, name, level);
      }
    }
  }

  void WriteScalar(const TObject& object, const TPropInfo& prop, const std::string& name, int level) {
    const TPropValue value = prop.Get(object);
    // A value equal to its declared default is not written. The reader then leaves the property as
    // constructed.
    if (prop.Default && *prop.Default == value) return;
    out_ << Indent(level) << name << " = ";
    switch (prop.Kind) {
      case TPropKind::Integer: {
        const auto n = std::get<std::int64_t>(value);
        if (prop.Idents) {
          // A name from the ident map is preferred. A number without a name is written as is.
          if (auto ident = prop.Idents->ToIdent(n)) {
            out_ << *ident << "\n";
            return;
          }
        }
        out_ << n << "\n";
        return;
      }
      case TPropKind::Boolean: out_ << (std::get<bool>(value) ? "True" : "False") << "\n"; return;
      case TPropKind::Float: out_ << FormatFloat(std::get<double>(value)) << "\n"; return;
      case TPropKind::String: out_ << form::QuoteString(std::get<std::string>(value)) << "\n"; return;
      case TPropKind::Enum: {
        const auto n = std::get<std::int64_t>(value);
        // An ordinal outside the name list is written as a number.
        if (n >= 0 && n < static_cast<std::int64_t>(prop.Enum->Names.size()))
          out_ << prop.Enum->Names[static_cast<std::size_t>(n)] << "\n";
        else
          out_ << n << "\n";
        return;
      }
      case TPropKind::Set: {
        const auto mask = std::get<std::int64_t>(value);
        out_ << "[";
        bool first = true;
        // Walks the names in ordinal order. Mask 5 over names a, b, c gives "[a, c]". Bits beyond
        // the name list are not written.
        for (std::size_t i = 0; i < prop.Enum->Names.size(); ++i)
          if (mask & (std::int64_t{1} << i)) {
            out_ << (first ? "" : ", ") << prop.Enum->Names[i];
            first = false;
          }
        out_ << "]\n";
        return;
      }
      case TPropKind::Binary: {
        const std::string& bytes = std::get<std::string>(value);
        static const char* hex = "0123456789ABCDEF";
        out_ << "{";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
          // Each byte becomes two uppercase hex digits, with a new indented line every 32 bytes.
          if (i % 32 == 0) out_ << "\n" << Indent(level + 1);
          const auto b = static_cast<unsigned char>(bytes[i]);
          out_ << hex[b >> 4] << hex[b & 15];
        }
        out_ << "}\n";
        return;
      }
      default: out_ << "\n"; return;
    }
  }

  const TComponent& root_;
  std::ostringstream out_;
};

}  // namespace

void TFormReader::ReadInto(TComponent& root, const std::string& text, const std::string& sourceName) const {
  const form::Object tree = form::Parse(text, sourceName);
  const TClassInfo* fileClass = registry_.Find(tree.className);
  // The file's class must match the root's class name in any letter case, or be a registered class
  // the root inherits from. A root of a class derived from TForm can therefore read a form saved
  // for TForm.
  if (!SameText(tree.className, root.ClassName()) && !(fileClass && root.InheritsFrom(*fileClass)))
    throw EReadError(sourceName + ", line " + std::to_string(tree.line) + ": the form holds a " + tree.className +
                     ", not a " + root.ClassName());
  Reading(registry_, root, sourceName).Run(tree);
}

TComponent* TFormReader::Read(const std::string& text, TComponent* owner, const std::string& sourceName) const {
  const form::Object tree = form::Parse(text, sourceName);
  const TClassInfo* info = registry_.Find(tree.className);
  if (!info || !info->ComponentCreator())
    throw EReadError(sourceName + ", line " + std::to_string(tree.line) + ": class " + tree.className +
                     " is not registered");
  // The new root gets owner as its owner. If the read fails, the root is freed, so the caller gets
  // either a complete component or an exception.
  TComponent* root = info->ComponentCreator()(owner);
  try {
    Reading(registry_, *root, sourceName).Run(tree);
  } catch (...) {
    root->Free();
    throw;
  }
  return root;
}

std::string WriteForm(const TComponent& root) { return Writing(root).Run(); }

std::string ReadTextFile(const std::string& path) {
  // Binary mode returns the bytes exactly as stored, with no newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EReadError("Cannot open file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteTextFile(const std::string& path, const std::string& text) {
  // Any existing file is truncated. The flush check reports write errors that the open could not
  // reveal.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw EReadError("Cannot create file " + path);
  out << text;
  if (!out.flush()) throw EReadError("Cannot write file " + path);
}

}  // namespace qdb
