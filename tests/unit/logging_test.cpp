/*
 * Pins down how a filter text becomes directives, which directive decides for a target and level,
 * when colour is on, and the exact bytes of a log line. The larger tests run a table through one
 * function, with SCOPED_TRACE naming the row that failed. Parsing is checked against directive
 * lists built by hand, and the later filter tests get their filters from that same parser, so a
 * parsing failure can show up in them too. Line tests pass a fixed time in, so no expected text
 * depends on the clock.
 */
#include "main/logging.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vorn::logging {
namespace {

using namespace std::chrono_literals;

// Lets the tables spell a filter as a braced list of target and level pairs. An empty target
// stands for a directive without a name, as in "debug".
Filter filter_of(std::vector<Directive> directives) { return Filter{std::move(directives)}; }

struct FilterCase {
  const char* text;
  // nullopt means the whole text is refused. An empty Filter is a different result, the one ",,,"
  // gives.
  std::optional<Filter> expected;
};

TEST(LogFilter, ParsesDirectiveLists) {
  // Empty pieces are skipped, so ",a=trace,,b=error," gives two directives, but one bad piece
  // refuses the whole text, as in "debug,a=bogus". Level names match in either case while targets
  // keep theirs: "Vorn=Trace" names "Vorn".
  const FilterCase cases[] = {
      {"vorn_books_ui=info,warn", filter_of({{"vorn_books_ui", Level::info}, {"", Level::warn}})},
      {"debug", filter_of({{"", Level::debug}})},
      {"DEBUG", filter_of({{"", Level::debug}})},
      {"Vorn=Trace", filter_of({{"Vorn", Level::trace}})},
      {"off", filter_of({{"", Level::off}})},
      {"a=off", filter_of({{"a", Level::off}})},
      {"error,warn,info,debug,trace",
       filter_of({{"", Level::err}, {"", Level::warn}, {"", Level::info}, {"", Level::debug}, {"", Level::trace}})},
      {"a::b.c=warn", filter_of({{"a::b.c", Level::warn}})},
      {",a=trace,,b=error,", filter_of({{"a", Level::trace}, {"b", Level::err}})},
      {" vorn = debug , info ", filter_of({{"vorn", Level::debug}, {"", Level::info}})},
      // Nothing but separators is a valid, empty list: it writes nothing.
      {"", filter_of({})},
      {",", filter_of({})},
      {",,,", filter_of({})},
      {"bogus", std::nullopt},
      {"bogus,debug", std::nullopt},
      {"debug,a=bogus", std::nullopt},
      {"warning", std::nullopt},
      {"err", std::nullopt},
      {"critical", std::nullopt},
      {"3", std::nullopt},
      {"=debug", std::nullopt},
      {"a=", std::nullopt},
      {"a=info=debug", std::nullopt},
      {"a b", std::nullopt},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_filter(c.text), c.expected);
  }
}

TEST(LogFilter, ChoosesTheDefaultForAnUnusableValue) {
  const Filter fallback = *parse_filter(kDefaultFilter);
  EXPECT_EQ(fallback, filter_of({{"vorn_books_ui", Level::info}, {"", Level::warn}}));
  // The fallback replaces the value as a whole: "bogus,debug" doesn't keep its valid second half.
  EXPECT_EQ(choose_filter(nullptr), fallback);
  EXPECT_EQ(choose_filter("bogus,debug"), fallback);
  EXPECT_EQ(choose_filter("debug,\xff"), fallback);
  // \xc3 opens a two-byte UTF-8 sequence, but \x28 is a plain "(" and no continuation byte, so the
  // text is malformed.
  EXPECT_EQ(choose_filter("de\xc3\x28"), fallback);
  EXPECT_EQ(choose_filter("debug"), filter_of({{"", Level::debug}}));
  EXPECT_EQ(choose_filter(""), filter_of({}));
  // Separators alone parse to an empty filter, which is kept and not replaced by the default,
  // unlike a null pointer.
  EXPECT_EQ(choose_filter(",,"), filter_of({}));
}

enum class Fate { written, dropped };
using enum Fate;

struct EnabledCase {
  const char* filter;
  const char* target;
  Level level;
  Fate fate;
};

