/*
 * Turns the bridge's command line into Options or an exit status. CLI11 splits the arguments and
 * runs check_port on the port's text; parse_options converts that text to a number only after the
 * whole parse has succeeded.
 */
#include "bridge/options.hpp"

#include <charconv>
#include <ostream>

#include <CLI/CLI.hpp>

#include "core/socket_paths.hpp"

namespace vorn::bridge {

namespace {

constexpr const char* kProgram = "vorn_books_bridge";

// A port in plain decimal: CLI11 reads integers in base 0, so "010" would be
// octal and "0x1f90" hexadecimal.
std::string check_port(std::string& text) {
  // Wider than a port, so that 65536 is still read and then fails the range test; "010" gives 10,
  // while "80x" stops before the x and is refused.
  unsigned value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [end, error] = std::from_chars(first, last, value);
  if (first == last || error != std::errc() || end != last || value < 1 || value > 65535) {
    return "'" + text + "' is not a port from 1 to 65535";
  }
  // An empty string tells CLI11 that the value passed.
  return {};
}

}  // namespace

ParseResult parse_options(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app(
      "Vorn Books bridge \u2014 the panel's pages on a loopback TCP port, for the one who started it only.\n"
      "It prints an address with a new token; a browser that opens it gets a cookie, and scripts send the\n"
      "token as 'Authorization: Bearer TOKEN'. Everything else is refused.",
      kProgram);
  app.set_version_flag("-V,--version", std::string(kProgram) + " " + VORN_VERSION);
  std::string port = "8080";
  std::string socket;
  app.add_option("--port", port, "TCP port on 127.0.0.1 to listen on")
      ->type_name("PORT")
      ->capture_default_str()
      ->check(CLI::Validator(check_port, ""));
  app.add_option("--socket", socket,
                 "The panel's Unix socket (default $HOME/vorn/var/sockets/vorn_books_ui.sock, where the panel "
                 "listens)")
      ->type_name("PATH");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 has its own code for each kind of error; all but 0 become 2.
    return app.exit(error, out, err) == 0 ? 0 : 2;
  }
  Options options;
  // Needs no error check: the text is the default or has passed check_port, so it fits 16 bits.
  std::from_chars(port.data(), port.data() + port.size(), options.port);
  options.socket = app.get_option("--socket")->count() > 0 ? socket : ui_socket_path().path;
  return options;
}

}  // namespace vorn::bridge
