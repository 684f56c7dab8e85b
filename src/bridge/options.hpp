#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <variant>

namespace vorn::bridge {

struct Options {
  std::uint16_t port = 8080;
  std::string socket;  // the panel's socket; by default where the panel itself listens
  bool operator==(const Options&) const = default;
};

// The command line, or the exit status when the parser has answered it
// itself: 0 after help or version text on `out`, 2 after an error message
// and usage on `err`.
using ParseResult = std::variant<Options, int>;

ParseResult parse_options(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace vorn::bridge
