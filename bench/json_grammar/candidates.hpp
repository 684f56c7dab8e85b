#pragma once

#include <string>
#include <vector>

#include "core/json/json_text.hpp"

namespace vorn::bench {

// Reads a whole JSON text into the program's value. The text's capacity
// reaches at least 64 bytes past its end (simdjson reads there).
using Reader = Expected<json::ParsedJson, Failure> (*)(const std::string& text);

struct Candidate {
  std::string name;
  Reader read;
};

// Today's reader first: the others are held against it.
std::vector<Candidate> candidates();

}  // namespace vorn::bench
