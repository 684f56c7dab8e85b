#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.hpp"
#include "core/failure.hpp"

namespace vorn::json {

// The generic value: members sorted by name, the last of repeated members kept.
using Json = nlohmann::json;

// A value whose object members keep their insertion order: records whose
// members must be written in declaration order (tanir's service definition).
using OrderedJson = nlohmann::ordered_json;

// A member name given twice in one object, and where that object stands: the
// member names and array indices (in decimal) leading to it from the top value.
struct RepeatedMember {
  std::vector<std::string> object_path;
  std::string name;
};

// A whole JSON text read into the generic value, with what the value no longer
// shows: the members that were given more than once.
struct ParsedJson {
  Json value;
  std::vector<RepeatedMember> repeated;
};

// Reads one JSON value; only whitespace may follow it, and nothing may come
// before it (a byte-order mark is not JSON). Nesting is bounded (128 levels)
// so that no later recursive walk over the value can exhaust the stack. On
// failure, the reader's error text.
Expected<ParsedJson, Failure> parse_json(std::string_view text);

// Compact JSON text, or the writer's error text (a string that is not UTF-8).
// Floats are written in the shortest form that reads back to the same double.
Expected<std::string, Failure> write_json(const Json& value);
Expected<std::string, Failure> write_json(const OrderedJson& value);

// Compact JSON text in which every byte sequence of a string that is not
// UTF-8 became U+FFFD: for texts that must be written whatever they hold.
std::string write_json_lossy(const Json& value);

// Appends the value as compact JSON, or the writer's error text (with `out`
// left unspecified) when a string is not UTF-8.
Outcome append_json(std::string& out, const Json& value);
Outcome append_json(std::string& out, const OrderedJson& value);

// Appends `text` as the content of a JSON string: `"` and `\` escaped, control
// characters below U+0020 as escapes, everything else unchanged.
void append_string_content(std::string& out, std::string_view text);

}  // namespace vorn::json
