#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_text.hpp"

namespace vorn::json {

// Numbers as nlohmann reads them: a token without fraction or exponent that
// fits one of the integer types keeps its digits, everything else is a double
// correctly rounded. False for a finite token whose double overflows, which
// nlohmann refuses.
bool read_number(std::string_view token, Json& out);

// Builds the generic value from the scanner's events, and lists the members
// that the value no longer shows because a later one of the same name won.
class TreeBuilder {
 public:
  explicit TreeBuilder(ParsedJson& out);

  void value_begin(const char*) {}
  void value_end(const char*) {}
  void space() {}
  void escape(std::string_view) {}

  void begin_object() { open(Json::value_t::object); }
  void begin_array() { open(Json::value_t::array); }
  void end_object() { open_.pop_back(); }
  void end_array() { open_.pop_back(); }

  // Every key and string is decoded here, then moved into the value.
  std::string* text_target() {
    text_.clear();
    return &text_;
  }
  void key(std::string_view, bool);
  void string(std::string_view, bool) { *next_slot().node = Json(std::move(text_)); }
  bool number(std::string_view token) { return read_number(token, *next_slot().node); }
  void boolean(bool value) { *next_slot().node = value; }
  void null() { *next_slot().node = nullptr; }

 private:
  // An open container and where it stands in its parent.
  struct Frame {
    Json* node;
    const std::string* member;  // null inside an array
    std::size_t index;
  };

  Frame next_slot();
  void open(Json::value_t type);
  std::vector<std::string> path() const;

  ParsedJson& out_;
  std::vector<Frame> open_;
  Json* member_value_ = nullptr;
  const std::string* member_name_ = nullptr;
  std::string text_;
};

}  // namespace vorn::json
