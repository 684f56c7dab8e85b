/*
 * Checks the command-line parser from arguments to either a chosen command or an exit status. A
 * fixture controls the socket variable, and parse() captures both streams, so a test can tell
 * silent success, help on the output stream and usage on the error stream apart. Tables cover the
 * accepted and refused command lines, and later tests fix the wording of messages and help. One
 * test drives the Parser class directly, to add a subcommand that the program does not have.
 */
#include "main/cli.hpp"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"

namespace vorn::cli {

// Readable failures: the command and its values instead of the object's bytes.
void PrintTo(const Cli& cli, std::ostream* out) {
  // Indexed by the position of the command in its variant, so the order here must follow the order
  // of the alternatives, and a new command needs a name in the same place.
  const char* const names[] = {"run", "start", "stop", "serve", "status", "logs"};
  *out << names[cli.command.index()];
  if (const auto* serve = std::get_if<Serve>(&cli.command)) {
    *out << " socket=" << (serve->args.socket ? "\"" + *serve->args.socket + "\"" : "<none>");
  }
  if (const auto* logs = std::get_if<Logs>(&cli.command)) *out << " lines=" << logs->lines;
}

namespace {

constexpr const char* kSocketVar = "VORN_BOOKS_SOCKET";

// The result holds a Cli when a command was selected and an int exit status otherwise.
struct Parsed {
  ParseResult result;
  std::string out;
  std::string err;
};

// `vorn_books_ui <args>` through the parser, with its output captured.
Parsed parse(std::vector<const char*> args) {
  // The vector is taken by value, so putting the program's name in front leaves the caller's table
  // row as it was.
  args.insert(args.begin(), "vorn_books_ui");
  std::ostringstream out;
  std::ostringstream err;
  ParseResult result = parse_cli(static_cast<int>(args.size()), args.data(), out, err);
  return {std::move(result), out.str(), err.str()};
}

// Puts a space before each word, so the text can follow a program name; an empty command line
// gives an empty string.
std::string joined(const std::vector<const char*>& args) {
  std::string text;
  for (const char* arg : args) text += std::string(" ") + arg;
  return text;
}

// Each test starts without VORN_BOOKS_SOCKET and leaves the variable as it found it.
class ParseCli : public ::testing::Test {
 protected:
  // A null pointer removes the variable while "" sets it to an empty value; the two are separate
  // cases in the table below.
  static void socket_env(const char* value) {
    if (value == nullptr) {
      ::unsetenv(kSocketVar);
    } else {
      ::setenv(kSocketVar, value, 1);
    }
  }

