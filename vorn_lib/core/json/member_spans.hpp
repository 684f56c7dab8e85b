#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/failure.hpp"
#include "core/limits.hpp"

namespace vorn::json {

// Where one member's value stands in a text.
struct MemberSpan {
  std::string_view text;      // the value's bytes; empty when the member is absent
  unsigned count = 0;         // how often the member was given (the last one is in `text`)
  bool written_form = false;  // the bytes are what the writer writes for the value read from them
};

// Finds some members of a top-level object in one scan, without building a
// value: for a proxy that passes values on, which copies a value's bytes
// where they are already in the writer's form (compact, members sorted and
// given once, strings and numbers written as the writer writes them) and
// rewrites them from the text only where they are not.
class MemberSpans {
 public:
  static constexpr std::size_t capacity = 4;

  // At most `capacity` names; they must outlive the scan.
  template <std::size_t N>
  explicit MemberSpans(const std::array<std::string_view, N>& names) : names_(names.data()), size_(N) {
    static_assert(N <= capacity);
  }

  // The whole text checked as parse_json checks it; then the members found.
  Outcome scan(std::string_view text);

  bool top_is_object() const noexcept { return top_is_object_; }
  // Where the scan stands: how many containers are open, and which of the
  // names the member whose value comes or is read is (`capacity` for none).
  std::size_t depth() const noexcept { return depth_; }
  std::size_t current_member() const noexcept { return current_; }
  const MemberSpan& operator[](std::size_t i) const noexcept { return found_[i]; }

  // The scanner's events.
  void value_begin(const char* at);
  void value_end(const char* past);
  void begin_object();
  void end_object() { --depth_; }
  void begin_array() { ++depth_; }
  void end_array() { --depth_; }
  std::string* text_target() noexcept { return nullptr; }
  void key(std::string_view raw, bool escaped);
  void string(std::string_view, bool) {}
  void escape(std::string_view raw);
  bool number(std::string_view token);
  void boolean(bool) {}
  void null() {}
  void space() {
    if (depth_ >= 2) ++breaks_;
  }

 private:
  std::size_t member_named(std::string_view name) const;
  std::size_t member_spelled(std::string_view raw) const;

  const std::string_view* names_;
  std::size_t size_;
  std::array<MemberSpan, capacity> found_{};
  bool top_is_object_ = false;
  std::size_t depth_ = 0;
  std::size_t current_ = capacity;  // the member whose value comes next, if it is one of the names
  const char* value_start_ = nullptr;
  std::size_t breaks_at_start_ = 0;
  // Departures from the writer's form met so far.
  std::size_t breaks_ = 0;
  // The last member name of each open object inside the members, to see that
  // names are sorted and unique; null before an object's first. Each entry
  // is set when its object opens, so the arrays start unwritten.
  std::array<const char*, max_json_depth + 2> last_key_;
  std::array<std::size_t, max_json_depth + 2> last_key_size_;
  std::array<std::uint64_t, max_json_depth + 2> last_key_prefix_;
};

// Appends a member's value as the writer writes it: its bytes when they are
// in that form, else rewritten from them (append_in_written_form).
void append_written(std::string& out, const MemberSpan& span);

}  // namespace vorn::json
