// TStringList: an ordered list of UTF-8 strings, each with an optional object
// pointer (not owned). Lookups by string are exact, or ASCII
// case-insensitive when CaseSensitive is false (the default); long lists get
// a hash index so that IndexOf stays fast for hundreds of entries.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/Events.h"
#include "core/Object.h"

namespace qdb {

class TStringList : public TPersistent {
  QDB_CLASS(TStringList)

 public:
  TStringList() = default;

  int Count() const { return static_cast<int>(items_.size()); }
  // Strings and Objects raise EListError ("List index out of bounds (N)") for
  // an index outside 0 .. Count-1.
  const std::string& Strings(int index) const;
  void SetStrings(int index, const std::string& value);
  TObject* Objects(int index) const;
  void SetObjects(int index, TObject* object);

  int Add(const std::string& value) { return AddObject(value, nullptr); }
  int AddObject(const std::string& value, TObject* object);
  // Index may equal Count (append).
  void Insert(int index, const std::string& value, TObject* object = nullptr);
  void Delete(int index);
  void Clear();
  void Exchange(int a, int b);

  // The first index holding the string, or -1.
  int IndexOf(const std::string& value) const;
  int IndexOfObject(const TObject* object) const;

  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value);

  // Change notification is held back between BeginUpdate and the matching
  // EndUpdate, then sent once.
  void BeginUpdate();
  void EndUpdate();
  TNotifyEvent OnChange;

  // All strings, each followed by a line feed. SetText splits on CR LF, LF or
  // CR.
  std::string Text() const;
  void SetText(const std::string& text);

  std::vector<std::string> ToVector() const;

  // From another TStringList: strings and objects.
  void Assign(const TPersistent* Source) override;

 private:
  struct Item {
    std::string text;
    TObject* object;
  };
  void CheckIndex(int index) const;
  void Changed();
  std::string Key(const std::string& text) const;

  std::vector<Item> items_;
  bool caseSensitive_ = false;
  int updateCount_ = 0;
  bool changedWhileUpdating_ = false;
  // Built on demand for long lists; cleared by every change.
  mutable std::unordered_map<std::string, int> index_;
  mutable bool indexValid_ = false;
};

}  // namespace qdb
