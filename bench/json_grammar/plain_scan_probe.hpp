#pragma once

#include <cstddef>
#include <string>

namespace vorn::bench {

// One pass of the scanner's plain-run search over the 2 MiB string of a
// long-string input (from after `"text":"`), the unit of its string reading.
// Returns the bytes passed over; 0 for an input without that member.
std::size_t probe_plain_scan(const std::string& text);

}  // namespace vorn::bench
