// Collections and their items.
#include "core/Collection.h"

#include <algorithm>

#include "core/ClassBuilder.h"
#include "core/Exceptions.h"

namespace qdb {

// Each StaticClass builds its class info once, on first call, and hands back that same object on
// every later call. The item and the collection both derive from TPersistent, and TOwnedCollection
// derives from TCollection.
const TClassInfo& TCollectionItem::StaticClass() {
  static const TClassInfo info = TClassBuilder<TCollectionItem>("TCollectionItem", &TPersistent::StaticClass()).Build();
  return info;
}

const TClassInfo& TCollection::StaticClass() {
  static const TClassInfo info = TClassBuilder<TCollection>("TCollection", &TPersistent::StaticClass()).Build();
  return info;
}

const TClassInfo& TOwnedCollection::StaticClass() {
  static const TClassInfo info = TClassBuilder<TOwnedCollection>("TOwnedCollection", &TCollection::StaticClass()).Build();
  return info;
}

// A null Collection leaves the item detached. SetCollection returns at once because collection_ is
// already null.
TCollectionItem::TCollectionItem(TCollection* Collection) { SetCollection(Collection); }

// RemoveItem takes the item off the list and sends the collection a Changed notice, unless an
// update is in progress.
TCollectionItem::~TCollectionItem() {
  if (collection_) collection_->RemoveItem(this);
}

// Moving between collections is a remove followed by an insert. InsertItem appends the item and
// gives it a fresh ID, so the item's ID changes on every move.
void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == collection_) return;
  if (collection_) collection_->RemoveItem(this);
  if (collection) collection->InsertItem(this);
}

// Linear search of the owner's list. The result is -1 only for a detached item.
int TCollectionItem::Index() const {
  if (!collection_) return -1;
  const auto& items = collection_->items_;
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

// The target index is clamped into 0 .. Count-1. With 3 items, 7 becomes 2 and -1 becomes 0. After
// the erase the list holds Count-1 items, so inserting at the clamped index is always in range.
void TCollectionItem::SetIndex(int index) {
  if (!collection_) return;
  auto& items = collection_->items_;
  const int current = Index();
  if (index < 0) index = 0;
  if (index >= static_cast<int>(items.size())) index = static_cast<int>(items.size()) - 1;
  if (index == current) return;
  items.erase(items.begin() + current);
  items.insert(items.begin() + index, this);
  // Passes true because a move shifts the positions of other items, so the whole collection is
  // reported as changed, not just this item.
  Changed(true);
}

std::string TCollectionItem::GetDisplayName() const { return ClassName(); }

// The base class stores no name. It only reports a change, and derived items keep the value
// themselves.
void TCollectionItem::SetDisplayName(const std::string&) { Changed(); }

TPersistent* TCollectionItem::GetOwner() const { return collection_; }

// Nothing is reported while the collection is inside BeginUpdate/EndUpdate. With allItems, Update
// receives nullptr, which means the whole collection.
void TCollectionItem::Changed(bool allItems) {
  if (collection_ && collection_->updateCount_ == 0) collection_->Update(allItems ? nullptr : this);
}

TCollection::TCollection(const TClassInfo& ItemClass) : itemClass_(&ItemClass) {}

TCollection::~TCollection() {
  // Clear brackets its work with BeginUpdate and EndUpdate. Starting from 1, the count goes 1 → 2
  // → 1, so EndUpdate never reaches zero and no notice is sent.
  updateCount_ = 1;  // no change notices while dying
  Clear();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<std::size_t>(index)];
}

// The item class's creator receives this collection. If the creator did not insert the new item
// here, SetCollection appends it, so the result is always the last item.
TCollectionItem* TCollection::Add() {
  const auto& create = itemClass_->ItemCreator();
  if (!create) throw EInvalidOperation("Class " + itemClass_->Name() + " cannot be created as a collection item");
  TCollectionItem* item = create(this);
  if (item->collection_ != this) item->SetCollection(this);
  return item;
}

// index may equal Count, which means append. Add appends the item, then SetIndex moves it. With 3
// items, Insert(1) creates the item at 3 and moves it to 1. Insert(3) leaves it where it is.
TCollectionItem* TCollection::Insert(int index) {
  if (index < 0 || index > Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

// Free runs the item's destructor, which removes it through RemoveItem.
void TCollection::Delete(int index) { Items(index)->Free(); }

// Each Free removes the last item through the item's destructor, so the list shrinks and the loop
// ends. The update bracket turns the per-item notices into one Changed at the end.
void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) items_.back()->Free();
  EndUpdate();
}

void TCollection::EndUpdate() {
  // A surplus EndUpdate at count zero is ignored. The notice goes out only on the step that
  // reaches zero.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Assign(const TPersistent* Source) {
  if (const auto* other = dynamic_cast<const TCollection*>(Source)) {
    // Assigning a collection to itself returns early. Otherwise Clear would free the very items
    // about to be copied.
    if (other == this) return;
    BeginUpdate();
    try {
      Clear();
      for (TCollectionItem* item : other->items_) Add()->Assign(item);
    } catch (...) {
      // Restores the update count before rethrowing, so a failed copy does not leave the
      // collection muted for good.
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  // For a non-collection source, TPersistent::Assign passes the work to Source->AssignTo. Its
  // default raises EAssignError.
  TPersistent::Assign(Source);
}

// The default ignores notices. Derived collections override it to react.
void TCollection::Update(TCollectionItem*) {}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  // IDs grow per collection and are never reused, even after an item is removed.
  item->id_ = nextId_++;
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  item->collection_ = nullptr;
  Changed();
}

}  // namespace qdb