TEST(LogFilter, MostSpecificMatchingDirectiveDecides) {
  // The longest matching target wins wherever it stands: both orders of vorn=debug and
  // vorn_books_ui=warn drop info for vorn_books_ui. Matching is by plain prefix, so "vorn" also
  // covers vorn_other, while vorn_books_ui_x is longer than the target and doesn't match. A
  // directive without a name matches as the least specific.
  const EnabledCase cases[] = {
      {"vorn_books_ui=info,warn", "vorn_books_ui", Level::info, written},
      {"vorn_books_ui=info,warn", "vorn_books_ui", Level::debug, dropped},
      {"vorn_books_ui=info,warn", "vorn_books_ui::server", Level::info, written},
      {"vorn_books_ui=info,warn", "beast", Level::info, dropped},
      {"vorn_books_ui=info,warn", "beast", Level::warn, written},
      {"vorn_books_ui=info,warn", "beast", Level::err, written},
      {"debug", "vorn_books_ui", Level::debug, written},
      {"debug", "asio", Level::debug, written},
      {"debug", "asio", Level::trace, dropped},
      {"trace", "vorn_books_ui", Level::trace, written},
      {"", "vorn_books_ui", Level::err, dropped},
      {"", "vorn_books_ui", Level::critical, dropped},
      // No directive matches: not written.
      {"asio=trace", "vorn_books_ui", Level::err, dropped},
      {"vorn=debug", "vorn_books_ui", Level::debug, written},
      {"vorn_books_ui_x=trace", "vorn_books_ui", Level::err, dropped},
      {"vorn=debug,vorn_books_ui=warn", "vorn_books_ui", Level::info, dropped},
      {"vorn_books_ui=warn,vorn=debug", "vorn_books_ui", Level::info, dropped},
      {"vorn=debug,vorn_books_ui=warn", "vorn_other", Level::debug, written},
      {"info,vorn_books_ui=error", "vorn_books_ui", Level::warn, dropped},
      // Between equally specific directives the later one counts.
      {"warn,debug", "x", Level::debug, written},
      {"debug,warn", "x", Level::debug, dropped},
      {"x=debug,x=warn", "x", Level::info, dropped},
      {"vorn_books_ui=off,info", "vorn_books_ui", Level::err, dropped},
      {"vorn_books_ui=off,info", "asio", Level::info, written},
      {"off", "asio", Level::critical, dropped},
  };
  for (const EnabledCase& c : cases) {
    // Level converts to an integer here, so the trace shows the level as a number.
    SCOPED_TRACE(std::string(c.filter) + " / " + c.target + " / " + std::to_string(c.level));
    EXPECT_EQ(enabled(*parse_filter(c.filter), c.target, c.level), c.fate == written);
  }
}

TEST(LogFilter, ThresholdOfTheProgramsTarget) {
  // The default gives info and not warn, so its vorn_books_ui directive covers kTarget. Where no
  // directive matches, as with other=trace, the threshold is off.
  EXPECT_EQ(threshold(*parse_filter(kDefaultFilter), kTarget), Level::info);
  EXPECT_EQ(threshold(*parse_filter("debug"), kTarget), Level::debug);
  EXPECT_EQ(threshold(*parse_filter(""), kTarget), Level::off);
  EXPECT_EQ(threshold(*parse_filter("other=trace"), kTarget), Level::off);
}

// The meaning of the value doesn't count: "0" and "false" turn colour off just as "1" does.
TEST(LogColour, OffOnlyForANonEmptyUtf8NoColor) {
  EXPECT_TRUE(colour_enabled(nullptr));
  EXPECT_TRUE(colour_enabled(""));
  EXPECT_TRUE(colour_enabled("\xff"));
  EXPECT_FALSE(colour_enabled("1"));
  EXPECT_FALSE(colour_enabled("0"));
  EXPECT_FALSE(colour_enabled("false"));
}

// sys_days counts in UTC, so the local time zone has no influence on the expected texts.
const auto kWhen = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 9h + 15min + 2s + 123456us;

enum class Colour { plain, coloured };
using enum Colour;

std::string line_of(std::chrono::system_clock::time_point when, Level level, std::string_view message, Colour colour) {
  spdlog::memory_buf_t out;
  append_line(out, when, level, message, colour == coloured);
  // The buffer isn't null-terminated, so the string is built from pointer and size.
  return std::string(out.data(), out.size());
}

struct LineCase {
  Level level;
  const char* message;
  Colour colour;
  const char* expected;
};

