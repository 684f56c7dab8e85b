/*
 * Reads a text with Boost.JSON's event parser while the program's own TreeBuilder makes the tree,
 * so only the grammar is Boost's. The parser calls the handler token by token; pieces of a split
 * token wait in pending_ until the event that ends the token passes on the whole. A number the
 * builder refuses stops the parse, and its message is kept for the caller.
 */
#include "boost_json_reader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/src.hpp>

#include "core/json/tree_builder.hpp"
#include "core/limits.hpp"

namespace vorn::testing {

namespace {

using boost::json::error_code;
using boost::json::string_view;

// Boost's events, gathered into whole strings and numbers for the builder.
class BoostEvents {
 public:
  // -1 becomes the largest size_t, so Boost's own size limits refuse nothing.
  static constexpr std::size_t max_array_size = -1;
  static constexpr std::size_t max_object_size = -1;
  static constexpr std::size_t max_string_size = -1;
  static constexpr std::size_t max_key_size = -1;

  explicit BoostEvents(json::ParsedJson& out) : builder_(out) {}

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return builder_.begin_object(), true; }
  bool on_object_end(std::size_t, error_code&) { return builder_.end_object(), true; }
  bool on_array_begin(error_code&) { return builder_.begin_array(), true; }
  bool on_array_end(std::size_t, error_code&) { return builder_.end_array(), true; }
  bool on_string_part(string_view part, std::size_t, error_code&) { return gather(part); }
  bool on_key_part(string_view part, std::size_t, error_code&) { return gather(part); }
  bool on_number_part(string_view part, error_code&) { return gather(part); }
  bool on_string(string_view last, std::size_t, error_code&) {
    *builder_.text_target() = whole(last);
    return builder_.string({}, false), true;
  }
  bool on_key(string_view last, std::size_t, error_code&) {
    *builder_.text_target() = whole(last);
    return builder_.key({}, false), true;
  }
  // Boost's converted value is dropped; only the token's text counts.
  bool on_int64(std::int64_t, string_view last, error_code& ec) { return number(last, ec); }
  bool on_uint64(std::uint64_t, string_view last, error_code& ec) { return number(last, ec); }
  bool on_double(double, string_view last, error_code& ec) { return number(last, ec); }
  bool on_bool(bool value, error_code&) { return builder_.boolean(value), true; }
  bool on_null(error_code&) { return builder_.null(), true; }
  // Comments are off in the default parse options; the parser still requires these two handlers.
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

  const std::string& refusal() const { return refusal_; }

 private:
  bool gather(string_view part) {
    pending_.append(part.data(), part.size());
    return true;
  }
  // Emptying pending_ here keeps one token out of the next: part "12" and last "34" give "1234",
  // then start afresh.
  std::string whole(string_view last) {
    pending_.append(last.data(), last.size());
    return std::exchange(pending_, {});
  }
  // The program's reading of the token, so that the two grammars are held
  // against each other, not two number conversions.
  bool number(string_view last, error_code& ec) {
    std::string token = whole(last);
    if (builder_.number(token)) return true;
    refusal_ = "number overflow parsing '" + token + "'";
    // Boost requires an error code when a handler returns false; the caller reports refusal_
    // instead of this code's text.
    ec = boost::json::error::exponent_overflow;
    return false;
  }

  json::TreeBuilder builder_;
  std::string pending_;
  std::string refusal_;
};

}  // namespace

Expected<json::ParsedJson, Failure> parse_json_with_boost(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = max_json_depth;
  json::ParsedJson parsed;
  boost::json::basic_parser<BoostEvents> parser(options, parsed);
  error_code ec;
  // false says no more input follows, so a text cut short is an error, not a pause.
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used == text.size()) return parsed;
  // The parser stops without error after one whole value: for "1 2" used stays below 3.
  if (!ec) ec = boost::json::error::extra_data;
  const std::string& refusal = parser.handler().refusal();
  if (!refusal.empty()) return fail(refusal);
  if (ec == boost::json::error::too_deep) return fail("recursion limit exceeded");
  return fail(ec.message() + " at byte " + std::to_string(used));
}

}  // namespace vorn::testing
