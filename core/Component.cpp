// TObject, TPersistent and TComponent: ownership, names, notifications.
#include "core/Component.h"

#include <algorithm>

#include "core/ClassBuilder.h"
#include "core/Exceptions.h"

namespace qdb {

// The root of the class chain, with no parent class info.
const TClassInfo& TObject::StaticClass() {
  static const TClassInfo info("TObject", nullptr);
  return info;
}

// Uses delete, so only heap objects may be freed. BeforeDestruction runs first; TComponent
// overrides it to set csDestroying before any destructor runs.
void TObject::Free() {
  BeforeDestruction();
  delete this;
}

const TClassInfo& TPersistent::StaticClass() {
  static const TClassInfo info = TClassBuilder<TPersistent>("TPersistent", &TObject::StaticClass()).Build();
  return info;
}

// Passes the work to Source->AssignTo, so a source class can copy itself into destination classes
// it knows. A null Source raises "Cannot assign a nil to a …".
void TPersistent::Assign(const TPersistent* Source) {
  if (Source) {
    Source->AssignTo(this);
    return;
  }
  AssignError(nullptr);
}

// The default knows no destination, so the destination raises with both class names.
void TPersistent::AssignTo(TPersistent* Dest) const { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
  const std::string source = Source ? Source->ClassName() : std::string("nil");
  throw EAssignError("Cannot assign a " + source + " to a " + ClassName());
}

const TClassInfo& TComponent::StaticClass() {
  // Tag is published as an integer with default 0, so the form writer leaves out a Tag of 0.
  static const TClassInfo info = TClassBuilder<TComponent>("TComponent", &TPersistent::StaticClass())
                                     .Int("Tag", &TComponent::Tag, &TComponent::SetTag, 0)
                                     .Build();
  return info;
}

namespace {
// Accepts an ASCII letter or underscore first, then letters, digits or underscores. "Button1" and
// "_x" pass; "1Button" and "my-name" fail.
bool IsIdentifier(const std::string& name) {
  if (name.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}
}  // namespace

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  state_ |= csDestroying;
  // Those that asked to hear of this component's end; each request was
  // mutual, so take this component off their lists first.
  while (!freeNotifies_.empty()) {
    // Every partner is taken off this list and this component is taken off the partner's list
    // before the partner is notified. A partner that reacts by touching this component therefore
    // finds no stale entry.
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    auto& theirs = other->freeNotifies_;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, TOperation::opRemove);
  }
  // Owned components go before this one leaves its owner. RemoveComponent then sends opRemove to
  // the owner and its remaining components.
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

TPersistent* TComponent::GetOwner() const { return owner_; }

void TComponent::SetName(const std::string& name) {
  // The empty name is always allowed and is not checked for duplicates. The check ignores letter
  // case: in one owner, "button1" clashes with "Button1". A case-only rename of the same component
  // passes because other == this.
  if (name == name_) return;
  if (!name.empty() && !IsIdentifier(name))
    throw EComponentError("'" + name + "' is not a valid component name");
  if (!name.empty() && owner_) {
    TComponent* other = owner_->FindComponent(name);
    if (other && other != this) throw EComponentError("A component named " + name + " already exists");
  }
  name_ = name;
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return components_[static_cast<std::size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  const auto& list = owner_->components_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // Empty names never match, so unnamed components cannot be found.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, name)) return c;
  return nullptr;
}

// Insert and Remove only edit the lists; they send no notices. Notices come from InsertComponent
// and RemoveComponent.
void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
  component->owner_ = nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  // The duplicate check comes before the move. On failure the component stays with its old owner.
  if (!component->name_.empty() && FindComponent(component->name_))
    throw EComponentError("A component named " + component->name_ + " already exists");
  if (component->owner_) component->owner_->RemoveComponent(component);
  Insert(component);
  // Sent after the insert, so the new component itself is among those forwarded to.
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // Sent before the removal, so the leaving component hears it through the forwarding too.
  Notification(component, TOperation::opRemove);
  Remove(component);
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  // Components of one owner already hear of each other through the owner.
  if (owner_ && component->owner_ == owner_) return;
  // Both lists gain the other side at most once. Repeated requests add nothing.
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
    freeNotifies_.push_back(component);
  auto& theirs = component->freeNotifies_;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), component), freeNotifies_.end());
  auto& theirs = component->freeNotifies_;
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::SetDesigning(bool value) {
  if (value)
    state_ |= csDesigning;
  else
    state_ &= ~csDesigning;
  // Applies recursively to the whole ownership tree.
  for (TComponent* c : components_) c->SetDesigning(value);
}

void TComponent::Loaded() { state_ &= ~(csLoading | csReading); }

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // The removed component may have been a free-notification partner. Dropping it here keeps either
  // list from holding a pointer to it.
  if (Operation == TOperation::opRemove) RemoveFreeNotification(AComponent);
  // Forward to every owned component; a receiver may free components, so
  // walk a copy and skip any that are gone by then.
  const std::vector<TComponent*> snapshot = components_;
  for (TComponent* c : snapshot)
    if (std::find(components_.begin(), components_.end(), c) != components_.end()) c->Notification(AComponent, Operation);
}

void TComponent::DestroyComponents() {
  // Removing before Free clears the child's owner_. The child's destructor then does not call
  // RemoveComponent a second time.
  while (!components_.empty()) {
    TComponent* last = components_.back();
    RemoveComponent(last);
    last->Free();
  }
}

}  // namespace qdb
