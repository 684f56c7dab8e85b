#pragma once

#include <cstdint>
#include <string_view>

namespace vorn::standin {

// FNV-1a, 64 bits: a stable digest of a text, the same on every run.
inline std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325ull) {
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace vorn::standin
