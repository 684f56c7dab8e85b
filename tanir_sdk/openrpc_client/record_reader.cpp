/*
 * Converts single JSON values into the C++ types a record's fields may have, without coercion: a
 * value of another JSON type is a failure whose text names what was found and what was expected.
 * The type of `out` selects the overload when read_member passes a field on.
 */
#include "openrpc_client/record_reader.hpp"

#include <limits>

namespace vorn::tanir::detail {

namespace {

// For the number 5 where text is wanted: "invalid type: integer `5`, expected a string".
std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + json::write_json_lossy(value) + "`";
    // dump already puts quotes around a string, so no backticks are added.
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Outcome read_value(const Json& value, std::string& out) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  out = value.get<std::string>();
  return {};
}

Outcome read_value(const Json& value, bool& out) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  out = value.get<bool>();
  return {};
}

Outcome read_value(const Json& value, std::int64_t& out) {
  // is_number_integer also holds for unsigned values, so they are excluded here and get the range
  // check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out = value.get<std::int64_t>();
    return {};
  }
  // Positive numbers arrive as unsigned; only those within i64 fit.
  if (value.is_number_unsigned()) {
    auto magnitude = value.get<std::uint64_t>();
    // 9223372036854775807 passes and 9223372036854775808 fails; without this check the cast would
    // turn the latter negative.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("invalid value: " + describe(value) + ", expected i64");
    }
    out = static_cast<std::int64_t>(magnitude);
    return {};
  }
  return fail(invalid_type(value, "i64"));
}

// A failure partway leaves the earlier elements in `out`; read_record then returns the failure
// instead of the record.
Outcome read_value(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  out.clear();
  out.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_string()) return fail(invalid_type(element, "a string"));
    out.push_back(element.get<std::string>());
  }
  return {};
}

}  // namespace vorn::tanir::detail
