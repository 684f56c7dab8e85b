#pragma once

#include <cstddef>

namespace vorn::bench {

// Processors this process may run on (its affinity), at least 1.
std::size_t available_processors();

}  // namespace vorn::bench
