#pragma once

#include <string>

#include "core/failure.hpp"

namespace vorn::bench {

struct Answer {
  int status = 0;
  bool keep_alive = false;
};

// Reads one whole response from a blocking socket, or says why there is none.
Expected<Answer, Failure> read_answer(int fd);

}  // namespace vorn::bench
