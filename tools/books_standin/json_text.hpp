#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

namespace vorn::standin {

// Texts read from disk need not be UTF-8; an answer must be, so a bad sequence
// is written as U+FFFD.
inline std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Copies the members named in `keys` that `from` has.
inline void copy_members(const nlohmann::json& from, nlohmann::json& to, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (auto member = from.find(key); member != from.end()) to[key] = *member;
  }
}

}  // namespace vorn::standin
