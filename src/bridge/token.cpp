#include "bridge/token.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>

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

std::string base64url(std::span<const unsigned char> bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  text.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(group >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return text;
  unsigned group = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
  text += alphabet[(group >> 18) & 63];
  text += alphabet[(group >> 12) & 63];
  if (rest == 2) text += alphabet[(group >> 6) & 63];
  return text;
}

Expected<std::string, Failure> make_token() {
  std::array<unsigned char, token_bytes> bytes{};
  if (auto filled = fill_random(bytes); !filled) return unexpected(std::move(filled).error());
  return base64url(bytes);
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
