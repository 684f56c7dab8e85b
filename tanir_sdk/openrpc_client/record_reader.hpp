#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/expected.hpp"
#include "core/openrpc/transport/json_rpc.hpp"

namespace vorn::tanir {

using openrpc::Json;
using openrpc::RepeatedMembers;

// One declared member of a result record: its JSON name and where it goes.
// A std::optional field is an optional member; any other field is required.
template <class R, class T>
struct Member {
  std::string_view name;
  T R::*field;
};
// Spelled out for compilers without aggregate deduction (clang 14).
template <class R, class T>
Member(std::string_view, T R::*) -> Member<R, T>;

namespace detail {

// Each returns why the value does not fit, in the JSON reader's style.
std::optional<std::string> read_value(const Json& value, std::string& out);
std::optional<std::string> read_value(const Json& value, bool& out);
std::optional<std::string> read_value(const Json& value, std::int64_t& out);
std::optional<std::string> read_value(const Json& value, std::vector<std::string>& out);

std::string describe(const Json& value);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// `value` is null when the member is missing.
template <class T>
std::optional<std::string> read_member(const Json* value, std::string_view name, T& out) {
  if constexpr (IsOptional<T>::value) {
    if (value == nullptr || value->is_null()) return std::nullopt;
    typename T::value_type inner{};
    if (auto error = read_value(*value, inner)) return error;
    out = std::move(inner);
    return std::nullopt;
  } else {
    if (value == nullptr) return "missing field `" + std::string(name) + "`";
    return read_value(*value, out);
  }
}

}  // namespace detail

// Decodes a `result` into a record: an object with each declared member at
// most once, or an array holding exactly one element per member in declared
// order. Members the record does not declare are ignored.
template <class R, class... T>
Expected<R, std::string> read_record(std::string_view record_name, const Json& result,
                                     const RepeatedMembers& repeated, Member<R, T>... members) {
  R record{};
  std::optional<std::string> error;
  if (result.is_object()) {
    auto read_named = [&](const auto& member) {
      if (error) return;
      if (repeated.contains(member.name)) {
        error = "duplicate field `" + std::string(member.name) + "`";
        return;
      }
      auto found = result.find(member.name);
      error = detail::read_member(found == result.end() ? nullptr : &*found, member.name, record.*member.field);
    };
    (read_named(members), ...);
  } else if (result.is_array()) {
    constexpr std::size_t expected = sizeof...(T);
    if (result.size() != expected) {
      return unexpected("invalid length " + std::to_string(result.size()) + ", expected struct " +
                        std::string(record_name) + " with " + std::to_string(expected) + " elements");
    }
    std::size_t index = 0;
    auto read_positional = [&](const auto& member) {
      if (!error) error = detail::read_member(&result[index], member.name, record.*member.field);
      ++index;
    };
    (read_positional(members), ...);
  } else {
    return unexpected("invalid type: " + detail::describe(result) + ", expected struct " + std::string(record_name));
  }
  if (error) return unexpected(std::move(*error));
  return record;
}

}  // namespace vorn::tanir
