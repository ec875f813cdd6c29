// TCollection, TOwnedCollection and TCollectionItem: an ordered list of items
// of one item class, owned and freed by the collection. Items are created by
// the collection (Add) or by constructing an item with the collection.
#pragma once

#include <string>
#include <vector>

#include "core/Object.h"

namespace qdb {

class TCollection;

class TCollectionItem : public TPersistent {
  QDB_CLASS(TCollectionItem)

 public:
  // Appends the new item to Collection (when given).
  explicit TCollectionItem(TCollection* Collection);
  // Leaves the collection.
  ~TCollectionItem() override;

  TCollection* Collection() const { return collection_; }
  void SetCollection(TCollection* collection);
  int Index() const;
  // Moves the item to another position of its collection.
  void SetIndex(int index);
  int ID() const { return id_; }

  // The name a collection editor shows; the default is the class name.
  virtual std::string GetDisplayName() const;
  virtual void SetDisplayName(const std::string& value);
  std::string DisplayName() const { return GetDisplayName(); }

  TPersistent* GetOwner() const override;

 protected:
  // Tells the collection that this item changed.
  void Changed(bool allItems = false);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

class TCollection : public TPersistent {
  QDB_CLASS(TCollection)

 public:
  // ItemClass must be creatable as a collection item.
  explicit TCollection(const TClassInfo& ItemClass);
  ~TCollection() override;

  const TClassInfo& ItemClass() const { return *itemClass_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError for an index out of range.
  TCollectionItem* Items(int index) const;

  // A new item of the item class, appended.
  TCollectionItem* Add();
  // A new item at index (0 .. Count).
  TCollectionItem* Insert(int index);
  // Frees the item at index; raises EListError when out of range.
  void Delete(int index);
  void Clear();

  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // Items of another collection are copied one by one (Add, then Assign).
  void Assign(const TPersistent* Source) override;

 protected:
  // Called after a change (item is nullptr when the whole collection
  // changed), unless an update is in progress.
  virtual void Update(TCollectionItem* item);
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);

  const TClassInfo* itemClass_;
  std::vector<TCollectionItem*> items_;
  int nextId_ = 0;
  int updateCount_ = 0;
};

class TOwnedCollection : public TCollection {
  QDB_CLASS(TOwnedCollection)

 public:
  TOwnedCollection(TPersistent* Owner, const TClassInfo& ItemClass) : TCollection(ItemClass), owner_(Owner) {}
  TPersistent* GetOwner() const override { return owner_; }

 private:
  TPersistent* owner_;
};

}  // namespace qdb
