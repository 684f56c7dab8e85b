#include "candidates.hpp"

#include "core/json/json_reader_detail.hpp"
#include "simdjson_readers.hpp"

namespace vorn::bench {

namespace {

Expected<json::ParsedJson, Failure> today(const std::string& text) { return json::parse_json(text); }

Expected<json::ParsedJson, Failure> boost_alone(const std::string& text) {
  return json::detail::parse_json_thoroughly(text);
}

// The quick pass has no words of its own for what it refuses.
Expected<json::ParsedJson, Failure> quick_alone(const std::string& text) {
  if (auto parsed = json::detail::parse_json_quickly(text)) return std::move(*parsed);
  return fail("");
}

}  // namespace

std::vector<Candidate> candidates() {
  std::vector<Candidate> all{
      {"quick+Boost (today)", today},
      {"Boost basic_parser alone", boost_alone},
      {"quick reader alone", quick_alone},
  };
#if defined(VORN_BENCH_SIMDJSON)
  all.push_back({"simdjson DOM", read_simdjson_dom});
  all.push_back({"simdjson On-Demand", read_simdjson_ondemand});
#endif
  return all;
}

}  // namespace vorn::bench
