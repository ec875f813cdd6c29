// The component-object runtime: objects are created by class identifier (a
// GUID text such as "{CF07E823-...}") through creators registered at
// start-up, and asked for an interface by its identifier. This is the one
// process-wide registry the suite has; programs and tests register creators
// explicitly (nothing registers itself during static initialisation).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/Exceptions.h"
#include "core/TypeInfo.h"

namespace qdb {

using TGUID = std::string;

// Base of every interface the runtime hands out. An interface type I
// declares `static constexpr const char* IID` with its identifier.
class IInterface {
 public:
  virtual ~IInterface() = default;
};

class TComObjectFactory {
 public:
  using Creator = std::function<std::shared_ptr<IInterface>()>;

  // The process's runtime.
  static TComObjectFactory& Instance();

  // Registers (or replaces) the creator for a class identifier; identifiers
  // are compared without regard to letter case.
  void Register(const TGUID& clsid, Creator creator);
  void Unregister(const TGUID& clsid);
  bool IsRegistered(const TGUID& clsid) const;
  // The creator registered for clsid, or an empty one (so that a caller that
  // replaces a registration for a while can put the old one back).
  Creator Find(const TGUID& clsid) const;

  // Raises EOleSysError ("Class not registered") when no creator is known.
  std::shared_ptr<IInterface> CreateComObject(const TGUID& clsid) const;

 private:
  mutable std::mutex mutex_;
  std::map<TGUID, Creator, TNoCaseLess> creators_;
};

// Initialises the calling thread for the runtime. Answers 0 on the first
// call of a thread and 1 on every later call; repeating it is harmless.
int CoInitialize();

// Creates an object of class clsid and asks it for interface I; raises
// EOleSysError when the class is unknown or does not support I.
template <class I>
std::shared_ptr<I> CreateComObjectAs(const TGUID& clsid) {
  std::shared_ptr<IInterface> object = TComObjectFactory::Instance().CreateComObject(clsid);
  std::shared_ptr<I> result = std::dynamic_pointer_cast<I>(object);
  if (!result) throw EOleSysError(std::string("Interface not supported: ") + I::IID);
  return result;
}

}  // namespace qdb
