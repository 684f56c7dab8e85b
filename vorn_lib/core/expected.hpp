#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorn {

// A value or the reason there is none. Failures travel as values across layers;
// exceptions are kept for bugs.
//
// One rule for the error type, everywhere:
// - `Expected<T, Failure>` (core/failure.hpp) for a failure of our own code: a
//   message for a person, outermost words first, that may wrap the failure
//   below it, and the system error underneath when there is one (an errno is
//   carried as that `std::error_code`, never as a bare int). Nothing else is an
//   error type: no `std::string`, no `int`, no `std::optional<std::string>`.
// - `Expected<T, openrpc::OpenRpcError>` (`RpcResult<T>`) for an outgoing
//   JSON-RPC call and anything on its path (connecting, HTTP, decoding the
//   answer), where callers branch on the error's kind.
// - `Expected<void, E>` where success carries nothing (`Outcome` for Failure).
// A JSON-RPC `error` object received from a peer is data, not a failure.
template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Expected(Unexpected<G> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool has_value() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& operator*() & { return std::get<0>(state_); }
  const T& operator*() const& { return std::get<0>(state_); }
  T&& operator*() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Success that carries nothing, or a failure.
template <class E>
class Expected<void, E> {
 public:
  Expected() = default;
  template <class G>
  Expected(Unexpected<G> failure) : failure_(std::move(failure.error)) {}

  bool has_value() const noexcept { return !failure_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }
  E& error() & { return *failure_; }
  const E& error() const& { return *failure_; }
  E&& error() && { return std::move(*failure_); }

 private:
  std::optional<E> failure_;  // E need not have an empty state of its own
};

}  // namespace vorn
