#pragma once

#include <cstddef>
#include <string>

namespace vorn::bench {

// Boost.JSON's parser with handlers that build nothing, to split its own time
// from the builder's.
struct ProbeCount {
  std::size_t string_parts = 0;  // on_string_part and on_key_part calls
  std::size_t strings = 0;
  std::size_t bytes = 0;  // decoded string bytes handed over
};

// Every event ignored but counted: the parser's time alone.
ProbeCount probe_boost_events(const std::string& text);

// Strings gathered as the tree builder gathers them (parts appended to one
// pending string, moved out at the end), with the pending string reserved to
// the text's size first when `reserve` is set.
ProbeCount probe_boost_strings(const std::string& text, bool reserve);

}  // namespace vorn::bench
