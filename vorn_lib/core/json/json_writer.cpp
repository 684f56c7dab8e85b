// Compact JSON text from the generic values. Copies runs of plain bytes at
// once and writes floats in their shortest form, which dump() does not.
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/json/float_text.hpp"
#include "core/json/json_text.hpp"
#include "core/json/plain_run.hpp"
#include "core/utf8.hpp"

namespace vorn::json {

namespace {

// Expects only the bytes end_of_plain_run stops at: a quotation mark, a backslash or a byte below
// 0x20. The choice of short forms and the lower-case hex must stay in step with is_written_escape
// in member_spans.cpp, which decides by them whether bytes can be copied unread.
void append_escape(std::string& out, char c) {
  static constexpr char hex[] = "0123456789abcdef";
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

// Appends the escaped content of a string; true when it holds a byte above
// 0x7F, the only kind of text that can fail to be UTF-8.
bool append_content(std::string& out, std::string_view text) {
  std::uint64_t high = 0;
  // Each round copies one plain run and escapes the byte that ended it. For a"b the first run ends
  // at 1, the quote is escaped, and the second run starts at 2.
  for (std::size_t at = 0; at < text.size();) {
    auto run =
        static_cast<std::size_t>(end_of_plain_run(text.data() + at, text.data() + text.size(), high) - text.data());
    out.append(text.data() + at, run - at);
    // The run reached the end, so there is no stopping byte to read at text[run].
    if (run == text.size()) break;
    append_escape(out, text[run]);
    at = run + 1;
  }
  return high != 0;
}

enum class BadUtf8 { refuse, replace };

// Walks a value recursively and appends to the caller's string. A false from any level ends the
// whole walk and leaves the partial text in place. It sets no depth limit of its own.
class Writer {
 public:
  Writer(std::string& out, BadUtf8 policy) : out_(out), policy_(policy) {}

  // Why the last refused string is not UTF-8.
  const std::string& utf8_fault() const { return utf8_fault_; }

  template <class BasicJson>
  bool value(const BasicJson& value) {
    using Type = typename BasicJson::value_t;
    switch (value.type()) {
      case Type::object: return object(value.template get_ref<const typename BasicJson::object_t&>());
      case Type::array: return array(value.template get_ref<const typename BasicJson::array_t&>());
      case Type::string: return string(value.template get_ref<const std::string&>());
      // Kept apart from the signed case: 18446744073709551615 read as int64_t would be written as
      // -1.
      case Type::number_unsigned: return integer(value.template get<std::uint64_t>());
      case Type::number_integer: return integer(value.template get<std::int64_t>());
      case Type::number_float: append_float(out_, value.template get<double>()); return true;
      case Type::boolean: out_ += value.template get<bool>() ? "true" : "false"; return true;
      case Type::null: out_ += "null"; return true;
      default:
        // Binary values never come from JSON text; nlohmann's own form.
        out_ += value.dump();
        return true;
    }
  }

 private:
  template <class Members>
  bool object(const Members& members) {
    out_ += '{';
    // Members come out in the container's own order, sorted for Json and as inserted for
    // OrderedJson.
    for (bool first = true; const auto& [name, member] : members) {
      if (!first) out_ += ',';
      first = false;
      if (!string(name)) return false;
      out_ += ':';
      if (!value(member)) return false;
    }
    out_ += '}';
    return true;
  }

  template <class Elements>
  bool array(const Elements& elements) {
    out_ += '[';
    for (bool first = true; const auto& element : elements) {
      if (!first) out_ += ',';
      first = false;
      if (!value(element)) return false;
    }
    out_ += ']';
    return true;
  }

  bool string(const std::string& text) {
    out_ += '"';
    // Taken after the opening quote, so that cutting back to it keeps the quote.
    std::size_t start = out_.size();
    // Plain ASCII needs no second look.
    if (append_content(out_, text)) {
      if (auto valid = check_utf8(text); !valid) {
        if (policy_ == BadUtf8::refuse) {
          utf8_fault_ = std::move(valid).error().message;
          return false;
        }
        // Drops the content already appended with its broken bytes, then writes the repaired text
        // in its place.
        out_.resize(start);
        append_content(out_, lossy_utf8(text));
      }
    }
    out_ += '"';
    return true;
  }

  template <class Integer>
  bool integer(Integer number) {
    // The longest results, -9223372036854775808 and 18446744073709551615, take 20 characters, so
    // to_chars cannot run out of room and its error code is not looked at.
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    return true;
  }

  std::string& out_;
  BadUtf8 policy_;
  std::string utf8_fault_;
};

template <class BasicJson>
Outcome append_strict(std::string& out, const BasicJson& value) {
  Writer writer(out, BadUtf8::refuse);
  if (writer.value(value)) return {};
  return fail("a string is not valid UTF-8: " + writer.utf8_fault());
}

// Writes into a local string, so a refused value hands back only the error and no partial text.
template <class BasicJson>
Expected<std::string, Failure> write_strict(const BasicJson& value) {
  std::string text;
  auto written = append_strict(text, value);
  if (!written) return unexpected(std::move(written).error());
  return text;
}

}  // namespace

// Adds no quotes and drops the high-byte result, so bytes that are not UTF-8 pass through as they
// are.
void append_string_content(std::string& out, std::string_view text) { append_content(out, text); }

Outcome append_json(std::string& out, const Json& value) { return append_strict(out, value); }

Outcome append_json(std::string& out, const OrderedJson& value) { return append_strict(out, value); }

Expected<std::string, Failure> write_json(const Json& value) { return write_strict(value); }

Expected<std::string, Failure> write_json(const OrderedJson& value) { return write_strict(value); }

std::string write_json_lossy(const Json& value) {
  std::string text;
  // The result can be ignored: only a refused string makes the walk return false, and this policy
  // replaces instead.
  Writer(text, BadUtf8::replace).value(value);
  return text;
}

}  // namespace vorn::json
