#include "core/json/member_spans.hpp"

#include <algorithm>

#include "core/json/json_scanner.hpp"
#include "core/json/written_form.hpp"
#include "core/limits.hpp"

namespace vorn::json {

Outcome MemberSpans::scan(std::string_view text) { return JsonScanner(text, *this).scan(); }

void MemberSpans::value_begin(const char* at) {
  if (depth_ == 0) top_is_object_ = *at == '{';
  if (depth_ != 1) return;
  value_start_ = at;
  breaks_at_start_ = breaks_;
}

void MemberSpans::value_end(const char* past) {
  if (depth_ != 1 || current_ == capacity) return;
  MemberSpan& span = found_[current_];
  span.text = std::string_view(value_start_, static_cast<std::size_t>(past - value_start_));
  span.written_form = breaks_ == breaks_at_start_;
  ++span.count;
}

void MemberSpans::begin_object() {
  ++depth_;
  last_key_[depth_] = nullptr;
}

void MemberSpans::key(std::string_view raw, bool escaped) {
  if (depth_ == 1) {
    current_ = escaped ? member_spelled(raw) : member_named(raw);
    return;
  }
  const char*& last = last_key_[depth_];
  std::size_t& last_size = last_key_size_[depth_];
  std::uint64_t& last_prefix = last_key_prefix_[depth_];
  std::uint64_t prefix = name_prefix(raw);
  // Names with escapes are not compared as written: left to the rewriting.
  bool sorted = last == nullptr || compare_names(std::string_view(last, last_size), last_prefix, raw, prefix) < 0;
  if (!sorted || escaped) ++breaks_;
  last = raw.data();
  last_size = raw.size();
  last_prefix = prefix;
}

std::size_t MemberSpans::member_named(std::string_view name) const {
  auto named = std::find(names_, names_ + size_, name);
  return named == names_ + size_ ? capacity : static_cast<std::size_t>(named - names_);
}

// An escaped spelling of a name is the name all the same.
std::size_t MemberSpans::member_spelled(std::string_view raw) const {
  std::string name;
  append_decoded(name, raw);
  return member_named(name);
}

void MemberSpans::escape(std::string_view raw) {
  if (depth_ >= 1 && !is_written_escape(raw)) ++breaks_;
}

bool MemberSpans::number(std::string_view token) {
  // Most numbers are small integers, which read and write as they stand.
  if (is_plain_integer(token)) return true;
  std::string written;
  if (!append_written_number(written, token)) return false;
  if (written != token) ++breaks_;
  return true;
}

void append_written(std::string& out, const MemberSpan& span) {
  if (span.written_form) {
    out.append(span.text);
    return;
  }
  // The scan read the span whole, so it reads again.
  static_cast<void>(append_in_written_form(out, span.text));
}

}  // namespace vorn::json
