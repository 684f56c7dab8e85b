/*
 * Sets up spdlog to print messages as lines on standard output, and parses the filter that decides
 * which levels get through. install() reads the environment once: choose_filter() turns the text
 * into directives, threshold() reduces them to one level for the program's target, and
 * LineFormatter hands later messages to append_line(). It has to run before info() and error(),
 * which log through whatever default logger spdlog holds at that moment.
 */
#include "main/logging.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "core/http_text.hpp"
#include "core/utf8.hpp"

namespace vorn::logging {

namespace {

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

// Folds only `a`, and only ASCII letters, so `b` must be lower case already.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (lower != b[i]) return false;
  }
  return true;
}

std::optional<Level> parse_level(std::string_view name) {
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"trace", Level::trace}, {"debug", Level::debug}, {"info", Level::info},
      {"warn", Level::warn},   {"error", Level::err},   {"off", Level::off},
  };
  for (const auto& [text, level] : kNames) {
    if (same_letters(name, text)) return level;
  }
  return std::nullopt;
}

// A piece without "=" is a level for all targets, stored with the empty target, a prefix of every
// name. "vorn = Debug" gives target "vorn" at debug; an empty target or an unknown level is
// refused.
std::optional<Directive> parse_directive(std::string_view piece) {
  const auto equals = piece.find('=');
  if (equals == std::string_view::npos) {
    const auto level = parse_level(piece);
    if (!level) return std::nullopt;
    return Directive{"", *level};
  }
  const auto target = trim_spaces(piece.substr(0, equals));
  const auto level = parse_level(trim_spaces(piece.substr(equals + 1)));
  if (target.empty() || !level) return std::nullopt;
  return Directive{std::string(target), *level};
}

bool is_utf8(const char* text) { return check_utf8(text).has_value(); }

void put(spdlog::memory_buf_t& out, std::string_view text) { out.append(text.data(), text.data() + text.size()); }

void put_timestamp(spdlog::memory_buf_t& out, std::chrono::system_clock::time_point when) {
  // Rounds down, not towards zero, so micros stays within 0 to 999999 even before 1970: -0.25 s
  // becomes second -1 and 750000.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when - seconds).count();
  const std::time_t time = std::chrono::system_clock::to_time_t(seconds);
  std::tm utc{};
  if (gmtime_r(&time, &utc) == nullptr) {
    put(out, "<unknown time>");
    return;
  }
  fmt::format_to(fmt::appender(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                 utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
}

struct LevelStyle {
  std::string_view field;
  std::string_view colour;
};

// The fields are padded to five characters so that messages line up. Levels without a case of
// their own take the ERROR style.
LevelStyle style_of(Level level) {
  switch (level) {
    case Level::trace: return {"TRACE", "\x1b[35m"};
    case Level::debug: return {"DEBUG", "\x1b[34m"};
    case Level::info: return {" INFO", "\x1b[32m"};
    case Level::warn: return {" WARN", "\x1b[33m"};
    default: return {"ERROR", "\x1b[31m"};
  }
}

class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(bool colour) : colour_(colour) {}

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    append_line(dest, msg.time, msg.level, std::string_view(msg.payload.data(), msg.payload.size()), colour_);
  }

  // spdlog clones a formatter to give sinks their own, so the copy must carry the colour choice.
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(colour_); }

 private:
  bool colour_;
};

}  // namespace

std::optional<Filter> parse_filter(std::string_view text) {
  Filter filter;
  // The last piece ends at text.size(), which puts begin one past it and stops the loop. Blank
  // pieces are skipped, so "info,,vorn=debug" gives two directives, but one bad piece rejects the
  // whole text. Without directives, threshold() answers off.
  for (std::size_t begin = 0; begin <= text.size();) {
    const auto end = std::min(text.find(',', begin), text.size());
    const auto piece = trim_spaces(text.substr(begin, end - begin));
    begin = end + 1;
    if (piece.empty()) continue;
    auto directive = parse_directive(piece);
    if (!directive) return std::nullopt;
    filter.directives.push_back(std::move(*directive));
  }
  return filter;
}

// Falls back as a whole: no directive of a partly bad value survives. kDefaultFilter must parse,
// as its result is dereferenced unchecked.
Filter choose_filter(const char* raw) {
  if (raw != nullptr && is_utf8(raw)) {
    if (auto filter = parse_filter(raw)) return std::move(*filter);
  }
  return *parse_filter(kDefaultFilter);
}

// Colour stays on unless the variable holds non-empty UTF-8 text; whether the output is a terminal
// is not asked.
bool colour_enabled(const char* no_color) { return no_color == nullptr || *no_color == '\0' || !is_utf8(no_color); }

// Matches by plain prefix, so "vorn" also covers "vornado". With "info,vorn=debug", the target
// "vorn::ui" takes info from the empty target first, then debug from the longer one.
Level threshold(const Filter& filter, std::string_view target) {
  const Directive* chosen = nullptr;
  for (const Directive& directive : filter.directives) {
    // Most specific wins; between equals, the later one.
    if (target.starts_with(directive.target) &&
        (chosen == nullptr || directive.target.size() >= chosen->target.size())) {
      chosen = &directive;
    }
  }
  return chosen == nullptr ? Level::off : chosen->level;
}

// Without the first test, a message at level off would pass a threshold of off.
bool enabled(const Filter& filter, std::string_view target, Level level) {
  return level < Level::off && level >= threshold(filter, target);
}

void append_line(spdlog::memory_buf_t& out, std::chrono::system_clock::time_point when, Level level,
                 std::string_view message, bool colour) {
  const LevelStyle style = style_of(level);
  if (colour) put(out, kDim);
  put_timestamp(out, when);
  if (colour) put(out, kReset);
  put(out, " ");
  if (colour) put(out, style.colour);
  put(out, style.field);
  if (colour) put(out, kReset);
  put(out, " ");
  put(out, message);
  put(out, "\n");
}

void install() {
  const std::string name(kTarget);
  // set_default_logger() below registers the logger under this name, so a second call finds it
  // here and aborts.
  if (spdlog::get(name) != nullptr) {
    std::fputs("Unable to install global subscriber\n", stderr);
    std::abort();
  }
  auto logger = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::stdout_sink_mt>());
  logger->set_formatter(std::make_unique<LineFormatter>(colour_enabled(std::getenv("NO_COLOR"))));
  // Only the program's own target logs through spdlog, so the filter reduces
  // to one threshold, fixed here for the life of the process.
  logger->set_level(threshold(choose_filter(std::getenv("SPDLOG_LEVEL")), kTarget));
  spdlog::set_default_logger(std::move(logger));
}

void info(std::string_view message) {
  // The message goes in as finished text, not as a format string, so braces in it print unchanged.
  spdlog::default_logger_raw()->log(Level::info, spdlog::string_view_t(message.data(), message.size()));
}

void error(std::string_view message) {
  spdlog::default_logger_raw()->log(Level::err, spdlog::string_view_t(message.data(), message.size()));
}

void internal_failure(std::string_view context, const char* what) noexcept {
  std::array<char, 256> line;
  // written.size is the length the whole text needs, not what was stored: 300 characters still
  // leave 256 in line, hence the min() below.
  auto written = fmt::format_to_n(line.data(), line.size(), "{}: {}", context, what);
  // An exception leaving a noexcept function would end the process, so one from error() stops
  // here.
  try {
    error(std::string_view(line.data(), std::min(written.size, line.size())));
  } catch (...) {
    // Nowhere left to tell it.
  }
}

}  // namespace vorn::logging
