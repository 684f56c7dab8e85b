#include "core/json/written_form.hpp"

#include <algorithm>
#include <vector>

#include "core/json/float_text.hpp"
#include "core/json/json_scanner.hpp"
#include "core/json/json_text.hpp"
#include "core/json/member_spans.hpp"
#include "core/json/tree_builder.hpp"

namespace vorn::json {

namespace {

// The decoded text of the one string the scanner is given.
class Decoder : public IgnoredEvents {
 public:
  explicit Decoder(std::string& out) : out_(out) {}
  std::string* text_target() noexcept { return &out_; }

 private:
  std::string& out_;
};

// Writes the writer's form of a text as the scanner meets it. Each object's
// members are written in text order, each member's place noted; an object
// whose names were not strictly ascending is then rewritten from a copy of
// what was written, its members in order of name, the last of each name
// kept. The notes of an object's members are dropped at its end, so that
// they stay a stack no deeper than one text's open objects.
class Rewriter : public IgnoredEvents {
 public:
  Rewriter(std::string_view text, std::string& out) : text_(text.data()), out_(out) {
    open_.reserve(16);
    members_.reserve(64);
  }

  void value_begin(const char*) {
    if (!open_.empty() && !open_.back().object && open_.back().count++ != 0) out_ += ',';
  }
  void begin_object() {
    out_ += '{';
    open_.push_back({true, 0, members_.size(), out_.size(), true});
  }
  void end_object();
  void begin_array() {
    out_ += '[';
    open_.push_back({false, 0, 0, 0, true});
  }
  void end_array() {
    out_ += ']';
    open_.pop_back();
  }
  void key(std::string_view raw, bool escaped);
  void string(std::string_view raw, bool escaped) { append_string(raw, escaped); }
  void escape(std::string_view raw) {
    if (!is_written_escape(raw)) unwritten_escape_ = true;
  }
  bool number(std::string_view token) { return append_written_number(out_, token); }
  void boolean(bool value) { out_ += value ? "true" : "false"; }
  void null() { out_ += "null"; }

 private:
  struct Open {
    bool object;
    std::size_t count;    // members or elements so far
    std::size_t members;  // where its members' notes start
    std::size_t content;  // where its members start in `out_`
    bool in_order;        // names strictly ascending so far
  };
  // Where a member stands in `out_`, from its name's quotation mark, and its
  // name: in the text, or decoded into `names_` when it holds escapes; its
  // first eight bytes as a number, which orders most names without a call.
  struct Member {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t name_at = 0;
    std::size_t name_size = 0;
    bool decoded = false;
    std::uint64_t prefix = 0;
  };

  std::string_view name(const Member& member) const {
    const char* base = member.decoded ? names_.data() : text_;
    return {base + member.name_at, member.name_size};
  }

  int order(const Member& a, const Member& b) const { return compare_names(name(a), a.prefix, name(b), b.prefix); }

  void append_string(std::string_view raw, bool escaped);
  void sort_members(const Open& object);

