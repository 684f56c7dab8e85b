#pragma once

#include <sched.h>

#include <optional>
#include <string_view>

namespace vorn::bench {

// A processor list as taskset writes it ("0-5,8"); nothing when it does not parse.
std::optional<cpu_set_t> parse_cpu_list(std::string_view text);

}  // namespace vorn::bench
