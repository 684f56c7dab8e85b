// JSON text in and out of the generic value.
#include "core/openrpc/transport/json_rpc.hpp"

#include <charconv>
#include <utility>

#include "core/openrpc/transport/json_scanner.hpp"
#include "core/utf8.hpp"

namespace vorn::openrpc {

namespace {

constexpr std::size_t max_depth = 128;

// nlohmann prefixes its texts with "[json.exception.<kind>.<id>] ".
std::string text_of(const Json::exception& error) {
  std::string_view text = error.what();
  if (auto end = text.find("] "); !text.empty() && text.front() == '[' && end != text.npos) text.remove_prefix(end + 2);
  return std::string(text);
}

// Builds the value from the parser's events. Unlike `Json::parse` it sees
// every member name before the object map swallows repeats, and it reports
// failures without throwing.
class TreeBuilder {
 public:
  explicit TreeBuilder(ParsedJson& out) : out_(out) { open_.reserve(16); }

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
  bool string(Json::string_t& value) { return put(std::move(value)); }
  // Part of the parser's interface; JSON text never holds binary values.
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    auto& members = open_.back().node->get_ref<Json::object_t&>();
    auto [member, fresh] = members.try_emplace(std::move(name));
    if (!fresh) out_.repeated.push_back({path(), member->first});
    member_value_ = &member->second;
    member_name_ = &member->first;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
    error_ = text_of(error);
    return false;
  }

  std::string& error() { return error_; }

 private:
  // An open container and where it stands in its parent.
  struct Frame {
    Json* node;
    const std::string* member;  // null inside an array
    std::size_t index;
  };

  // Where the next value goes, with its place in the parent.
  Frame next_slot() {
    if (open_.empty()) return {&out_.value, nullptr, 0};
    Json& parent = *open_.back().node;
    if (!parent.is_array()) return {member_value_, member_name_, 0};
    auto& elements = parent.get_ref<Json::array_t&>();
    elements.emplace_back();
    return {&elements.back(), nullptr, elements.size() - 1};
  }

  template <class V>
  bool put(V&& value) {
    *next_slot().node = Json(std::forward<V>(value));
    return true;
  }

  bool open(Json::value_t type) {
    if (open_.size() == max_depth) {
      error_ = "recursion limit exceeded";
      return false;
    }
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
  std::string error_;
};

}  // namespace

Expected<ParsedJson, std::string> parse_json(std::string_view text) {
  if (!utf8_error(text)) {
    ParsedJson fast;
    TreeBuilder builder(fast);
    if (JsonScanner(text, builder).scan()) return fast;
  }
  // Anything the fast reader does not take, nlohmann decides and words.
  ParsedJson parsed;
  TreeBuilder builder(parsed);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return unexpected(std::move(builder.error()));
  return parsed;
}

void append_string_content(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t at = 0; at < text.size();) {
    auto run = static_cast<std::size_t>(end_of_plain_run(text.data() + at, text.data() + text.size()) - text.data());
    out.append(text.data() + at, run - at);
    if (run == text.size()) return;
    char c = text[run];
    at = run + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[static_cast<unsigned char>(c) >> 4];
        out += hex[static_cast<unsigned char>(c) & 0xF];
    }
  }
}

bool append_json(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        if (utf8_error(name)) return false;
        out += '"';
        append_string_content(out, name);
        out += "\":";
        if (!append_json(out, member)) return false;
      }
      out += '}';
      return true;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        if (!append_json(out, element)) return false;
      }
      out += ']';
      return true;
    }
    case Json::value_t::string: {
      const auto& text = value.get_ref<const Json::string_t&>();
      if (utf8_error(text)) return false;
      out += '"';
      append_string_content(out, text);
      out += '"';
      return true;
    }
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer: {
      char digits[24];
      auto end = value.is_number_unsigned() ? std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr
                                            : std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr;
      out.append(digits, end);
      return true;
    }
    default:
      // Floats, booleans, null and binary: rare and short; nlohmann's own forms.
      out += value.dump();
      return true;
  }
}

Expected<std::string, std::string> write_json(const Json& value) {
  std::string text;
  if (append_json(text, value)) return text;
  try {
    return value.dump();
  } catch (const Json::exception& error) {
    // The writer's only failure: a string that is not UTF-8.
    return unexpected(text_of(error));
  }
}

// Written by nlohmann itself: members in insertion order, same escaping.
Expected<std::string, std::string> write_json(const OrderedJson& value) {
  try {
    return value.dump();
  } catch (const OrderedJson::exception& error) {
    return unexpected(text_of(error));
  }
}

}  // namespace vorn::openrpc
