// The component-object runtime's class registry.
#include "core/ObjectFactory.h"

namespace qdb {

// A function-local static, so the single factory is built on first use and its construction is
// thread-safe.
TComObjectFactory& TComObjectFactory::Instance() {
  static TComObjectFactory factory;
  return factory;
}

// Assigning replaces any creator already stored under an equivalent key.
void TComObjectFactory::Register(const TGUID& clsid, Creator creator) {
  std::lock_guard lock(mutex_);
  creators_[clsid] = std::move(creator);
}

void TComObjectFactory::Unregister(const TGUID& clsid) {
  std::lock_guard lock(mutex_);
  creators_.erase(clsid);
}

bool TComObjectFactory::IsRegistered(const TGUID& clsid) const {
  std::lock_guard lock(mutex_);
  return creators_.count(clsid) != 0;
}

TComObjectFactory::Creator TComObjectFactory::Find(const TGUID& clsid) const {
  std::lock_guard lock(mutex_);
  auto it = creators_.find(clsid);
  return it == creators_.end() ? Creator() : it->second;
}

// The creator is copied under the lock and run after it is released, so a creator may itself
// register or create objects without deadlocking on the mutex.
std::shared_ptr<IInterface> TComObjectFactory::CreateComObject(const TGUID& clsid) const {
  Creator creator;
  {
    std::lock_guard lock(mutex_);
    auto it = creators_.find(clsid);
    if (it == creators_.end()) throw EOleSysError("Class not registered: " + clsid);
    creator = it->second;
  }
  std::shared_ptr<IInterface> object = creator();
  if (!object) throw EOleSysError("Class " + clsid + " could not be created");
  return object;
}

int CoInitialize() {
  // thread_local, so each thread has its own flag and answers 0 only on its first call.
  thread_local bool initialised = false;
  if (initialised) return 1;
  initialised = true;
  return 0;
}

}  // namespace qdb
