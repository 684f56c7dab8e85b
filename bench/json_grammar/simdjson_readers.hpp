#pragma once

#include <string>

#include "core/json/json_text.hpp"

namespace vorn::bench {

// simdjson's DOM: the document parsed and checked whole, then walked.
Expected<json::ParsedJson, Failure> read_simdjson_dom(const std::string& text);

// simdjson's On-Demand API: values checked as the walk reaches them, numbers
// read from their text.
Expected<json::ParsedJson, Failure> read_simdjson_ondemand(const std::string& text);

}  // namespace vorn::bench

namespace vorn::bench {

// Which of simdjson's kernels each API runs here: the DOM picks one when the
// program starts, On-Demand the one this file was compiled for.
std::string simdjson_kernels();

}  // namespace vorn::bench
