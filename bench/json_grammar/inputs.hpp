#pragma once

#include <string>
#include <vector>

namespace vorn::bench {

// A JSON text to time, with room after its end that simdjson may read.
struct Input {
  std::string name;
  std::string text;
};

// The texts the panel reads: a small call, a books answer, 2 MiB strings
// without and with escapes (a line break or a surrogate pair every KiB),
// many small records.
std::vector<Input> make_inputs();

}  // namespace vorn::bench
