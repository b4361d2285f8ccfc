#pragma once
// The outcome of an operation that can fail: its value, or an Error saying
// why not. Operations that cross a component's boundary and can fail return
// Result<T> (Result<> when there is no value); exceptions stay inside the
// component that throws them. An Error shown to the user carries its domain
// (e.g. "AccountAuth"), code 1 and a description in the user's words.
//
//   Result<std::string> r = readConfig(path);
//   if (!r) return r.error();        // passes the failure on
//   use(*r);

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace brimvale {

struct Error {
  std::string domain;
  int code = 1;
  std::string description;
  bool operator==(const Error&) const = default;
};

template <typename T = void>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "a Result never holds an Error value");

 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; calling these on a failure throws std::bad_variant_access. A
  // temporary hands its value out by value, so `for (x : f().value())` is safe.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

  // The failure; only on a failure.
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;                                         // success
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace brimvale