TEST(LogLine, ExactBytes) {
  // Level names are right-aligned to five columns, hence the extra space before INFO and WARN, and
  // critical prints as ERROR. In colour, the timestamp and the padded name are each closed by a
  // reset before the next space. The "{} %s" row shows that a message is copied and not used as a
  // format.
  const LineCase cases[] = {
      {Level::info, "Vorn Books UI v0.1.0", plain, "2025-03-01T09:15:02.123456Z  INFO Vorn Books UI v0.1.0\n"},
      {Level::info, "", plain, "2025-03-01T09:15:02.123456Z  INFO \n"},
      {Level::trace, "t", plain, "2025-03-01T09:15:02.123456Z TRACE t\n"},
      {Level::debug, "d", plain, "2025-03-01T09:15:02.123456Z DEBUG d\n"},
      {Level::warn, "w", plain, "2025-03-01T09:15:02.123456Z  WARN w\n"},
      {Level::err, "e", plain, "2025-03-01T09:15:02.123456Z ERROR e\n"},
      {Level::critical, "c", plain, "2025-03-01T09:15:02.123456Z ERROR c\n"},
      {Level::info, "{} %s", plain, "2025-03-01T09:15:02.123456Z  INFO {} %s\n"},
      {Level::info, "Shutting down", coloured,
       "\x1b[2m2025-03-01T09:15:02.123456Z\x1b[0m \x1b[32m INFO\x1b[0m Shutting down\n"},
      {Level::info, "", coloured, "\x1b[2m2025-03-01T09:15:02.123456Z\x1b[0m \x1b[32m INFO\x1b[0m \n"},
      {Level::trace, "t", coloured, "\x1b[2m2025-03-01T09:15:02.123456Z\x1b[0m \x1b[35mTRACE\x1b[0m t\n"},
      {Level::debug, "d", coloured, "\x1b[2m2025-03-01T09:15:02.123456Z\x1b[0m \x1b[34mDEBUG\x1b[0m d\n"},
      {Level::warn, "w", coloured, "\x1b[2m2025-03-01T09:15:02.123456Z\x1b[0m \x1b[33m WARN\x1b[0m w\n"},
      {Level::err, "e", coloured, "\x1b[2m2025-03-01T09:15:02.123456Z\x1b[0m \x1b[31mERROR\x1b[0m e\n"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(line_of(kWhen, c.level, c.message, c.colour), c.expected);
  }
}

TEST(LogLine, TimestampKeepsMicrosecondsOnly) {
  const auto midnight = std::chrono::sys_days{std::chrono::year{2024} / 2 / 29};
  EXPECT_EQ(line_of(midnight, Level::info, "m", plain), "2024-02-29T00:00:00.000000Z  INFO m\n");
  // The fraction is cut, not rounded: rounding up would carry into 00:00:01.000000. The implicit
  // conversion needs a system_clock that ticks in nanoseconds.
  EXPECT_EQ(line_of(midnight + 999999999ns, Level::info, "m", plain), "2024-02-29T00:00:00.999999Z  INFO m\n");
  // Before the epoch the count is negative. Rounding towards zero would give second 0 with a
  // fraction of -1, so the split has to round down, to 23:59:59 and .999999.
  EXPECT_EQ(line_of(std::chrono::system_clock::time_point{} - 1us, Level::info, "m", plain),
            "1969-12-31T23:59:59.999999Z  INFO m\n");
}

TEST(LogLine, AppendsToWhatTheBufferHolds) {
  spdlog::memory_buf_t out;
  append_line(out, kWhen, Level::info, "one", false);
  // The buffer isn't cleared in between, so the second line must land behind the first.
  append_line(out, kWhen, Level::info, "two", false);
  EXPECT_EQ(std::string(out.data(), out.size()),
            "2025-03-01T09:15:02.123456Z  INFO one\n2025-03-01T09:15:02.123456Z  INFO two\n");
}

// The statement runs in a child process, so the test program itself stays without an installed
// logger. GoogleTest runs suites named DeathTest first, before other tests can start threads.
TEST(LogInstallDeathTest, SecondInstallStopsTheProcess) {
  EXPECT_DEATH(
      {
        install();
        install();
      },
      "Unable to install global subscriber");
}

}  // namespace
}  // namespace vorn::logging
