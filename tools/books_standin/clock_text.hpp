#pragma once

#include <string>

namespace vorn::standin {

// The current UTC time in RFC 3339, to the second or to the millisecond.
std::string rfc3339_now(bool milliseconds = false);

}  // namespace vorn::standin