 private:
  // Built before the test body runs and destroyed after it, so a test may change the variable
  // freely through socket_env().
  vorn::testing::ScopedEnv restore_{kSocketVar, std::nullopt};
};

// An empty optional stands for a command line that leaves the socket to its default.
Cli serve_with(std::optional<std::string> socket) { return Cli{Serve{ServeArgs{std::move(socket)}}}; }

struct Accepted {
  std::vector<const char*> args;
  const char* socket_env;
  Cli expected;
};

TEST_F(ParseCli, CommandLinesThatSelectACommand) {
  // An option beats the variable, and an empty variable counts as none. Line counts are decimal,
  // so 010 is 10, may carry one sign and reach both ends of the 64-bit range. A negative count
  // must be joined to its option, as in --lines=-5 or -n-5. Run is written as cli::Run because the
  // fixture inherits a member named Run from ::testing::Test, which would be found first.
  const Accepted cases[] = {
      // The bare program is `serve` with the default socket: the variable belongs to `serve --socket`.
      {{}, nullptr, serve_with(std::nullopt)},
      {{}, "/a", serve_with(std::nullopt)},
      {{"run"}, "/a", Cli{cli::Run{}}},
      {{"start"}, nullptr, Cli{Start{}}},
      {{"stop"}, nullptr, Cli{Stop{}}},
      {{"status"}, nullptr, Cli{Status{}}},
      {{"serve"}, nullptr, serve_with(std::nullopt)},
      {{"serve"}, "/a", serve_with("/a")},
      {{"serve"}, "", serve_with(std::nullopt)},
      {{"serve", "--socket", "/b"}, "/a", serve_with("/b")},
      {{"serve", "--socket=/b"}, "/a", serve_with("/b")},
      {{"serve", "--socket", "/b"}, nullptr, serve_with("/b")},
      {{"serve", "--socket", "/tmp/d\xc3\xa9j\xc3\xa0 vu.sock"},
       nullptr,
       serve_with("/tmp/d\xc3\xa9j\xc3\xa0 vu.sock")},
      {{"_serve", "--socket", "/x"}, nullptr, serve_with("/x")},
      {{"_serve"}, "/a", serve_with("/a")},
      {{"logs"}, nullptr, Cli{Logs{100}}},
      {{"logs", "-n", "20"}, nullptr, Cli{Logs{20}}},
      {{"logs", "-n20"}, nullptr, Cli{Logs{20}}},
      {{"logs", "--lines", "20"}, nullptr, Cli{Logs{20}}},
      {{"logs", "--lines=20"}, nullptr, Cli{Logs{20}}},
      {{"logs", "--lines=-5"}, nullptr, Cli{Logs{-5}}},
      {{"logs", "-n-5"}, nullptr, Cli{Logs{-5}}},
      {{"logs", "--lines=+7"}, nullptr, Cli{Logs{7}}},
      {{"logs", "--lines=0"}, nullptr, Cli{Logs{0}}},
      {{"logs", "--lines=010"}, nullptr, Cli{Logs{10}}},
      {{"logs", "--lines=9223372036854775807"}, nullptr, Cli{Logs{std::numeric_limits<std::int64_t>::max()}}},
      {{"logs", "--lines=-9223372036854775808"}, nullptr, Cli{Logs{std::numeric_limits<std::int64_t>::min()}}},
  };
  for (const Accepted& c : cases) {
    // Set anew for each row, because the value of the row before would otherwise still be there.
    socket_env(c.socket_env);
    const Parsed parsed = parse(c.args);
    SCOPED_TRACE(joined(c.args) + " with VORN_BOOKS_SOCKET=" + (c.socket_env ? c.socket_env : "<unset>"));
    // Stops here on a wrong outcome, as std::get below would throw if the result held an exit
    // status.
    ASSERT_TRUE(std::holds_alternative<Cli>(parsed.result)) << parsed.err;
    EXPECT_EQ(std::get<Cli>(parsed.result), c.expected);
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(parsed.err, "");
  }
}

TEST_F(ParseCli, MalformedCommandLinesExitWithTwoAndUsageOnStderr) {
  // The two long numbers are one step beyond the ends of the 64-bit range, so they must be refused
  // and not wrapped or clamped. A repeated --socket is an error too; neither value wins.
  const std::vector<const char*> cases[] = {
      {"bogus"},
      {"serve", "--version"},
      {"serve", "-V"},
      {"logs", "--version"},
      {"serve", "--socket"},
      {"serve", "--socket", "/a", "--socket", "/b"},
      {"serve", "-s", "/a"},
      {"serve", "extra"},
      {"run", "start"},
      {"status", "--lines", "3"},
      {"logs", "--lines", "abc"},
      {"logs", "--lines"},
      {"logs", "--lines="},
      {"logs", "--lines=5x"},
      {"logs", "--lines=0x10"},
      {"logs", "--lines=1.5"},
      {"logs", "--lines=+-5"},
      {"logs", "--lines= 5"},
      {"logs", "--lines=9223372036854775808"},
      {"logs", "--lines=-9223372036854775809"},
      // A separate word that begins with a hyphen is an option, not a value.
      {"logs", "--lines", "-5"},
      {"logs", "-n", "-5"},
      {"logs", "--lines", "-0"},
      {"logs", "-n", "5", "--lines", "-5"},
      {"--bogus"},
      {"help", "bogus"},
  };
  for (const auto& args : cases) {
    const Parsed parsed = parse(args);
    SCOPED_TRACE(joined(args));
    ASSERT_TRUE(std::holds_alternative<int>(parsed.result));
    EXPECT_EQ(std::get<int>(parsed.result), 2);
    EXPECT_EQ(parsed.out, "");
    // Looks just for the start of the usage line, which the program and its subcommands have in
    // common, so one check serves the whole table.
    EXPECT_NE(parsed.err.find("Usage: vorn_books_ui"), std::string::npos) << parsed.err;
  }
}

TEST_F(ParseCli, ANegativeCountInAWordOfItsOwnIsAMissingValue) {
  for (const char* option : {"--lines", "-n"}) {
    SCOPED_TRACE(option);
    const Parsed parsed = parse({"logs", option, "-5"});
    ASSERT_TRUE(std::holds_alternative<int>(parsed.result));
    EXPECT_EQ(std::get<int>(parsed.result), 2);
    // The same text as with no value at all: -5 is not taken as the count, so the option is left
    // without one. The message uses the long name even when -n was typed.
    EXPECT_EQ(parsed.err, parse({"logs", option}).err);
    EXPECT_EQ(parsed.err,
              "--lines: 1 required LINES missing\nUsage: vorn_books_ui logs [OPTIONS]\n"
              "Run with --help for more information.\n");
  }
}

// A subcommand added to the parser without a command behind it: the parse
// fails loudly instead of falling back on the bare program's `serve`.
TEST_F(ParseCli, ASubcommandThatStandsForNoCommandThrowsRatherThanServe) {
  // parse_cli() gives no way to add a subcommand, so the test builds the parser itself and extends
  // it before parsing.
  Parser parser;
  parser.app().add_subcommand("forgotten", "A subcommand without a command");
  const char* const argv[] = {"vorn_books_ui", "forgotten"};
  std::ostringstream out;
  std::ostringstream err;
  try {
    ParseResult result = parser.parse(2, argv, out, err);
    // Reached just when nothing was thrown; it prints the command that was wrongly chosen. An
    // exception of another type is not caught here and fails the test as well.
    ADD_FAILURE() << "parsed into " << ::testing::PrintToString(result);
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "the subcommand `forgotten` runs no command");
  }
}

TEST_F(ParseCli, ErrorsShowTheUsageOfTheSubcommandInUse) {
  const Parsed parsed = parse({"logs", "--lines", "abc"});
  EXPECT_NE(parsed.err.find("abc"), std::string::npos) << parsed.err;
  // The error names the faulty value and shows the usage of logs, not that of the whole program.
  EXPECT_NE(parsed.err.find("Usage: vorn_books_ui logs [OPTIONS]"), std::string::npos) << parsed.err;
}

// The same flags after a subcommand are refused with status 2, as the table of malformed command
// lines shows.
TEST_F(ParseCli, VersionIsTopLevelOnly) {
  for (const char* flag : {"--version", "-V"}) {
    const Parsed parsed = parse({flag});
    ASSERT_TRUE(std::holds_alternative<int>(parsed.result));
    EXPECT_EQ(std::get<int>(parsed.result), 0);
    // The version is written out here, so this line must change together with the program's
    // version.
    EXPECT_EQ(parsed.out, "vorn_books_ui 0.1.0\n");
    EXPECT_EQ(parsed.err, "");
  }
}

// The help a command line prints, which must end in status 0 with nothing on stderr.
std::string help_of(std::vector<const char*> args) {
  const Parsed parsed = parse(std::move(args));
  // ParseResult(0) holds the int alternative, so this one comparison checks both that no command
  // was chosen and that the status is 0.
  EXPECT_EQ(parsed.result, ParseResult(0));
  EXPECT_EQ(parsed.err, "");
  return parsed.out;
}

TEST_F(ParseCli, TopLevelHelpListsTheSubcommandsInOrderWithoutTheAlias) {
  const std::string help = help_of({"--help"});
  EXPECT_NE(help.find("Vorn Books Web UI \u2014 admin panel"), std::string::npos) << help;
  EXPECT_NE(help.find("Usage: vorn_books_ui"), std::string::npos) << help;
  EXPECT_NE(help.find("-V,--version"), std::string::npos) << help;
  const char* const listed[][2] = {
      {"run", "Start via tanir, stream logs, stop on Ctrl-C"},
      {"start", "Register with tanir and start in the background"},
      {"stop", "Stop the tanir-managed service"},
      {"serve", "Run the server process directly (internal \u2014 tanir calls this)"},
      {"status", "Show service status from tanir"},
      {"logs", "Show service logs from tanir"},
      {"help", "Print this message or the help of the given subcommand"},
  };
  // Each search starts where the last entry ended, so a subcommand listed out of order is not
  // found and the test fails.
  std::size_t at = 0;
  for (const auto& [name, text] : listed) {
    SCOPED_TRACE(name);
    // The line break, the two spaces before the name and the space after it match a list entry and
    // not the same word inside a description, such as "start" in the text of another command.
    const auto start = help.find(std::string("\n  ") + name + " ", at);
    ASSERT_NE(start, std::string::npos) << help;
    // Starts one past the match, because the match itself begins with a line break.
    const auto end = help.find('\n', start + 1);
    EXPECT_NE(help.substr(start, end - start).find(text), std::string::npos) << help;
    // This is the position of the line break and not the one after it, since the next entry's
    // search text begins with that same break.
    at = end;
  }
  // The alias still works when typed but is kept out of the list.
  EXPECT_EQ(help.find("_serve"), std::string::npos) << help;
  EXPECT_EQ(help_of({"-h"}), help);
  EXPECT_EQ(help_of({"help"}), help);
}

// The full text is checked once for each subcommand; the other ways to ask for it are then
// compared with that text as a whole.
TEST_F(ParseCli, SubcommandHelpNamesItsOptions) {
  const std::string logs = help_of({"help", "logs"});
  EXPECT_NE(logs.find("Show service logs from tanir"), std::string::npos) << logs;
  EXPECT_NE(logs.find("Usage: vorn_books_ui logs [OPTIONS]"), std::string::npos) << logs;
  EXPECT_NE(logs.find("-n,--lines LINES=100"), std::string::npos) << logs;
  EXPECT_NE(logs.find("Number of log lines to fetch"), std::string::npos) << logs;
  // The version flag belongs to the top level, so the help of a subcommand must not offer it.
  EXPECT_EQ(logs.find("--version"), std::string::npos) << logs;
  EXPECT_EQ(help_of({"logs", "--help"}), logs);
  EXPECT_EQ(help_of({"logs", "-h"}), logs);

  const std::string serve = help_of({"serve", "--help"});
  EXPECT_NE(serve.find("Usage: vorn_books_ui serve [OPTIONS]"), std::string::npos) << serve;
  EXPECT_NE(serve.find("--socket SOCKET"), std::string::npos) << serve;
  EXPECT_NE(serve.find("Vorn Books server Unix socket path"), std::string::npos) << serve;
  // The help names the variable too, so a user can learn of it without reading the code.
  EXPECT_NE(serve.find("VORN_BOOKS_SOCKET"), std::string::npos) << serve;
  EXPECT_EQ(serve.find("_serve"), std::string::npos) << serve;
  // Help asked for through the alias is the same text, so it shows the usage of serve and does not
  // give the alias away.
  EXPECT_EQ(help_of({"_serve", "--help"}), serve);
  EXPECT_EQ(help_of({"help", "serve"}), serve);
  EXPECT_EQ(help_of({"help", "_serve"}), serve);
}

}  // namespace
}  // namespace vorn::cli
