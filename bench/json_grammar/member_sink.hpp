#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_text.hpp"

namespace vorn::bench {

// What a tree walker over another library's document needs to build the
// program's value: members placed with the last repeat winning and repeats
// recorded with their object's path, and the nesting bound.
class MemberSink {
 public:
  static constexpr std::size_t max_depth = 128;

  explicit MemberSink(json::ParsedJson& out) : out_(out) { steps_.reserve(16); }

  // The slot for member `name` of `object`.
  json::Json& member(json::Json& object, std::string_view name);

  // Entering the value of the member whose slot `member` just gave, or
  // element `index` of an array.
  void enter_member() { steps_.push_back({last_name_, 0}); }
  void enter_element(std::size_t index) { steps_.push_back({nullptr, index}); }
  void leave() { steps_.pop_back(); }

  // False where a container would stand deeper than the bound: the top
  // value is level one, level 129 is refused.
  bool may_open() const { return steps_.size() < max_depth; }

 private:
  struct Step {
    const std::string* member;  // null for an array element
    std::size_t index;
  };

  std::vector<std::string> path() const;

  json::ParsedJson& out_;
  std::vector<Step> steps_;
  const std::string* last_name_ = nullptr;
};

}  // namespace vorn::bench
