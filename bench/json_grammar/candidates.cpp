/*
 * Lists the readers to compare, each a plain function of type Reader beside the name its table
 * column gets. Order matters: same_values in main.cpp takes the front one as its reference.
 */
#include "candidates.hpp"

#include "simdjson_readers.hpp"
#include "support/boost_json_reader.hpp"

namespace vorn::bench {

namespace {

Expected<json::ParsedJson, Failure> today(const std::string& text) { return json::parse_json(text); }

Expected<json::ParsedJson, Failure> boost_alone(const std::string& text) {
  return testing::parse_json_with_boost(text);
}

}  // namespace

std::vector<Candidate> candidates() {
  std::vector<Candidate> all{
      {"the scanner (today)", today},
      {"Boost basic_parser alone", boost_alone},
  };
#if defined(VORN_BENCH_SIMDJSON)
  all.push_back({"simdjson DOM", read_simdjson_dom});
  all.push_back({"simdjson On-Demand", read_simdjson_ondemand});
#endif
  return all;
}

}  // namespace vorn::bench
