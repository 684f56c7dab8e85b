// JSON text into the generic value, read by Boost.JSON's parser: it checks
// UTF-8 and nesting itself and copies runs of plain bytes at once, and its
// events let the builder see every member name before the object map
// swallows repeats.
#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <cstdlib>
#include <utility>

#include "core/json/json_reader_detail.hpp"
#include "core/json/json_text.hpp"
#include "core/json/quick_reader.hpp"
#include "core/limits.hpp"

namespace vorn::json {

namespace {

using error_code = boost::json::error_code;
using boost::json::string_view;

// Numbers as nlohmann reads them: a token without fraction or exponent that
// fits one of the integer types keeps its digits, everything else is a double
// correctly rounded (Boost's own conversion may differ in the last place).
// False for a finite token whose double overflows, which nlohmann refuses.
bool read_number(std::string_view token, Json& out) {
  const char* first = token.data();
  const char* last = first + token.size();
  if (token.find_first_of(".eE") == token.npos) {
    std::int64_t negative = 0;
    std::uint64_t positive = 0;
    if (token.front() == '-' && std::from_chars(first, last, negative).ec == std::errc()) {
      out = negative;
      return true;
    }
    if (token.front() != '-' && std::from_chars(first, last, positive).ec == std::errc()) {
      out = positive;
      return true;
    }
  }
  double value = 0;
  if (std::from_chars(first, last, value).ec == std::errc()) {
    out = value;
    return true;
  }
  // Out of range: an underflow reads as the nearest double (zero or
  // subnormal), an overflow is refused.
  value = std::strtod(std::string(token).c_str(), nullptr);
  out = value;
  return value != HUGE_VAL && value != -HUGE_VAL;
}

// Builds the value from the parser's events.
class TreeBuilder {
 public:
  using error_code = json::error_code;
  static constexpr std::size_t max_array_size = -1;
  static constexpr std::size_t max_object_size = -1;
  static constexpr std::size_t max_string_size = -1;
  static constexpr std::size_t max_key_size = -1;

  explicit TreeBuilder(ParsedJson& out) : out_(out) { open_.reserve(16); }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return open(Json::value_t::object); }
  bool on_object_end(std::size_t, error_code&) { return close(); }
  bool on_array_begin(error_code&) { return open(Json::value_t::array); }
  bool on_array_end(std::size_t, error_code&) { return close(); }

  bool on_string_part(string_view part, std::size_t, error_code&) {
    pending_.append(part.data(), part.size());
    return true;
  }
  bool on_string(string_view last, std::size_t, error_code&) { return string_value(take_pending(last)); }
  bool on_key_part(string_view part, std::size_t n, error_code& ec) { return on_string_part(part, n, ec); }
  bool on_key(string_view last, std::size_t, error_code&) { return key_value(take_pending(last)); }

  // A whole decoded string or member name (the quick reader's events).
  bool string_value(std::string text) {
    *next_slot().node = Json(std::move(text));
    return true;
  }
  bool key_value(std::string name) {
    key(std::move(name));
    return true;
  }

  bool on_number_part(string_view part, error_code&) {
    pending_.append(part.data(), part.size());
    return true;
  }
  bool on_int64(std::int64_t, string_view last, error_code& ec) { return number(last, ec); }
  bool on_uint64(std::uint64_t, string_view last, error_code& ec) { return number(last, ec); }
  bool on_double(double, string_view last, error_code& ec) { return number(last, ec); }

  bool on_bool(bool value, error_code&) {
    *next_slot().node = value;
    return true;
  }
  bool on_null(error_code&) {
    *next_slot().node = nullptr;
    return true;
  }
  // Comments are not enabled, so these never run.
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

  // Set when a handler refused the text; Boost's error code then only says
  // that the handler stopped.
  const std::string& refusal() const { return refusal_; }

 private:
  // An open container and where it stands in its parent.
  struct Frame {
    Json* node;
    const std::string* member;  // null inside an array
    std::size_t index;
  };

  // The text of a string, key or number whose last piece is `last`: most
  // arrive in one piece and are copied once.
  std::string take_pending(string_view last) {
    if (pending_.empty()) return std::string(last.data(), last.size());
    pending_.append(last.data(), last.size());
    return std::exchange(pending_, {});
  }

  bool number(string_view last, error_code& ec) {
    std::string token = take_pending(last);
    if (read_number(token, *next_slot().node)) return true;
    refusal_ = "number overflow parsing '" + token + "'";
    ec = boost::json::error::exponent_overflow;
    return false;
  }

  void key(std::string name) {
    auto& members = open_.back().node->get_ref<Json::object_t&>();
    auto [member, fresh] = members.try_emplace(std::move(name));
    if (!fresh) out_.repeated.push_back({path(), member->first});
    member_value_ = &member->second;
    member_name_ = &member->first;
  }

  // Where the next value goes, with its place in the parent.
  Frame next_slot() {
    if (open_.empty()) return {&out_.value, nullptr, 0};
    Json& parent = *open_.back().node;
    if (!parent.is_array()) return {member_value_, member_name_, 0};
    auto& elements = parent.get_ref<Json::array_t&>();
    elements.emplace_back();
    return {&elements.back(), nullptr, elements.size() - 1};
  }

  bool open(Json::value_t type) {
    Frame frame = next_slot();
    *frame.node = Json(type);
    open_.push_back(frame);
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  // Built only when a repeat is found, which is rare.
  std::vector<std::string> path() const {
    std::vector<std::string> steps;
    for (std::size_t i = 1; i < open_.size(); ++i) {
      steps.push_back(open_[i].member ? *open_[i].member : std::to_string(open_[i].index));
    }
    return steps;
  }

  ParsedJson& out_;
  std::vector<Frame> open_;
  Json* member_value_ = nullptr;
  const std::string* member_name_ = nullptr;
  std::string pending_;
  std::string refusal_;
};

std::string error_text(const error_code& ec, std::size_t at) {
  if (ec == boost::json::error::too_deep) return "recursion limit exceeded";
  return ec.message() + " at byte " + std::to_string(at);
}

}  // namespace

namespace detail {

Expected<ParsedJson, Failure> parse_json_thoroughly(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = max_json_depth;
  ParsedJson parsed;
  boost::json::basic_parser<TreeBuilder> parser(options, parsed);
  error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // The parser stops after the first value; anything but whitespace after it
  // is left unread.
  if (!ec && used == text.size()) return parsed;
  if (!ec) ec = boost::json::error::extra_data;
  const std::string& refusal = parser.handler().refusal();
  return fail(refusal.empty() ? error_text(ec, used) : refusal);
}

std::optional<ParsedJson> parse_json_quickly(std::string_view text) {
  ParsedJson parsed;
  TreeBuilder builder(parsed);
  if (!QuickReader(text, builder, max_json_depth).read()) return std::nullopt;
  return parsed;
}

}  // namespace detail

Expected<ParsedJson, Failure> parse_json(std::string_view text) {
  if (auto parsed = detail::parse_json_quickly(text)) return std::move(*parsed);
  return detail::parse_json_thoroughly(text);
}

}  // namespace vorn::json
