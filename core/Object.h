// TObject and TPersistent: the roots of the class library. Every class that
// takes part in form files declares QDB_CLASS so that its run-time class
// information can be found from an instance.
#pragma once

#include <string>

#include "core/TypeInfo.h"

// Declares the class-information accessors of a class. The class defines
// StaticClass() in its implementation file with a TClassBuilder.
#define QDB_CLASS(ClassName)                                                        \
 public:                                                                            \
  static const ::qdb::TClassInfo& StaticClass();                                    \
  const ::qdb::TClassInfo& ClassType() const override { return StaticClass(); }    \
                                                                                    \
 private:

namespace qdb {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  static const TClassInfo& StaticClass();
  virtual const TClassInfo& ClassType() const { return StaticClass(); }
  const std::string& ClassName() const { return ClassType().Name(); }
  bool InheritsFrom(const TClassInfo& info) const { return ClassType().InheritsFrom(info); }

  // Runs BeforeDestruction, then deletes the object (FreeAndNil for a
  // pointer that may be null). Components must be freed this way (or by their owner) so that they know
  // they are being destroyed before any destructor runs.
  void Free();

 protected:
  virtual void BeforeDestruction() {}
};

// Frees the object and clears the pointer.
template <class T>
void FreeAndNil(T*& object) {
  T* doomed = object;
  object = nullptr;
  if (doomed) doomed->Free();
}

class TPersistent : public TObject {
  QDB_CLASS(TPersistent)

 public:
  // Copies Source into this object. The default asks Source to AssignTo this
  // object, which raises EAssignError ("Cannot assign a X to a Y") unless a
  // class knows how.
  virtual void Assign(const TPersistent* Source);

  // The object that owns this one in a form (a collection's owner, say).
  virtual TPersistent* GetOwner() const { return nullptr; }

 protected:
  virtual void AssignTo(TPersistent* Dest) const;
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

}  // namespace qdb
