// Exception classes shared by every layer: one base carrying a message, and
// one subclass per kind of failure so that callers can catch what they handle.
#pragma once

#include <exception>
#include <string>

namespace qdb {

// Base of every failure the suite raises. Message() is the text a user sees.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// The silent abort: stops the running operation; the application's exception
// display ignores it.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  explicit EAbort(std::string message) : Exception(std::move(message)) {}
};

// A value that cannot be converted (variant conversions, numeric texts).
class EConvertError : public Exception {
  using Exception::Exception;
};

// Assign between unrelated classes ("Cannot assign a X to a Y").
class EAssignError : public EConvertError {
  using EConvertError::EConvertError;
};

// An index outside a list or collection ("List index out of bounds (N)").
class EListError : public Exception {
  using Exception::Exception;
};

// Component model errors (duplicate or invalid names).
class EComponentError : public Exception {
  using Exception::Exception;
};

// Dataset framework errors.
class EDatabaseError : public Exception {
  using Exception::Exception;
};

// A failing storage engine call; the message is the engine's own text.
class EEngineError : public Exception {
  using Exception::Exception;
};

// An operation that the object's state does not allow (for instance giving
// the focus to a control that cannot take it).
class EInvalidOperation : public Exception {
  using Exception::Exception;
};

// A malformed form file; the message names the line and the fault.
class EReadError : public Exception {
  using Exception::Exception;
};

// The object factory cannot create the requested class or interface.
class EOleSysError : public Exception {
  using Exception::Exception;
};

}  // namespace qdb
