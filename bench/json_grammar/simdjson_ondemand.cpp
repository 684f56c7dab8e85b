/*
 * Reads a text through simdjson's On-Demand API, which moves one iterator forward and checks a
 * value only when it is read. The walk therefore takes everything in document order and hands the
 * first error up. Once it is done, the reader itself has to make sure that nothing follows the top
 * value. Numbers are taken as raw text and go through the number token helpers instead of the
 * library's conversion.
 */
#include <simdjson.h>

#include "member_sink.hpp"
#include "number_token.hpp"
#include "simdjson_readers.hpp"

namespace vorn::bench {

namespace {

namespace ondemand = simdjson::ondemand;
using simdjson::error_code;

// Kept for the thread so that its buffers serve one text after another. A document depends on its
// parser, so a thread reads one text at a time.
ondemand::parser& thread_parser() {
  thread_local ondemand::parser parser;
  return parser;
}

// A number's token without the whitespace that follows it.
std::string_view trimmed(std::string_view token) {
  // The raw token runs up to the next token, so in [1 ,2] the first number arrives with a space
  // behind it.
  while (!token.empty() &&
         (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r')) {
    token.remove_suffix(1);
  }
  return token;
}

// A type that cannot be read counts as no scalar, which leaves the caller to judge by the
// iterator's position alone.
bool scalar_at_top(ondemand::document& document) {
  ondemand::json_type type;
  if (document.type().get(type)) return false;
  return type != ondemand::json_type::array && type != ondemand::json_type::object;
}

// The readers are templates because the top value is a document and the nested ones are values;
// both offer the calls used here.
class OnDemandWalk {
 public:
  explicit OnDemandWalk(json::ParsedJson& out) : sink_(out) {}

  // The first error met; the parser does not bound depth, so the walk does.
  template <class Value>
  error_code value(Value&& from, json::Json& out) {
    ondemand::json_type type;
    if (auto error = from.type().get(type)) return error;
    switch (type) {
      case ondemand::json_type::array: return array(from, out);
      case ondemand::json_type::object: return object(from, out);
      case ondemand::json_type::number: return number(from, out);
      case ondemand::json_type::string: return string(from, out);
      case ondemand::json_type::boolean: return boolean(from, out);
      case ondemand::json_type::null: return null(from, out);
    }
    return simdjson::INCORRECT_TYPE;
  }

  bool too_deep() const { return too_deep_; }

 private:
  template <class Value>
  error_code array(Value& from, json::Json& out) {
    // Tested before the container is opened. The top value is met with 0 steps entered, so 128
    // nested arrays pass and the next, met with 128 steps, is refused.
    if (!sink_.may_open()) return refuse_depth();
    ondemand::array elements;
    if (auto error = from.get_array().get(elements)) return error;
    out = json::Json::array();
    auto& slots = out.get_ref<json::Json::array_t&>();
    for (auto element : elements) {
      ondemand::value item;
      if (auto error = element.get(item)) return error;
      sink_.enter_element(slots.size());
      slots.emplace_back();
      auto error = value(item, slots.back());
      sink_.leave();
      if (error) return error;
    }
    return simdjson::SUCCESS;
  }

  template <class Value>
  error_code object(Value& from, json::Json& out) {
    if (!sink_.may_open()) return refuse_depth();
    ondemand::object members;
    if (auto error = from.get_object().get(members)) return error;
    out = json::Json::object();
    for (auto field : members) {
      // The key has to be read before the value, since the iterator does not go back. The sink
      // makes its own string of the name.
      std::string_view name;
      if (auto error = field.unescaped_key().get(name)) return error;
      json::Json& slot = sink_.member(out, name);
      ondemand::value item;
      if (auto error = field.value().get(item)) return error;
      // Has to come before the recursion, whose own members would replace the name the sink
      // remembers.
      sink_.enter_member();
      auto error = value(item, slot);
      sink_.leave();
      if (error) return error;
    }
    return simdjson::SUCCESS;
  }

  template <class Value>
  error_code number(Value& from, json::Json& out) {
    std::string_view token = trimmed(from.raw_json_token());
    // The grammar check comes first because from_chars stops quietly at a character it cannot use
    // and would read 12x as 12. A malformed token and an overflowing one such as 1e400 give the
    // same error.
    if (!is_number_token(token) || !read_number_token(token, out)) return simdjson::NUMBER_ERROR;
    return simdjson::SUCCESS;
  }

  template <class Value>
  error_code string(Value& from, json::Json& out) {
    std::string_view text;
    if (auto error = from.get_string().get(text)) return error;
    out = std::string(text);
    return simdjson::SUCCESS;
  }

  template <class Value>
  error_code boolean(Value& from, json::Json& out) {
    bool flag = false;
    if (auto error = from.get_bool().get(flag)) return error;
    out = flag;
    return simdjson::SUCCESS;
  }

  template <class Value>
  error_code null(Value& from, json::Json& out) {
    bool is_null = false;
    if (auto error = from.is_null().get(is_null)) return error;
    // type judges by the first character only, so a token that merely starts like null may get
    // here and must not pass as one.
    if (!is_null) return simdjson::N_ATOM_ERROR;
    out = nullptr;
    return simdjson::SUCCESS;
  }

  // The flag makes the reader answer with its fixed recursion message, without a byte position.
  error_code refuse_depth() {
    too_deep_ = true;
    return simdjson::DEPTH_ERROR;
  }

  MemberSink sink_;
  bool too_deep_ = false;
};

}  // namespace

Expected<json::ParsedJson, Failure> read_simdjson_ondemand(const std::string& text) {
  simdjson::padded_string_view padded(text.data(), text.size(), text.capacity());
  ondemand::document document;
  json::ParsedJson parsed;
  OnDemandWalk walk(parsed);
  auto error = thread_parser().iterate(padded).get(document);
  // A text the parser would not start on (empty, only whitespace) has no place.
  if (error) return fail(simdjson::error_message(error));
  error = walk.value(document, parsed.value);
  const char* at = nullptr;
  // current_location fails once the iterator has passed the end, so inside means that there is
  // still text at the iterator.
  bool inside = !document.current_location().get(at);
  if (!error && scalar_at_top(document)) {
    // A scalar read leaves the iterator where it was; its token, with the
    // whitespace after it, must reach the end.
    std::string_view token = document.raw_json_token();
    at = token.data() + token.size();
    // For the text "1 2" the token is "1 " and ends at byte 2 of 3, so the 2 is reported as
    // trailing content at byte 2.
    inside = at != text.data() + text.size();
  }
  // Past a whole value the iterator stands outside the document; anywhere
  // else, something follows.
  if (!error && inside) error = simdjson::TRAILING_CONTENT;
  if (!error) return parsed;
  if (walk.too_deep()) return fail("recursion limit exceeded");
  std::string message = simdjson::error_message(error);
  if (inside) message += " at byte " + std::to_string(at - text.data());
  return fail(message);
}

}  // namespace vorn::bench

namespace vorn::bench {

std::string simdjson_kernels() {
  // builtin_implementation() is the library's own; the macro is this file's.
  return std::string("DOM ") + simdjson::get_active_implementation()->name() + ", On-Demand " +
         SIMDJSON_STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION);
}

}  // namespace vorn::bench
