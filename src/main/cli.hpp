#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "main/ui_server_state.hpp"

namespace CLI {
class App;
}

namespace vorn::cli {

// What `serve` needs from the command line: the books server socket given by
// `--socket` or VORN_BOOKS_SOCKET (absent means the default path), and where
// the pages load Bootstrap from, given by `--assets` or VORN_BOOKS_ASSETS, and
// the Host names besides the loopback ones that may call /rpc.
struct ServeArgs {
  std::optional<std::string> socket;
  ui::AssetMode assets = ui::AssetMode::cdn;
  std::vector<std::string> allowed_hosts;  // --allow-host or VORN_BOOKS_ALLOWED_HOSTS
  bool operator==(const ServeArgs&) const = default;
};

struct Run {
  bool operator==(const Run&) const = default;
};
struct Start {
  bool operator==(const Start&) const = default;
};
struct Stop {
  bool operator==(const Stop&) const = default;
};
struct Serve {
  ServeArgs args;
  bool operator==(const Serve&) const = default;
};
struct Status {
  bool operator==(const Status&) const = default;
};
struct Logs {
  std::int64_t lines = 100;
  bool operator==(const Logs&) const = default;
};

// One alternative per subcommand, in the order the help lists them.
using CliCommand = std::variant<Run, Start, Stop, Serve, Status, Logs>;

// The bare program is `serve` with the default books socket.
struct Cli {
  CliCommand command;
  bool operator==(const Cli&) const = default;
};

// The command line, or the exit status when the parser has answered it
// itself: 0 after help or version text on `out`, 2 after an error message
// and usage on `err`.
using ParseResult = std::variant<Cli, int>;

ParseResult parse_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
ParseResult parse_cli(int argc, const char* const* argv);

// The parser behind parse_cli: the program's subcommands and options on
// app(), where a test may add one. A parsed subcommand that stands for no
// command is the program's fault, not the command line's: parse() throws
// std::logic_error for it rather than run anything, the server least of all.
class Parser {
 public:
  Parser();
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  CLI::App& app() noexcept;
  ParseResult parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace vorn::cli
