// JSON text into the generic value: the scanner's events build the tree.
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/json/json_scanner.hpp"
#include "core/json/json_text.hpp"
#include "core/json/tree_builder.hpp"

namespace vorn::json {

// Keeps integers exact where they fit: int64 for negative ones, uint64 for the rest. A fraction,
// an exponent or too many digits leads to a double, so 18446744073709551615 stays exact and
// 18446744073709551616 does not stay an integer. The token must not be empty.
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

TreeBuilder::TreeBuilder(ParsedJson& out) : out_(out) { open_.reserve(16); }

void TreeBuilder::key(std::string_view, bool) {
  auto& members = open_.back().node->get_ref<Json::object_t&>();
  // A repeated key finds the existing member, so its next value lands in the same slot:
  // {"a":[1],"a":[2]} keeps [2] and records the repeat.
  auto [member, fresh] = members.try_emplace(std::move(text_));
  if (!fresh) out_.repeated.push_back({path(), member->first});
  member_value_ = &member->second;
  member_name_ = &member->first;
}

TreeBuilder::Frame TreeBuilder::next_slot() {
  if (open_.empty()) return {&out_.value, nullptr, 0};
  Json& parent = *open_.back().node;
  if (!parent.is_array()) return {member_value_, member_name_, 0};
  auto& elements = parent.get_ref<Json::array_t&>();
  // Growing the array may move its earlier elements, but those are finished, so no open frame
  // points at one.
  elements.emplace_back();
  return {&elements.back(), nullptr, elements.size() - 1};
}

void TreeBuilder::open(Json::value_t type) {
  Frame frame = next_slot();
  *frame.node = Json(type);
  open_.push_back(frame);
}

// Built only when a repeat is found, which is rare.
std::vector<std::string> TreeBuilder::path() const {
  std::vector<std::string> steps;
  // Skips the root, which has no name. For the repeated b in {"a":[0,{"b":1,"b":2}]} the steps are
  // "a" and "1".
  for (std::size_t i = 1; i < open_.size(); ++i) {
    steps.push_back(open_[i].member ? *open_[i].member : std::to_string(open_[i].index));
  }
  return steps;
}

Expected<ParsedJson, Failure> parse_json(std::string_view text) {
  ParsedJson parsed;
  TreeBuilder builder(parsed);
  auto scanned = JsonScanner(text, builder).scan();
  // The partly built tree is dropped with the failure.
  if (!scanned) return unexpected(std::move(scanned).error());
  return parsed;
}

}  // namespace vorn::json
