#include "lifecycle/output.hpp"

#include <cstdio>
#include <string>

namespace vorn::lifecycle {

void print_line(std::string_view text) {
  // One write per line, so lines from the two tasks of `run` never interleave.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace vorn::lifecycle