  const char* text_;
  std::string& out_;
  std::vector<Open> open_;
  std::vector<Member> members_;
  std::string names_;
  std::string decoded_;
  std::string held_;
  bool unwritten_escape_ = false;
};

// A string the writer writes as it stands is copied with its quotation
// marks, which stand around it in the text: one append per string.
void Rewriter::append_string(std::string_view raw, bool escaped) {
  if (escaped && unwritten_escape_) {
    decoded_.clear();
    append_decoded(decoded_, raw);
    out_ += '"';
    append_string_content(out_, decoded_);
    out_ += '"';
  } else {
    out_.append(raw.data() - 1, raw.size() + 2);
  }
  unwritten_escape_ = false;
}

// The member's note is made in place: one built aside and copied in cost a
// stall per member (its halves stored, then loaded as one).
void Rewriter::key(std::string_view raw, bool escaped) {
  Open& object = open_.back();
  if (object.count++ != 0) out_ += ',';
  Member& member = members_.emplace_back();
  member.begin = out_.size();
  member.decoded = escaped;
  if (escaped) {
    member.name_at = names_.size();
    append_decoded(names_, raw);
    member.name_size = names_.size() - member.name_at;
  } else {
    member.name_at = static_cast<std::size_t>(raw.data() - text_);
    member.name_size = raw.size();
  }
  member.prefix = name_prefix(name(member));
  append_string(raw, escaped);
  out_ += ':';
  if (object.count > 1 && order(members_.end()[-2], member) >= 0) object.in_order = false;
}

void Rewriter::end_object() {
  const Open object = open_.back();
  open_.pop_back();
  if (!object.in_order) sort_members(object);
  members_.resize(object.members);
  out_ += '}';
}

void Rewriter::sort_members(const Open& object) {
  auto first = members_.begin() + static_cast<std::ptrdiff_t>(object.members);
  auto last = members_.end();
  for (auto member = first; member != last; ++member) {
    member->end = member + 1 == last ? out_.size() : (member + 1)->begin - 1;
  }
  // By name, and of one name in text order, so the last given is the last.
  std::sort(first, last, [this](const Member& a, const Member& b) {
    int by_name = order(a, b);
    return by_name < 0 || (by_name == 0 && a.begin < b.begin);
  });
  held_.assign(out_, object.content);
  out_.resize(object.content);
  bool first_written = true;
  for (auto member = first; member != last; ++member) {
    if (member + 1 != last && order(*member, member[1]) == 0) continue;
    if (!first_written) out_ += ',';
    first_written = false;
    out_.append(held_, member->begin - object.content, member->end - member->begin);
  }
}

// The events of a member scan, but those within the value of one member
// told to a Rewriter instead: the spans keep their count of open containers
// and that member's place, not whether its bytes are the writer's.
class WritingSpans {
  // Defined before the events, which deduce their types from them.
  template <class Event>
  void both(Event event) {
    event(spans_);
    if (writing_) event(writer_);
  }
  template <class Event>
  auto one(Event event) {
    return writing_ ? event(writer_) : event(spans_);
  }

 public:
  WritingSpans(MemberSpans& spans, std::size_t member, Rewriter& writer)
      : spans_(spans), member_(member), writer_(writer) {}

  void value_begin(const char* at) {
    spans_.value_begin(at);
    if (spans_.depth() == 1) writing_ = spans_.current_member() == member_;
    if (writing_) writer_.value_begin(at);
  }
  void value_end(const char* past) {
    spans_.value_end(past);
    if (spans_.depth() == 1) writing_ = false;
  }
  // Containers open and close for both; the rest goes to one of them.
  void begin_object() {
    both([](auto& events) { events.begin_object(); });
  }
  void end_object() {
    both([](auto& events) { events.end_object(); });
  }
  void begin_array() {
    both([](auto& events) { events.begin_array(); });
  }
  void end_array() {
    both([](auto& events) { events.end_array(); });
  }
  std::string* text_target() noexcept { return nullptr; }
  void key(std::string_view raw, bool escaped) {
    one([&](auto& events) { events.key(raw, escaped); });
  }
  void string(std::string_view raw, bool escaped) {
    one([&](auto& events) { events.string(raw, escaped); });
  }
  void escape(std::string_view raw) {
    one([&](auto& events) { events.escape(raw); });
  }
  bool number(std::string_view token) {
    return one([&](auto& events) { return events.number(token); });
  }
  void boolean(bool value) {
    one([&](auto& events) { events.boolean(value); });
  }
  void null() {
    one([](auto& events) { events.null(); });
  }
  void space() {
    one([](auto& events) { events.space(); });
  }

 private:
  MemberSpans& spans_;
  std::size_t member_;
  Rewriter& writer_;
  bool writing_ = false;
};

}  // namespace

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

bool is_plain_integer(std::string_view token) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return token.size() < 19 && token != "-0" && std::all_of(token.begin() + (token[0] == '-'), token.end(), digit);
}

bool append_written_number(std::string& out, std::string_view token) {
  if (is_plain_integer(token)) {
    out.append(token);
    return true;
  }
  Json value;
  if (!read_number(token, value)) return false;
  if (value.is_number_float()) {
    append_float(out, value.get<double>());
  } else {
    static_cast<void>(append_json(out, value));
  }
  return true;
}

void append_decoded(std::string& out, std::string_view raw) {
  Decoder decoder(out);
  static_cast<void>(JsonScanner(std::string_view(raw.data() - 1, raw.size() + 2), decoder).scan());
}

Outcome append_in_written_form(std::string& out, std::string_view text) {
  Rewriter rewriter(text, out);
  return JsonScanner(text, rewriter).scan();
}

Outcome scan_writing_member(MemberSpans& spans, std::string_view text, std::size_t member, std::string& out) {
  Rewriter writer(text, out);
  WritingSpans events(spans, member, writer);
  return JsonScanner(text, events).scan();
}

}  // namespace vorn::json
