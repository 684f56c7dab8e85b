/*
 * Parses a text with simdjson's DOM and copies the finished tree into the program's JSON value.
 * The parse has succeeded before the walk starts, so the walk takes each value unchecked once the
 * switch has settled its type. Containers recurse through value, with an enter and a leave on the
 * one MemberSink around each descent, which keeps the path right for recorded repeats.
 */
#include <simdjson.h>

#include "member_sink.hpp"
#include "simdjson_readers.hpp"

namespace vorn::bench {

namespace {

namespace dom = simdjson::dom;

// One parser a thread, as a worker would keep it: its buffers grow to the
// largest text and stay.
dom::parser& thread_parser() {
  thread_local dom::parser parser = [] {
    dom::parser made;
    if (made.allocate(64 * 1024, MemberSink::max_depth) != simdjson::SUCCESS) std::abort();
    return made;
  }();
  return parser;
}

class DomWalk {
 public:
  explicit DomWalk(json::ParsedJson& out) : sink_(out) {}

  void value(dom::element element, json::Json& out) {
    switch (element.type()) {
      case dom::element_type::ARRAY: return array(element.get_array().value_unsafe(), out);
      case dom::element_type::OBJECT: return object(element.get_object().value_unsafe(), out);
      case dom::element_type::INT64: out = element.get_int64().value_unsafe(); return;
      case dom::element_type::UINT64: out = element.get_uint64().value_unsafe(); return;
      case dom::element_type::DOUBLE: out = element.get_double().value_unsafe(); return;
      case dom::element_type::STRING: out = std::string(element.get_string().value_unsafe()); return;
      case dom::element_type::BOOL: out = element.get_bool().value_unsafe(); return;
      case dom::element_type::NULL_VALUE: out = nullptr; return;
    }
  }

 private:
  void array(dom::array elements, json::Json& out) {
    out = json::Json::array();
    auto& slots = out.get_ref<json::Json::array_t&>();
    slots.reserve(elements.size());
    for (dom::element element : elements) {
      // The size before the append is the element's index, so the first enters as 0. The new
      // slot's reference holds through the recursion, as nothing is appended to this array until
      // it returns.
      sink_.enter_element(slots.size());
      slots.emplace_back();
      value(element, slots.back());
      sink_.leave();
    }
  }

  void object(dom::object members, json::Json& out) {
    out = json::Json::object();
    for (dom::key_value_pair member : members) {
      // A repeated name gives back the slot already filled, and the walk overwrites it:
      // {"a":1,"a":2} ends with a at 2 and one repeat recorded.
      json::Json& slot = sink_.member(out, member.key);
      sink_.enter_member();
      value(member.value, slot);
      sink_.leave();
    }
  }

  MemberSink sink_;
};

}  // namespace

Expected<json::ParsedJson, Failure> read_simdjson_dom(const std::string& text) {
  dom::element root;
  // The parser checks depth itself (max_depth above); its errors name no place.
  auto error = thread_parser().parse(simdjson::padded_string_view(text.data(), text.size(), text.capacity())).get(root);
  if (error == simdjson::DEPTH_ERROR) return fail("recursion limit exceeded");
  if (error) return fail(simdjson::error_message(error));
  json::ParsedJson parsed;
  // root points into the thread's parser, so the walk has to finish before this thread parses
  // another text.
  DomWalk(parsed).value(root, parsed.value);
  return parsed;
}

}  // namespace vorn::bench
