/*
 * Runs Boost.JSON's basic_parser over a text with a handler that builds no tree, and returns what
 * the handler counted. Both probes share one handler class and one run function; the strings probe
 * differs in switching gathering on before the handler is moved into the parser. The difference
 * between their times is thus the cost of building the strings.
 */
#include "boost_probes.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <utility>

namespace vorn::bench {

namespace {

using boost::json::error_code;
using boost::json::string_view;

// The parser calls these members by name as it reads; returning true tells it to go on.
class CountingHandler {
 public:
  // Converted to std::size_t, -1 is the largest value, so these limits never stop a text.
  static constexpr std::size_t max_array_size = -1;
  static constexpr std::size_t max_object_size = -1;
  static constexpr std::size_t max_string_size = -1;
  static constexpr std::size_t max_key_size = -1;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return true; }
  bool on_object_end(std::size_t, error_code&) { return true; }
  bool on_array_begin(error_code&) { return true; }
  bool on_array_end(std::size_t, error_code&) { return true; }
  bool on_string_part(string_view part, std::size_t, error_code&) { return part_of_string(part); }
  bool on_string(string_view last, std::size_t, error_code&) { return whole_string(last); }
  bool on_key_part(string_view part, std::size_t, error_code&) { return part_of_string(part); }
  bool on_key(string_view last, std::size_t, error_code&) { return whole_string(last); }
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t, string_view, error_code&) { return true; }
  bool on_uint64(std::uint64_t, string_view, error_code&) { return true; }
  bool on_double(double, string_view, error_code&) { return true; }
  bool on_bool(bool, error_code&) { return true; }
  bool on_null(error_code&) { return true; }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

  // Gathering on: strings are built as the tree builder builds them.
  void gather(std::size_t reserve) {
    gathering_ = true;
    reserve_ = reserve;
  }
  const ProbeCount& count() const { return count_; }

 private:
  // Takes a piece of a string that more will follow. The room is reserved only when a string's
  // first piece arrives, and again for the next such string, because whole_string moves the buffer
  // out.
  bool part_of_string(string_view part) {
    ++count_.string_parts;
    count_.bytes += part.size();
    if (!gathering_) return true;
    if (pending_.empty() && reserve_) pending_.reserve(reserve_);
    pending_.append(part.data(), part.size());
    return true;
  }

  // Takes the last piece, or the only one. With nothing pending it is copied straight into a new
  // string; otherwise the pending text is moved out, which leaves pending_ empty for the next
  // string, and the piece is appended.
  bool whole_string(string_view last) {
    ++count_.strings;
    count_.bytes += last.size();
    if (!gathering_) return true;
    std::string text = pending_.empty() ? std::string(last.data(), last.size())
                                        : std::exchange(pending_, {}).append(last.data(), last.size());
    count_.bytes += text.empty();  // keeps the string from being optimised away
    return true;
  }

  ProbeCount count_;
  bool gathering_ = false;
  std::size_t reserve_ = 0;
  std::string pending_;
};

// The whole text goes in as one write, and the false says that no more follows. The error code is
// not passed on, so the counts alone describe the run.
ProbeCount run(const std::string& text, CountingHandler&& handler) {
  boost::json::parse_options options;
  options.max_depth = 128;
  boost::json::basic_parser<CountingHandler> parser(options, std::move(handler));
  error_code ec;
  parser.write_some(false, text.data(), text.size(), ec);
  return parser.handler().count();
}

}  // namespace

ProbeCount probe_boost_events(const std::string& text) { return run(text, CountingHandler()); }

ProbeCount probe_boost_strings(const std::string& text, bool reserve) {
  CountingHandler handler;
  handler.gather(reserve ? text.size() : 0);
  return run(text, std::move(handler));
}

}  // namespace vorn::bench
