// Field definition rules and lookup by name.
#include "storage/FieldList.h"

#include "storage/Text.h"

namespace qdb::storage {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t FieldList::NoCaseHash::operator()(std::string_view text) const {
  std::size_t hash = 1469598103934665603ull;  // FNV-1a over the folded bytes
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(LowerAscii(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

bool FieldList::NoCaseEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // names mostly come spelled as defined
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string FieldList::Add(FieldDef field) {
  const std::string quoted = std::string("'").append(Printable(field.name)).append("'");
  if (!IsValidUtf8(field.name)) return "The field name is not valid UTF-8 text";
  if (field.name.find_first_not_of(' ') == std::string::npos) return "A field name must not be blank";
  if (HasControlCharacter(field.name)) return "The field name " + quoted + " holds a control character";
  if (CodePointCount(field.name) > static_cast<std::size_t>(kMaxFieldNameLength))
    return "The field name " + quoted + " is longer than " + std::to_string(kMaxFieldNameLength) + " characters";
  if (field.size < 1 || field.size > kMaxFieldSize)
    return "The size of field " + quoted + " is " + std::to_string(field.size) + "; it must be from 1 to " +
           std::to_string(kMaxFieldSize);
  if (index_.count(field.name)) return "The field " + quoted + " is already defined";
  if (Count() >= kMaxFieldCount)
    return "The field " + quoted + " cannot be added: a table has at most " + std::to_string(kMaxFieldCount) +
           " fields";
  const int position = Count();
  index_.emplace(field.name, position);
  if (field.isKey) keys_.push_back(position);
  fields_.push_back(std::move(field));
  return {};
}

void FieldList::Clear() {
  lastFound_ = 0;
  fields_.clear();
  keys_.clear();
  index_.clear();
}

int FieldList::IndexOf(std::string_view name) const {
  // A short list is searched faster than a name is hashed. Callers mostly
  // ask for one field several times, then for the next one (a record's
  // fields in order), or run through the fields from the first: the last
  // field found and the one after it are looked at first, then the list
  // from its start.
  const std::size_t count = fields_.size();
  if (count <= 16) {
    const NoCaseEqual equal;
    const auto found = [&](std::size_t i) {
      if (!equal(fields_[i].name, name)) return false;
      lastFound_ = i;
      return true;
    };
    const std::size_t last = lastFound_;
    if (last < count && found(last)) return static_cast<int>(last);
    if (last + 1 < count && found(last + 1)) return static_cast<int>(last + 1);
    for (std::size_t i = 0; i < count; ++i)
      if (found(i)) return static_cast<int>(i);
    return -1;
  }
  const auto it = index_.find(name);
  return it == index_.end() ? -1 : it->second;
}

const FieldDef* FieldList::Find(std::string_view name) const {
  const int index = IndexOf(name);
  return index < 0 ? nullptr : &fields_[static_cast<std::size_t>(index)];
}

std::string DuplicateKeyMessage(const FieldList& fields, const std::vector<std::string>& values) {
  std::string key;
  for (const int position : fields.KeyPositions()) {
    if (!key.empty()) key += ", ";
    key += fields[position].name + " = '" + values[static_cast<std::size_t>(position)] + "'";
  }
  return "Duplicate key: a record with " + key + " already exists";
}

}  // namespace qdb::storage
