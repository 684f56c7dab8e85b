#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/expected.hpp"
#include "core/failure.hpp"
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

// Each fails with why the value does not fit, in the JSON reader's style.
Outcome read_value(const Json& value, std::string& out);
Outcome read_value(const Json& value, bool& out);
Outcome read_value(const Json& value, std::int64_t& out);
Outcome read_value(const Json& value, std::vector<std::string>& out);

std::string describe(const Json& value);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// `value` is null when the member is missing.
template <class T>
Outcome read_member(const Json* value, std::string_view name, T& out) {
  if constexpr (IsOptional<T>::value) {
    if (value == nullptr || value->is_null()) return {};
    typename T::value_type inner{};
    if (auto read = read_value(*value, inner); !read) return read;
    out = std::move(inner);
    return {};
  } else {
    if (value == nullptr) return fail("missing field `" + std::string(name) + "`");
    return read_value(*value, out);
  }
}

}  // namespace detail

// Decodes a `result` into a record: an object with each declared member at
// most once, or an array holding exactly one element per member in declared
// order. Members the record does not declare are ignored.
template <class R, class... T>
Expected<R, Failure> read_record(std::string_view record_name, const Json& result, const RepeatedMembers& repeated,
                                 Member<R, T>... members) {
  R record{};
  Outcome read;
  if (result.is_object()) {
    auto read_named = [&](const auto& member) {
      if (!read) return;
      if (repeated.contains(member.name)) {
        read = fail("duplicate field `" + std::string(member.name) + "`");
        return;
      }
      auto found = result.find(member.name);
      read = detail::read_member(found == result.end() ? nullptr : &*found, member.name, record.*member.field);
    };
    (read_named(members), ...);
  } else if (result.is_array()) {
    constexpr std::size_t expected = sizeof...(T);
    if (result.size() != expected) {
      return fail("invalid length " + std::to_string(result.size()) + ", expected struct " + std::string(record_name) +
                  " with " + std::to_string(expected) + " elements");
    }
    std::size_t index = 0;
    auto read_positional = [&](const auto& member) {
      if (read) read = detail::read_member(&result[index], member.name, record.*member.field);
      ++index;
    };
    (read_positional(members), ...);
  } else {
    return fail("invalid type: " + detail::describe(result) + ", expected struct " + std::string(record_name));
  }
  if (!read) return unexpected(std::move(read).error());
  return record;
}

}  // namespace vorn::tanir
