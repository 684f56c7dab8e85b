#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/failure.hpp"

namespace vorn::bridge {

// Random bytes behind a token: 256 bits, far beyond guessing.
inline constexpr std::size_t token_bytes = 32;

// A fresh token: token_bytes from the kernel's random source (getrandom),
// base64url without padding, so it stands in a URL and a cookie as it is.
Expected<std::string, Failure> make_token();

// Whether `given` is `expected`, in a time that depends on their lengths only:
// every byte is compared, whatever the first difference. A length that
// differs is refused at once; the length of a token is no secret.
bool constant_time_equal(std::string_view given, std::string_view expected) noexcept;

}  // namespace vorn::bridge
