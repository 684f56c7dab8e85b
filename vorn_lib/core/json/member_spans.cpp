#include "core/json/member_spans.hpp"

#include <algorithm>

#include "core/json/float_text.hpp"
#include "core/json/json_scanner.hpp"
#include "core/json/json_text.hpp"
#include "core/json/tree_builder.hpp"
#include "core/limits.hpp"

namespace vorn::json {

namespace {

// The writer escapes only `"`, `\` and control characters: these as \b, \f,
// \n, \r, \t, or \u00xx in lower case where there is no short form.
bool is_written_escape(std::string_view raw) {
  if (raw.size() == 2) return raw[1] != '/';
  static constexpr std::string_view hex = "0123456789abcdef";
  if (raw.size() != 6 || !raw.starts_with("\\u00") || (raw[4] != '0' && raw[4] != '1')) return false;
  std::size_t low = hex.find(raw[5]);
  if (low == hex.npos) return false;
  char unit = static_cast<char>((raw[4] - '0') * 16 + static_cast<int>(low));
  return std::string_view("\b\f\n\r\t").find(unit) == std::string_view::npos;
}

}  // namespace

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
  // Names with escapes are not compared as written: left to the tree.
  bool sorted = last == nullptr || std::string_view(last, last_size) < raw;
  if (!sorted || escaped) ++breaks_;
  last = raw.data();
  last_size = raw.size();
}

std::size_t MemberSpans::member_named(std::string_view name) const {
  auto named = std::find(names_, names_ + size_, name);
  return named == names_ + size_ ? capacity : static_cast<std::size_t>(named - names_);
}

// An escaped spelling of a name is the name all the same.
std::size_t MemberSpans::member_spelled(std::string_view raw) const {
  auto read = parse_json(std::string_view(raw.data() - 1, raw.size() + 2));
  if (!read || !read->value.is_string()) return capacity;
  return member_named(read->value.get_ref<const std::string&>());
}

void MemberSpans::escape(std::string_view raw) {
  if (depth_ >= 1 && !is_written_escape(raw)) ++breaks_;
}

bool MemberSpans::number(std::string_view token) {
  // Most numbers are small integers, which read and write as they stand.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  bool small_integer = token.size() < 19 && std::all_of(token.begin() + (token[0] == '-'), token.end(), digit);
  if (small_integer && token != "-0") return true;
  Json value;
  if (!read_number(token, value)) return false;
  if (value.is_number_float()) {
    std::string written;
    append_float(written, value.get<double>());
    if (written != token) ++breaks_;
  } else if (token == "-0") {
    ++breaks_;
  }
  return true;
}

void append_written(std::string& out, const MemberSpan& span) {
  if (span.written_form) {
    out.append(span.text);
    return;
  }
  // The scan read the span whole, so it reads again, and a value read from
  // UTF-8 text writes.
  auto value = parse_json(span.text);
  if (value) static_cast<void>(append_json(out, value->value));
}

}  // namespace vorn::json
