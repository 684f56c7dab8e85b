// The JSON reader and writer against nlohmann on arbitrary bytes, and the
// reader against Boost's parser: the same texts are accepted, with the same values (the last of repeated members); a
// value written reads back as the same value, byte for byte as nlohmann
// writes it where no float is involved, and every float in its shortest form.
#include <bit>
#include <cstdlib>

#include "../support/float_digits.hpp"
#include "core/json/json_text.hpp"
#include "core/json/member_spans.hpp"
#include "fuzz_check.hpp"
#include "support/boost_json_reader.hpp"

namespace vorn::fuzz {
namespace {

using json::Json;

bool refused_by_us_alone(std::string_view text, const std::string& error) {
  // The nesting bound; a byte-order mark, which nlohmann skips; a NUL byte,
  // where nlohmann ends its input; and an exponent too long for Boost's
  // reader (nlohmann reads 0e99999999999 as 0).
  return error == "recursion limit exceeded" || text.starts_with("\xEF\xBB\xBF") || text.find('\0') != text.npos ||
         error.starts_with("exponent overflow");
}

void check_float(double value) {
  auto written = json::write_json(Json(value));
  require(written.has_value(), "a float is written");
  const std::string& text = *written;
  require(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)) == std::bit_cast<std::uint64_t>(value),
          "a float reads back as the same double");
  require(testing::significant_digits(text) == testing::fewest_digits(value),
          "a float has the fewest digits that read back");
  require(text.find_first_of(".e") != text.npos && text.find('+') == text.npos, "a float reads as a float");
}

// Checks every float inside the value; true when there was one.
bool check_floats(const Json& value) {
  if (value.is_number_float()) {
    check_float(value.get<double>());
    return true;
  }
  bool any = false;
  if (value.is_structured()) {
    for (const auto& element : value) any |= check_floats(element);
  }
  return any;
}

// Boost's grammar takes the same texts, read into the same value.
void check_as_boost(std::string_view text, const Expected<json::ParsedJson, Failure>& ours) {
  auto boost = testing::parse_json_with_boost(text);
  require(boost.has_value() == ours.has_value(), "Boost's parser takes the same texts");
  if (!ours) return;
  require(ours->value == boost->value, "Boost's parser reads the same value");
  require(ours->repeated.size() == boost->repeated.size(), "Boost's parser sees the same repeats");
}

// A value passed on by the proxy: its bytes are taken only when they are the
// writer's (not always then: member names with escapes are rewritten from the
// text), and what is appended is always the writer's text of it.
void check_member_span(std::string_view text, const json::Json& value) {
  static constexpr std::array<std::string_view, 1> names{"v"};
  std::string wrapped = R"({"v":)" + std::string(text) + "}";
  json::MemberSpans spans(names);
  require(static_cast<bool>(spans.scan(wrapped)), "a value is read as a member too");
  std::string canonical = *json::write_json(value);
  require(!spans[0].written_form || spans[0].text == canonical, "bytes are taken only when they are the writer's");
  std::string appended;
  json::append_written(appended, spans[0]);
  require(appended == canonical, "a member is passed on as the writer writes it");
}

void check(std::string_view text) {
  auto ours = json::parse_json(text);
  check_as_boost(text, ours);
  if (ours) check_member_span(text, ours->value);
  Json theirs = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!ours) {
    require(theirs.is_discarded() || refused_by_us_alone(text, ours.error().message), "a text nlohmann reads is read");
    return;
  }
  require(!theirs.is_discarded(), "a text nlohmann refuses is refused");
  require(text.find('\0') == text.npos, "a text with a NUL byte is refused");
  require(ours->value == theirs, "the same value as nlohmann");
  auto written = json::write_json(ours->value);
  require(written.has_value() && Json::parse(*written) == theirs, "the text written reads back as the same value");
  if (!check_floats(ours->value)) require(*written == theirs.dump(), "written as nlohmann writes it");
}

}  // namespace
}  // namespace vorn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  vorn::fuzz::check(vorn::fuzz::as_text(data, size));
  return 0;
}
