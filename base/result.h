// The result of a call that either is done or failed for a reason it can
// name: `Result::done()`, or `Result::failed("the key is not six digits")`.
//
// A call that can only succeed or fail, and whose caller words the failure
// itself, returns bool; a call that names why it failed returns a Result, so
// that success is never spelled as an empty string. The reason is text for
// a person (a line of a report, a message on standard error).
#pragma once

#include <string>
#include <utility>

namespace kivo::base {

class [[nodiscard]] Result {
 public:
  static Result done() { return Result(); }
  // A failure always carries a reason; an empty one is not taken for done.
  static Result failed(std::string reason) { return Result(std::move(reason)); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Why it failed; empty when it is done.
  const std::string& reason() const { return reason_; }

 private:
  Result() = default;
  explicit Result(std::string reason) : failed_(true), reason_(std::move(reason)) {}

  bool failed_ = false;
  std::string reason_;
};

}  // namespace kivo::base
