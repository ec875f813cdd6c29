// The field definitions of a table: order, name, size, key flag and null
// option, with the rules every definition must meet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qdb::storage {

inline constexpr int kMaxFieldNameLength = 64;  // code points
inline constexpr int kMaxFieldSize = 65535;     // code points
// The most fields a table can have. SQLite's limit of 2,000 columns a table
// (and a statement) caps it below 1,998, as the records table adds two
// columns of its own; the engine stays well under that.
inline constexpr int kMaxFieldCount = 1000;

struct FieldDef {
  std::string name;
  int size = 0;
  bool isKey = false;
  bool notNull = false;  // added with AllowNull false
  // Kept as given and otherwise unused; not written to any file.
  bool extraFlag = false;
  std::string extraTexts[3];
};

class FieldList {
 public:
  // Appends a definition. Answers an empty text when it was added, else the
  // reason it was refused (blank name, control characters, name too long or
  // not UTF-8, size outside 1 ... 65,535, a name the list already has in
  // any letter case, a list that already holds kMaxFieldCount fields). Names
  // show in the reason with their control characters escaped.
  std::string Add(FieldDef field);
  void Clear();

  int Count() const { return static_cast<int>(fields_.size()); }
  bool Empty() const { return fields_.empty(); }
  const FieldDef& operator[](int index) const { return fields_[static_cast<std::size_t>(index)]; }
  const std::vector<FieldDef>& All() const { return fields_; }
  // The positions of the key fields, in field order.
  const std::vector<int>& KeyPositions() const { return keys_; }

  // The position of a field, names compared without regard to ASCII letter
  // case; -1 when there is none.
  int IndexOf(std::string_view name) const;
  const FieldDef* Find(std::string_view name) const;

 private:
  struct NoCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
  };
  struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };

  std::vector<FieldDef> fields_;
  std::vector<int> keys_;
  std::unordered_map<std::string, int, NoCaseHash, NoCaseEqual> index_;
  mutable std::size_t lastFound_ = 0;  // where the last search by name ended
};

// The refusal of a record whose key another record has, in every store's
// words: "Duplicate key: a record with Code = 'A', Sub = '1' already exists".
std::string DuplicateKeyMessage(const FieldList& fields, const std::vector<std::string>& values);

}  // namespace qdb::storage
