#pragma once

#include <string_view>

namespace vorn::lifecycle {

// One message line on standard output, flushed at once: `run` streams, and
// its interrupt handler ends the process without any further flush.
void print_line(std::string_view text);

}  // namespace vorn::lifecycle
