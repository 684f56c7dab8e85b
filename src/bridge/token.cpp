#include "bridge/token.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <span>

#include "core/base64.hpp"

namespace vorn::bridge {

namespace {

// getrandom(2) may return fewer bytes than asked for (a signal) or fail with
// EINTR; it blocks only until the kernel's pool is first ready.
Outcome fill_random(std::span<unsigned char> out) {
  while (!out.empty()) {
    ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail_errno("Cannot read the kernel's random source", n < 0 ? errno : EIO);
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Expected<std::string, Failure> make_token() {
  std::array<unsigned char, token_bytes> bytes{};
  if (auto filled = fill_random(bytes); !filled) return unexpected(std::move(filled).error());
  return base64({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, Base64::url);
}

bool constant_time_equal(std::string_view given, std::string_view expected) noexcept {
  if (given.size() != expected.size()) return false;
  // Every byte is read through a volatile pointer, so the compiler cannot
  // stop at the first difference.
  const volatile unsigned char* a = reinterpret_cast<const unsigned char*>(given.data());
  const volatile unsigned char* b = reinterpret_cast<const unsigned char*>(expected.data());
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) difference |= a[i] ^ b[i];
  return difference == 0;
}

}  // namespace vorn::bridge
