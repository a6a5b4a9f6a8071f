// The result of a call: the value it gives, or the cause of its failure.
//
//   Result<std::string, FileStatus> read_next();   a record, or why there is none
//   Result<> check(std::string_view record);        done, or why not, in words
//   SysResult<> sync_file(const std::string&);      done, or the errno of the call
//
// A value comes back in the result, never through an output parameter, and
// success is never spelled as an empty string or a zero. A failure always
// carries its cause (`base::fail(cause)` or `Result::failed(cause)`); an
// empty reason is still a failure. The cause type says what the caller may
// ask of it: text for a person (the default), a FileStatus whose class the
// screens ask about, or a SystemError that names the failed call's errno.
// Asking a result for the value or the cause it does not have is a defect
// of the caller and ends the program at once (std::abort), never an
// exception: no call of ours throws.
#pragma once

#include <cerrno>
#include <concepts>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kivo::base {

// A cause on its way into a Result, as std::unexpected is for std::expected.
template <typename E>
struct Failure {
  E cause;
};

template <typename E>
Failure<std::decay_t<E>> fail(E&& cause) {
  return {std::forward<E>(cause)};
}

template <typename T = void, typename E = std::string>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : state_(std::in_place_index<0>, value) {}        // NOLINT: a value is a result
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  template <typename F>
  requires std::constructible_from<E, F> Result(Failure<F> failure)
      : state_(std::in_place_index<1>, std::move(failure.cause)) {}  // NOLINT

  static Result failed(E cause) { return Result(Failure<E>{std::move(cause)}); }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return *held<0>(); }
  const T& value() const& { return *held<0>(); }
  T&& value() && { return std::move(*held<0>()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }
  T value_or(T fallback) && { return ok() ? std::move(*this).value() : std::move(fallback); }

  const E& cause() const { return *held<1>(); }
  // The cause, or `done` standing for success: for causes such as a file
  // status that have a value meaning "no failure".
  E cause_or(E done) const { return ok() ? std::move(done) : cause(); }

 private:
  template <std::size_t I>
  auto* held() {
    if (state_.index() != I) std::abort();
    return std::get_if<I>(&state_);
  }
  template <std::size_t I>
  const auto* held() const {
    if (state_.index() != I) std::abort();
    return std::get_if<I>(&state_);
  }

  std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  template <typename F>
  requires std::constructible_from<E, F> Result(Failure<F> failure)
      : cause_(std::move(failure.cause)) {}  // NOLINT: a failure is a result

  static Result done() { return Result(); }
  static Result failed(E cause) { return Result(Failure<E>{std::move(cause)}); }

  bool ok() const { return !cause_.has_value(); }
  explicit operator bool() const { return ok(); }

  const E& cause() const {
    if (!cause_) std::abort();
    return *cause_;
  }
  E cause_or(E done) const { return ok() ? std::move(done) : *cause_; }
  // Why it failed, in words; empty when it is done.
  const std::string& reason() const requires std::same_as<E, std::string> {
    static const std::string none;
    return cause_ ? *cause_ : none;
  }

 private:
  Result() = default;
  std::optional<E> cause_;
};

// The cause of a failed system call: its errno value, and the system's
// words for it.
struct SystemError {
  int number = 0;
  std::string words() const { return std::strerror(number); }
  bool operator==(const SystemError&) const = default;
};

// The result of file-system calls.
template <typename T = void>
using SysResult = Result<T, SystemError>;

// The failure of the call that just set errno.
inline Failure<SystemError> fail_errno() { return {SystemError{errno}}; }
inline Failure<SystemError> fail_errno(int number) { return {SystemError{number}}; }

// A SysResult<> from a C call's own convention: `return sys_call(::fsync(fd) == 0)`.
inline SysResult<> sys_call(bool succeeded) {
  if (succeeded) return SysResult<>::done();
  return fail_errno();
}

}  // namespace kivo::base
