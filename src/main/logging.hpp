#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

namespace vorn::logging {

// trace (least severe) to err; `off` only ever appears as a threshold.
using Level = spdlog::level::level_enum;

// The target of the program's own records.
inline constexpr std::string_view kTarget = "vorn_books_ui";
inline constexpr std::string_view kDefaultFilter = "vorn_books_ui=info,warn";

// Lets through records at `level` or more severe whose target begins with
// `target`; an empty target matches every record.
struct Directive {
  std::string target;
  Level level;
  bool operator==(const Directive&) const = default;
};

struct Filter {
  std::vector<Directive> directives;
  bool operator==(const Filter&) const = default;
};

// Comma-separated directives, each "level" or "target=level"; level names
// trace, debug, info, warn, error and off, in any case. Nothing if any piece
// is malformed.
std::optional<Filter> parse_filter(std::string_view text);

// The filter for the raw value of SPDLOG_LEVEL (null when unset): the parsed
// value, or the default one when it is unset, not UTF-8 or malformed.
Filter choose_filter(const char* raw);

// Colour unless NO_COLOR (raw value, null when unset) is non-empty UTF-8.
bool colour_enabled(const char* no_color);

// The least severe level the filter writes for `target`, or off.
Level threshold(const Filter& filter, std::string_view target);
bool enabled(const Filter& filter, std::string_view target, Level level);

// Appends one complete record line, "<RFC 3339 UTC, µs>Z LEVEL message\n".
void append_line(spdlog::memory_buf_t& out, std::chrono::system_clock::time_point when, Level level,
                 std::string_view message, bool colour);

// Makes the process-wide logger on standard output, configured from the
// environment. Once per process.
void install();

// One INFO record of the program's own target.
void info(std::string_view message);

// One ERROR record of the program's own target.
void error(std::string_view message);

// One ERROR record "<context>: <what>", composed without allocating: the
// failure being told may well be that memory ran out.
void internal_failure(std::string_view context, const char* what) noexcept;

}  // namespace vorn::logging
