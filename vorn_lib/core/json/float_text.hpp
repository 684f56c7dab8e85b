#pragma once

#include <string>

namespace vorn::json {

// Appends a float as a JSON number: the shortest digits that read back to the
// same double, always with a decimal point or an exponent so that it does not
// read back as an integer. Fixed form from 0.0001 up to below 1e15 (`100.0`,
// `0.0001`), exponent form outside (`1e-7`, `1.5e21`), with no `+` and no
// leading zeros in the exponent. Not a number and the infinities,
// which JSON cannot hold, are written as `null`.
void append_float(std::string& out, double value);

}  // namespace vorn::json
