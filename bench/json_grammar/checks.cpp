/*
 * Holds a table of behaviours, each with JSON texts and what a reader must make of them, and tries
 * every candidate on it. An expectation is a function that looks at a reader's result and returns
 * nothing when content, else the reason for its complaint. verdict boils the cases of one
 * behaviour down to a single table cell, and run_checks lays those cells out by behaviour and
 * candidate.
 */
#include "checks.hpp"

#include <functional>
#include <optional>

#include "core/json/json_text.hpp"
#include "core/utf8.hpp"

namespace vorn::bench {

namespace {

using json::ParsedJson;
using Result = Expected<ParsedJson, Failure>;

// What a case expects: nothing when it passes, else why not.
using Expectation = std::function<std::optional<std::string>(const Result&)>;

// One text, and the judge of what a reader returns for it.
struct Case {
  std::string text;
  Expectation expect;
};

// Cases that together show one behaviour; it passes only when all of them do.
struct Check {
  std::string behaviour;
  std::vector<Case> cases;
};

// Read, with the value written compactly (a float keeps its point or
// exponent, so types are compared too) and the repeats listed.
Expectation reads_as(std::string dump, std::string repeats = "") {
  // The arguments are captured by value, since the closure outlives this call.
  return [dump, repeats](const Result& result) -> std::optional<std::string> {
    if (!result) return "refused: " + result.error().message;
    std::string got = result->value.dump();
    if (got != dump) return "read as " + got.substr(0, 80);
    std::string listed;
    // Each repeat becomes a path and a space: name "a" in the top object gives "/a ", name "c" in
    // the first element of "b" gives "/b/0/c ". The order of the list is compared too.
    for (const auto& repeat : result->repeated) {
      listed += "/";
      for (const auto& step : repeat.object_path) listed += step + "/";
      listed += repeat.name + " ";
    }
    if (listed != repeats) return "repeats listed as '" + listed + "'";
    return std::nullopt;
  };
}

// For cases where readers may word the error as they like.
Expectation refused() {
  return [](const Result& result) -> std::optional<std::string> {
    if (result) return "accepted";
    return std::nullopt;
  };
}

Expectation refused_with(std::string message) {
  return [message](const Result& result) -> std::optional<std::string> {
    if (result) return "accepted";
    if (result.error().message != message) return "said '" + result.error().message + "'";
    return std::nullopt;
  };
}

// The byte named after " at byte " in an error text.
std::optional<std::string> offset_of(const std::string& message) {
  auto at = message.rfind(" at byte ");
  // The marker is 9 characters long, so "syntax error at byte 5" yields "5". Texts that name no
  // byte, such as the one for number overflow, yield nothing.
  if (at == message.npos) return std::nullopt;
  return message.substr(at + 9);
}

Expectation refused_at(std::string byte) {
  return [byte](const Result& result) -> std::optional<std::string> {
    if (result) return "accepted";
    auto got = offset_of(result.error().message);
    if (!got) return "no offset in '" + result.error().message + "'";
    if (*got != byte) return "at byte " + *got + ", not " + byte;
    return std::nullopt;
  };
}

// nested(3, '[', ']') is "[[[]]]".
std::string nested(int levels, char open, char close) { return std::string(levels, open) + std::string(levels, close); }

// nested_objects(2) is {"a":{"a":1}}: the innermost value is a number, so the depth equals levels.
std::string nested_objects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{\"a\":";
  return text + "1" + std::string(levels, '}');
}

// Today's error texts, word for word, so that a change of reader changes
// no answer.
std::vector<Case> error_text_cases() {
  // Offsets count from 0 and point at the offending byte: in [1,2,x,3] the x is byte 5. A text
  // that ends too soon is reported at its length, 4 for "[1,2" and 0 for the empty one.
  return {
      {"[1,2,x,3]", refused_with("syntax error at byte 5")},
      {"{\"a\" 1}", refused_with("syntax error at byte 5")},
      {"[1,2] x", refused_with("extra data at byte 6")},
      {"[\"abc\\q\"]", refused_with("syntax error at byte 6")},
      {"[1,2", refused_with("incomplete JSON at byte 4")},
      {"[1e400]", refused_with("number overflow parsing '1e400'")},
      {"", refused_with("incomplete JSON at byte 0")},
  };
}

// Only the offset is compared here, so a reader that words its errors differently can still pass.
std::vector<Case> offset_cases() {
  return {
      {"[1,2,x,3]", refused_at("5")},  {"{\"a\" 1}", refused_at("5")},   {"[1,2] x", refused_at("6")},
      {"{\"a\":1,}", refused_at("7")}, {"[\"a\x01\"]", refused_at("3")},
  };
}

std::vector<Check> checks() {
  // The number cases sit on the edges: 18446744073709551615 is the largest unsigned 64-bit integer
  // and one more turns into a double. -0 loses its sign as an integer while -0.0 keeps it, and
  // 1E-400 sinks to 0.0 whereas 1e400 is refused. The repeat inside "b" is listed before that of
  // "a" because its second member comes earlier in the text.
  return {
      {"integers of 2^64 and beyond read as doubles, 64-bit ones kept",
       {{"[18446744073709551616,123456789012345678901234567890,-9223372036854775809]",
         reads_as("[1.8446744073709552e+19,1.2345678901234568e+29,-9.223372036854776e+18]")},
        {"[18446744073709551615,-9223372036854775808]", reads_as("[18446744073709551615,-9223372036854775808]")}}},
      {"other numbers as read_number reads them; overflow refused",
       {{"[1.5,-0,0,1e2,1E-400,0.1,-0.0]", reads_as("[1.5,0,0,100.0,0.0,0.1,-0.0]")}, {"[1e400]", refused()}}},
      {"repeated members: last wins, each recorded with its object's path",
       {{"{\"a\":1,\"b\":[{\"c\":1,\"c\":2}],\"a\":3}", reads_as("{\"a\":3,\"b\":[{\"c\":2}]}", "/b/0/c /a ")}}},
      {"128 levels read; 129 refused as \"recursion limit exceeded\"",
       {{nested(128, '[', ']'), reads_as(nested(128, '[', ']'))},
        {nested(129, '[', ']'), refused_with("recursion limit exceeded")},
        {nested_objects(129), refused_with("recursion limit exceeded")}}},
      {"UTF-8 checked, escapes decoded",
       {{"[\"é\",\"\\u00e9\",\"\\ud83d\\ude00\"]", reads_as("[\"é\",\"é\",\"😀\"]")},
        {"[\"\xff\"]", refused()},
        {"[\"\xc0\xaf\"]", refused()},
        {"[\"\xed\xa0\x80\"]", refused()},
        {"[\"\\ud800\"]", refused()}}},
      {"one value with whitespace around; no BOM; scalars at the top",
       {{" [1] \n", reads_as("[1]")},
        {"\"x\"", reads_as("\"x\"")},
        {"42", reads_as("42")},
        {"null", reads_as("null")},
        {"[1] [2]", refused()},
        {"42 x", refused()},
        {"\"x\" 1", refused()},
        {"\xEF\xBB\xBF[1]", refused()},
        {"[tru]", refused()}}},
      {"error texts as Boost's parser words them", error_text_cases()},
      {"errors name the byte Boost names", offset_cases()},
  };
}

std::string verdict(const Check& check, const Candidate& candidate) {
  std::size_t failed = 0;
  std::string first;
  for (const Case& c : check.cases) {
    std::string text;
    text.reserve(c.text.size() + 64);  // the room simdjson reads past the end
    text.append(c.text);
    auto why = c.expect(candidate.read(text));
    // Every failure raises the count, but only the first one, which finds it at 0, goes on to be
    // described. If cases 2 and 3 of 5 fail, the verdict is "FAIL 2/5" with the text of case 2.
    if (!why || failed++) continue;
    first = *why;
    first += " (for ";
    // The cut at 24 bytes may split a character, and some cases hold invalid UTF-8 on purpose, so
    // the excerpt can't be printed raw.
    first += lossy_utf8(c.text.substr(0, 24));
    first += c.text.size() > 24 ? "…)" : ")";
  }
  if (!failed) return "pass";
  return "FAIL " + std::to_string(failed) + "/" + std::to_string(check.cases.size()) + ": " + first;
}

}  // namespace

std::vector<CheckRow> run_checks(const std::vector<Candidate>& candidates) {
  std::vector<CheckRow> rows;
  for (const Check& check : checks()) {
    CheckRow row{check.behaviour, {}};
    // Verdicts follow the order of candidates, which print_checks relies on to match them with its
    // column heads.
    for (const Candidate& candidate : candidates) row.verdicts.push_back(verdict(check, candidate));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vorn::bench
