// TComponent: a named object with an owner. An owner frees the components it
// owns; components that refer to each other are told through Notification
// when the other side is inserted or removed.
#pragma once

#include <string>
#include <vector>

#include "core/Object.h"

namespace qdb {

enum class TOperation { opInsert, opRemove };

enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csDesigning = 1u << 2,
  csDestroying = 1u << 3,
};

class TComponent : public TPersistent {
  QDB_CLASS(TComponent)

 public:
  // Inserts the new component into AOwner (when given). The owner and the
  // components it already owns receive Notification(this, opInsert) at once:
  // at that moment only the TComponent part of this object exists, so a
  // receiver must not downcast it.
  explicit TComponent(TComponent* AOwner);
  // Frees the owned components (last first), tells every component that
  // asked for it (FreeNotification) and the owner's components that this one
  // is removed, then leaves the owner.
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  TPersistent* GetOwner() const override;

  const std::string& Name() const { return name_; }
  // Raises EComponentError for a name that is not an identifier or that
  // another component of the same owner already has (any letter case).
  void SetName(const std::string& name);
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // Raises EListError for an index out of range.
  TComponent* Components(int index) const;
  int ComponentIndex() const;
  // The owned component of that name (any letter case), or nullptr.
  TComponent* FindComponent(const std::string& name) const;

  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  // Asks to be told (Notification with opRemove) when component is
  // destroyed, even when it has another owner. The request is mutual.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  unsigned ComponentState() const { return state_; }
  bool IsLoading() const { return (state_ & csLoading) != 0; }
  bool IsDesigning() const { return (state_ & csDesigning) != 0; }
  bool IsDestroying() const { return (state_ & csDestroying) != 0; }
  // Marks this component (and what it owns) as being designed.
  void SetDesigning(bool value);
  // Marks this component as being read from a form; Loaded clears the mark.
  void BeginLoading() { state_ |= csLoading | csReading; }
  void EndReading() { state_ &= ~csReading; }
  // Leaves the loading state without Loaded (a read that failed).
  void CancelLoading() { state_ &= ~(csLoading | csReading); }

  // Called once the whole form that holds this component was read and its
  // references were resolved. The default clears the loading mark.
  virtual void Loaded();

  // The component that contains this one in a form file (a control's parent
  // control); nullptr places it at the top level of its owner's form.
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent*) {}

  // Owner-side broadcast: sends Notification(component, operation) to this
  // component, which forwards it to every component it owns.
  void Notify(TComponent* component, TOperation operation) { Notification(component, operation); }

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  void BeforeDestruction() override { state_ |= csDestroying; }
  // Frees the owned components, last first. Derived destructors that must
  // outlive their components (a form and its controls) call it first.
  void DestroyComponents();

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  int tag_ = 0;
  unsigned state_ = 0;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
};

}  // namespace qdb
