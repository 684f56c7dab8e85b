#pragma once

#include <nlohmann/json.hpp>

namespace vorn::standin {

// How a message names the JSON kind a member must have.
inline const char* kind_name(nlohmann::json::value_t kind) {
  switch (kind) {
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::number_unsigned: return "a whole number";
    default: return "a value";
  }
}

}  // namespace vorn::standin
