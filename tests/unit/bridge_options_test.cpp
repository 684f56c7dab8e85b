/*
 * Runs command lines through parse_options() with both output streams captured, and checks which
 * of two outcomes comes back: the options to run with, or an exit status. Refused command lines
 * give 2 and write to the error stream, while help and version give 0 and write to the output
 * stream.
 */
#include "bridge/options.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"

namespace vorn::bridge {
namespace {

using vorn::testing::ScopedEnv;

// The result holds either Options or an int exit status, so a test checks which one before reading
// it.
struct Parsed {
  ParseResult result;
  std::string out;
  std::string err;
};

Parsed parse(std::vector<const char*> args) {
  // The program's name takes the place of argv[0], so the cases list just what follows it.
  args.insert(args.begin(), "vorn_books_bridge");
  std::ostringstream out;
  std::ostringstream err;
  ParseResult result = parse_options(static_cast<int>(args.size()), args.data(), out, err);
  return {std::move(result), out.str(), err.str()};
}

TEST(BridgeOptions, TakesThePortAndTheSocketOrTheirDefaults) {
  // The default socket path is built from HOME, so a fixed value makes the expected paths the same
  // on any machine.
  ScopedEnv home("HOME", std::string("/home/op"));
  const std::pair<std::vector<const char*>, Options> cases[] = {
      {{}, {8080, "/home/op/vorn/var/sockets/vorn_books_ui.sock"}},
      {{"--port", "9000"}, {9000, "/home/op/vorn/var/sockets/vorn_books_ui.sock"}},
      {{"--port=1"}, {1, "/home/op/vorn/var/sockets/vorn_books_ui.sock"}},
      {{"--port", "080"}, {80, "/home/op/vorn/var/sockets/vorn_books_ui.sock"}},  // decimal, not octal
      {{"--port", "65535", "--socket", "/run/p.sock"}, {65535, "/run/p.sock"}},
  };
  for (const auto& [args, options] : cases) {
    Parsed parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed.result)) << parsed.err;
    EXPECT_EQ(std::get<Options>(parsed.result), options);
  }
}

TEST(BridgeOptions, RefusesAWrongCommandLineWithStatusTwo) {
  // 0 and 65536 lie just outside the range whose ends, 1 and 65535, are accepted above. Spaces,
  // signs, trailing letters and hexadecimal are refused even where a number could be read from
  // them.
  const std::vector<std::vector<const char*>> cases = {
      {"--port", "0"},  {"--port", "65536"}, {"--port", " 80"}, {"--port", "0x1f90"},
      {"--port", "-1"}, {"--port", "8080x"}, {"--port"},        {"--bogus"},
      {"extra"},        {"--socket"},
  };
  for (const auto& args : cases) {
    Parsed parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<int>(parsed.result)) << args.size();
    EXPECT_EQ(std::get<int>(parsed.result), 2);
    EXPECT_NE(parsed.err, "");
    EXPECT_EQ(parsed.out, "");
  }
}

TEST(BridgeOptions, AnswersHelpAndVersionWithStatusZero) {
  Parsed help = parse({"--help"});
  EXPECT_EQ(std::get<int>(help.result), 0);
  // The help shows the default port beside the option, so a changed default must be changed here
  // as well.
  EXPECT_NE(help.out.find("--port PORT=8080"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--socket PATH"), std::string::npos) << help.out;
  Parsed version = parse({"--version"});
  EXPECT_EQ(std::get<int>(version.result), 0);
  EXPECT_EQ(version.out, std::string("vorn_books_bridge ") + VORN_VERSION + "\n");
}

}  // namespace
}  // namespace vorn::bridge
