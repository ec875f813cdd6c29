// Class information lookups and the case-insensitive name helpers.
#include "core/TypeInfo.h"

#include <algorithm>

namespace qdb {
namespace {
// Only A-Z are folded. Every other byte, including those of UTF-8 multibyte sequences, is left as
// is.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool TNoCaseLess::operator()(const std::string& a, const std::string& b) const {
  // Orders by lower-cased letters, so "ab" sorts before "ABC". In maps keyed with this comparator,
  // "Font" and "FONT" are the same key.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string LowerCaseAscii(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

int TEnumInfo::IndexOf(const std::string& name) const {
  for (std::size_t i = 0; i < Names.size(); ++i)
    if (SameText(Names[i], name)) return static_cast<int>(i);
  return -1;
}

std::optional<std::int64_t> TIdentMap::ToInt(const std::string& ident) const {
  for (const auto& [name, value] : Entries)
    if (SameText(name, ident)) return value;
  return std::nullopt;
}

std::optional<std::string> TIdentMap::ToIdent(std::int64_t value) const {
  // When two names share a value, the earlier entry is the one returned.
  for (const auto& [name, v] : Entries)
    if (v == value) return name;
  return std::nullopt;
}

bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  // The walk up the parent chain starts with the class itself, so every class inherits from
  // itself.
  for (const TClassInfo* c = this; c; c = c->parent_)
    if (c == &other) return true;
  return false;
}

std::vector<const TPropInfo*> TClassInfo::AllProperties() const {
  std::vector<const TPropInfo*> result;
  // Recursion puts the root ancestor's properties first. Example: a parent with Left, Top and a
  // child declaring top and Width give Left, the child's top, Width.
  if (parent_) result = parent_->AllProperties();
  for (const auto& p : props_) {
    // A class may redeclare an inherited property (a new default, say): the
    // redeclaration takes the ancestor's place in the order.
    auto same = std::find_if(result.begin(), result.end(), [&](const TPropInfo* q) { return SameText(q->Name, p.Name); });
    if (same != result.end())
      *same = &p;
    else
      result.push_back(&p);
  }
  return result;
}

const TPropInfo* TClassInfo::FindProperty(const std::string& name) const {
  // The class's own properties are searched before its ancestors', so a redeclaration is found
  // rather than the inherited property.
  for (const TClassInfo* c = this; c; c = c->parent_)
    for (const auto& p : c->props_)
      if (SameText(p.Name, name)) return &p;
  return nullptr;
}

const TClassInfo::MethodBinder* TClassInfo::FindMethod(const std::string& name) const {
  for (const TClassInfo* c = this; c; c = c->parent_) {
    auto it = c->methods_.find(name);
    if (it != c->methods_.end()) return &it->second;
  }
  return nullptr;
}

bool TClassInfo::SetPublishedField(TObject& root, const std::string& name, TComponent* component) const {
  for (const TClassInfo* c = this; c; c = c->parent_) {
    auto it = c->fields_.find(name);
    if (it != c->fields_.end()) {
      it->second(root, component);
      return true;
    }
  }
  return false;
}

// Names are keyed case-insensitively. Registering the same name again, or one differing only in
// case, replaces the earlier entry.
void TClassRegistry::Register(const TClassInfo& info) { classes_[info.Name()] = &info; }

const TClassInfo* TClassRegistry::Find(const std::string& name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second;
}

}  // namespace qdb
