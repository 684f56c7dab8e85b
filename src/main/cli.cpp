/*
 * Turns argv into a command value or an exit status with CLI11. While parsing, options write into
 * one shared Bound; afterwards the pointers in Commands tell which subcommand was hit, and both
 * together become the variant. Errors, as well as `--help` and `--version`, travel as
 * CLI::ParseError to Parser::parse, which has the app print them and folds the code to 0 or 2. The
 * `help` subcommand parses normally and is answered just before a command would be chosen.
 */
#include "main/cli.hpp"

#include <charconv>
#include <iostream>
#include <stdexcept>

#include <CLI/CLI.hpp>

namespace vorn::cli {

namespace {

constexpr const char* kProgram = "vorn_books_ui";

// CLI11 lists a subcommand together with its aliases; the hidden `_serve`
// must stay out of every listing.
class AliasHidingFormatter final : public CLI::Formatter {
 public:
  // The name indented and padded to the formatter's column, then the
  // description, its further lines aligned with the first.
  std::string make_subcommand(const CLI::App* sub) const override {
    std::string entry = "  " + sub->get_name();
    // Strictly less, so at least one space parts name and description: in a column of 30, `  run`
    // gets 25 spaces, while an entry of 30 characters pushes its description to the next line.
    const bool fits = entry.size() < column_width_;
    if (fits) entry.append(column_width_ - entry.size(), ' ');
    const std::string& description = sub->get_description();
    if (!description.empty()) {
      if (!fits) entry += "\n" + std::string(column_width_, ' ');
      for (char c : description) {
        entry += c;
        if (c == '\n') entry.append(column_width_, ' ');
      }
    }
    return entry + "\n";
  }
};

// The values the options write into while CLI11 parses.
struct Bound {
  // CLI11 keeps references to these fields, so the object must stay in place from setup through
  // parsing.
  std::string socket;
  std::string assets = "cdn";
  std::vector<std::string> allowed_hosts;
  // Taken from Logs, so the default shown in the help and the one in the command agree.
  std::int64_t lines = Logs{}.lines;
  std::string help_topic;
};

// Pointers into the app, which owns the subcommands. All fields have one type, so their order must
// match the initializer in setup_app: a swap would still compile.
struct Commands {
  CLI::App* run;
  CLI::App* start;
  CLI::App* stop;
  CLI::App* serve;
  CLI::App* status;
  CLI::App* logs;
  CLI::App* help;
};

// Called without a filter, get_subcommands() gives the parsed ones only; with none parsed the
// result is `app` itself.
const CLI::App* innermost_parsed(const CLI::App* app) {
  while (!app->get_subcommands().empty()) app = app->get_subcommands().front();
  return app;
}

std::string display_path(const CLI::App* app) {
  std::string path = app->get_name();
  for (const CLI::App* up = app->get_parent(); up != nullptr; up = up->get_parent()) {
    path = up->get_name() + " " + path;
  }
  return path;
}

// The error, the usage of the (sub)command it belongs to, and where to look next.
std::string failure_text(const CLI::Formatter& formatter, const CLI::App* app, const CLI::Error& error) {
  const CLI::App* at = innermost_parsed(app);
  return std::string(error.what()) + "\n" + formatter.make_usage(at, display_path(at)) +
         "Run with --help for more information.\n";
}

void setup_serve(CLI::App& serve, Bound& bound) {
  serve.alias("_serve");
  serve.add_option("--socket", bound.socket, "Vorn Books server Unix socket path")
      ->type_name("SOCKET")
      ->envname("VORN_BOOKS_SOCKET");
  serve.add_option("--assets", bound.assets, "Where the pages load Bootstrap and its icons from")
      ->type_name("MODE")
      ->envname("VORN_BOOKS_ASSETS")
      ->check(CLI::IsMember({"cdn", "local"}));
  serve.add_option("--allow-host", bound.allowed_hosts, "A Host name that may call /rpc besides the loopback ones")
      ->type_name("NAME")
      ->envname("VORN_BOOKS_ALLOWED_HOSTS")
      ->delimiter(',');
}

// CLI11 converts integers with strtoll in base 0, which reads "010" as octal,
// takes hex and clamps an overflow silently; the count is plain decimal.
std::string canonical_decimal(std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes no leading plus, so it is skipped here. For "+-5" and a lone "+" it stays,
  // and from_chars then refuses them.
  if (first != last && *first == '+' && first + 1 != last && first[1] != '-') ++first;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (first == last || error != std::errc() || end != last) return "'" + text + "' is not a 64-bit decimal integer";
  // The rewritten text is what CLI11 converts next: "010" becomes "10", which base 0 reads as ten,
  // not eight.
  text = std::to_string(value);
  return {};
}

void setup_logs(CLI::App& logs, Bound& bound) {
  // A transform rather than a check, because a check would drop the rewritten text.
  logs.add_option("-n,--lines", bound.lines, "Number of log lines to fetch")
      ->type_name("LINES")
      ->capture_default_str()
      ->transform(CLI::Validator(canonical_decimal, ""));
}

// CLI11 takes a negative number in the word after an option as its value, but
// a separate word that begins with a hyphen is an option of its own: the count
// is then missing, as for a bare `--lines`. `--lines=-5` and `-n-5` carry it.
void refuse_hyphen_words_as_count(const CLI::App& logs, int argc, const char* const* argv) {
  const CLI::Option* lines = logs.get_option("--lines");
  for (int i = 1; i + 1 < argc; ++i) {
    // Only the bare option word matches, so `--lines=-5` passes. An empty next word is harmless:
    // its first character is the terminator.
    if (lines->check_name(argv[i]) && argv[i + 1][0] == '-') {
      throw CLI::ArgumentMismatch::TypedAtLeast(lines->get_name(), 1, lines->get_type_name());
    }
  }
}

void setup_help(CLI::App& app, CLI::App& help, Bound& bound) {
  help.add_option("SUBCOMMAND", bound.help_topic, "The subcommand whose help to print")
      ->type_name("")
      ->check(CLI::Validator(
          [&app](std::string& name) -> std::string {
            // The empty filter yields every subcommand, parsed or not. check_name accepts aliases
            // too, as does the lookup in help_text.
            for (const CLI::App* sub : app.get_subcommands({})) {
              if (sub->check_name(name)) return {};
            }
            return "no subcommand named '" + name + "'";
          },
          ""));
}

Commands setup_app(CLI::App& app, Bound& bound) {
  app.name(kProgram);
  auto formatter = std::make_shared<AliasHidingFormatter>();
  // Set before the subcommands are added, since each copies its parent's formatter on creation.
  app.formatter(formatter);
  app.failure_message(
      [formatter](const CLI::App* at, const CLI::Error& error) { return failure_text(*formatter, at, error); });
  app.set_version_flag("-V,--version", std::string(kProgram) + " " + VORN_VERSION);
  app.require_subcommand(0, 1);

  Commands c{
      app.add_subcommand("run", "Start via tanir, stream logs, stop on Ctrl-C"),
      app.add_subcommand("start", "Register with tanir and start in the background"),
      app.add_subcommand("stop", "Stop the tanir-managed service"),
      app.add_subcommand("serve", "Run the server process directly (internal \u2014 tanir calls this)"),
      app.add_subcommand("status", "Show service status from tanir"),
      app.add_subcommand("logs", "Show service logs from tanir"),
      app.add_subcommand("help", "Print this message or the help of the given subcommand(s)"),
  };
  setup_serve(*c.serve, bound);
  setup_logs(*c.logs, bound);
  setup_help(app, *c.help, bound);
  return c;
}

std::string help_text(const CLI::App& app, const std::string& topic) {
  if (topic.empty()) return app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
  return app.get_subcommand(topic)->help(app.get_name());
}

CliCommand chosen(const CLI::App& app, const Commands& c, const Bound& bound) {
  // VORN_BOOKS_SOCKET belongs to serve's option and is not read then.
  if (app.get_subcommands().empty()) return Serve{};
  if (c.run->parsed()) return Run{};
  if (c.start->parsed()) return Start{};
  if (c.stop->parsed()) return Stop{};
  if (c.serve->parsed()) {
    // The count includes a value from the environment, so absent means neither source gave one.
    const bool given = c.serve->get_option("--socket")->count() > 0;
    // The IsMember check has already limited the value to the two modes.
    const auto assets = bound.assets == "local" ? ui::AssetMode::local : ui::AssetMode::cdn;
    return Serve{
        ServeArgs{given ? std::optional<std::string>(bound.socket) : std::nullopt, assets, bound.allowed_hosts}};
  }
  if (c.status->parsed()) return Status{};
  if (c.logs->parsed()) return Logs{bound.lines};
  // Reached by a subcommand added through Parser::app(); `help` never gets here, as parse()
  // answers it first.
  throw std::logic_error("the subcommand `" + app.get_subcommands().front()->get_name() + "` runs no command");
}

}  // namespace

// `commands` must come last, as its initializer uses the two members above. Living on the heap,
// the parts never move, which keeps the references taken during setup valid.
struct Parser::Parts {
  CLI::App app{"Vorn Books Web UI \u2014 admin panel"};
  Bound bound;
  const Commands commands = setup_app(app, bound);
};

Parser::Parser() : parts_(std::make_unique<Parts>()) {}
// Defined here, where Parts is complete, as unique_ptr needs to delete it.
Parser::~Parser() = default;

CLI::App& Parser::app() noexcept { return parts_->app; }

ParseResult Parser::parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  auto& [app, bound, commands] = *parts_;
  try {
    app.parse(argc, argv);
    // Inside the try, so that its ArgumentMismatch is printed like CLI11's own errors.
    if (commands.logs->parsed()) refuse_hyphen_words_as_count(*commands.logs, argc, argv);
  } catch (const CLI::ParseError& error) {
    // exit() gives 0 for help and version text; CLI11's various error codes all become 2.
    return app.exit(error, out, err) == 0 ? 0 : 2;
  }
  if (commands.help->parsed()) {
    out << help_text(app, bound.help_topic);
    return 0;
  }
  return Cli{chosen(app, commands, bound)};
}

ParseResult parse_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // A new Parser for each call, so no option value carries over from an earlier one.
  return Parser().parse(argc, argv, out, err);
}

ParseResult parse_cli(int argc, const char* const* argv) { return parse_cli(argc, argv, std::cout, std::cerr); }

}  // namespace vorn::cli
