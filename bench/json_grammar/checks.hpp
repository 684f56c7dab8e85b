#pragma once

#include <string>
#include <vector>

#include "candidates.hpp"

namespace vorn::bench {

// One behaviour the program relies on, and for each candidate whether it
// holds and, where not, the first case that shows it.
struct CheckRow {
  std::string behaviour;
  std::vector<std::string> verdicts;  // "pass", or "FAIL: why", one a candidate
};

std::vector<CheckRow> run_checks(const std::vector<Candidate>& candidates);

}  // namespace vorn::bench
