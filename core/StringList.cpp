// TStringList: strings with objects, change notification and lookup index.
#include "core/StringList.h"

#include "core/ClassBuilder.h"
#include "core/Exceptions.h"

namespace qdb {

namespace {
// Below this size a straight scan is as fast as keeping an index.
constexpr int kIndexThreshold = 16;
}  // namespace

const TClassInfo& TStringList::StaticClass() {
  // Build runs once, on the first call, through the function-local static, and registers
  // TStringList as a TPersistent descendant.
  static const TClassInfo info = TClassBuilder<TStringList>("TStringList", &TPersistent::StaticClass()).Build();
  return info;
}

void TStringList::CheckIndex(int index) const {
  // Every indexed accessor shares this bounds check, which allows 0 .. Count-1 only. An empty list
  // therefore rejects every index, including 0.
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

void TStringList::SetStrings(int index, const std::string& value) {
  CheckIndex(index);
  items_[static_cast<std::size_t>(index)].text = value;
  Changed();
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].object;
}

void TStringList::SetObjects(int index, TObject* object) {
  CheckIndex(index);
  items_[static_cast<std::size_t>(index)].object = object;
  Changed();
}

int TStringList::AddObject(const std::string& value, TObject* object) {
  // Appending goes through Insert, so the new item sits at Count-1 and OnChange fires once.
  Insert(Count(), value, object);
  return Count() - 1;
}

void TStringList::Insert(int index, const std::string& value, TObject* object) {
  // Unlike CheckIndex, Count itself is accepted here so that Insert can append. An out-of-range
  // index raises before the list is touched.
  if (index < 0 || index > Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.insert(items_.begin() + index, Item{value, object});
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // An already empty list returns without calling Changed, so clearing it sends no OnChange.
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

void TStringList::Exchange(int a, int b) {
  CheckIndex(a);
  CheckIndex(b);
  std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
  Changed();
}

std::string TStringList::Key(const std::string& text) const {
  // Builds the key for the lookup index: the text itself when case-sensitive, otherwise its ASCII
  // lower-case form. This matches what SameText treats as equal.
  return caseSensitive_ ? text : LowerCaseAscii(text);
}

int TStringList::IndexOf(const std::string& value) const {
  // Short lists are scanned directly, and this path never builds or reads index_.
  if (Count() < kIndexThreshold) {
    for (int i = 0; i < Count(); ++i) {
      const std::string& s = items_[static_cast<std::size_t>(i)].text;
      if (caseSensitive_ ? s == value : SameText(s, value)) return i;
    }
    return -1;
  }
  if (!indexValid_) {
    index_.clear();
    // The index is filled from last to first, so an earlier duplicate overwrites a later one. For
    // "a", "b", "A" without case sensitivity, key "a" ends at 0, the first match.
    for (int i = Count() - 1; i >= 0; --i) index_[Key(items_[static_cast<std::size_t>(i)].text)] = i;
    indexValid_ = true;
  }
  auto it = index_.find(Key(value));
  return it == index_.end() ? -1 : it->second;
}

int TStringList::IndexOfObject(const TObject* object) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<std::size_t>(i)].object == object) return i;
  return -1;
}

void TStringList::SetCaseSensitive(bool value) {
  caseSensitive_ = value;
  // Keys depend on the case mode, so the index is rebuilt on the next long lookup. No OnChange is
  // sent.
  indexValid_ = false;
}

void TStringList::BeginUpdate() { ++updateCount_; }

void TStringList::EndUpdate() {
  // The updateCount_ guard makes an unbalanced EndUpdate do nothing. Only the outermost EndUpdate
  // sends the held-back OnChange, and only if something changed meanwhile.
  if (updateCount_ > 0 && --updateCount_ == 0 && changedWhileUpdating_) {
    changedWhileUpdating_ = false;
    if (OnChange) OnChange(this);
  }
}

void TStringList::Changed() {
  // The index is invalidated even while updating, because lookups can run between BeginUpdate and
  // EndUpdate.
  indexValid_ = false;
  if (updateCount_ > 0) {
    changedWhileUpdating_ = true;
    return;
  }
  if (OnChange) OnChange(this);
}

std::string TStringList::Text() const {
  std::string result;
  for (const Item& item : items_) {
    result += item.text;
    result += '\n';
  }
  return result;
}

void TStringList::SetText(const std::string& text) {
  // BeginUpdate and EndUpdate bracket the work, so the Clear and every Add together send at most
  // one OnChange.
  BeginUpdate();
  Clear();
  std::size_t start = 0;
  // A final line break yields no empty trailing string, so Text's output reads back to the same
  // strings. For example, "a\nb\n" gives "a", "b", while "a\n\nb" keeps the empty middle line.
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      Add(text.substr(start));
      break;
    }
    Add(text.substr(start, end - start));
    start = end + 1;
    // A CR directly followed by LF counts as one break. A lone CR or a lone LF each ends a line.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  EndUpdate();
}

std::vector<std::string> TStringList::ToVector() const {
  std::vector<std::string> result;
  result.reserve(items_.size());
  for (const Item& item : items_) result.push_back(item.text);
  return result;
}

void TStringList::Assign(const TPersistent* Source) {
  if (const auto* other = dynamic_cast<const TStringList*>(Source)) {
    if (other == this) return;
    BeginUpdate();
    // Strings and object pointers are copied, but the case mode is not. The Changed call inside
    // the update block yields exactly one OnChange.
    items_ = other->items_;
    Changed();
    EndUpdate();
    return;
  }
  TPersistent::Assign(Source);
}

}  // namespace qdb
