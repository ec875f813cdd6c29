// Method pointers: events and handlers. An event holds code bound to an
// object (a std::function) and, when it was bound from a form file or by
// name, the name of the published method, so that a form can be written back.
// An empty event is "unassigned" and calling code must test it first.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace qdb {

class TObject;

template <class Signature>
class TEvent;

template <class R, class... Args>
class TEvent<R(Args...)> {
 public:
  using Function = std::function<R(Args...)>;

  TEvent() = default;
  TEvent(std::nullptr_t) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<Function, F> &&
                                              !std::is_same_v<std::decay_t<F>, TEvent>>>
  TEvent(F&& code) : code_(std::forward<F>(code)) {}
  TEvent(Function code, std::string methodName)
      : code_(std::move(code)), methodName_(std::move(methodName)) {}

  bool Assigned() const { return static_cast<bool>(code_); }
  explicit operator bool() const { return Assigned(); }
  R operator()(Args... args) const { return code_(std::forward<Args>(args)...); }

  // The published method's name when bound by name, else empty.
  const std::string& MethodName() const { return methodName_; }
  const Function& Code() const { return code_; }

 private:
  Function code_;
  std::string methodName_;
};

// The plain notification: Sender only.
using TNotifyEvent = TEvent<void(TObject* Sender)>;

}  // namespace qdb
