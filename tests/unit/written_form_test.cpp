// The writer's form of a value taken from its text: always what the writer
// writes for the value read from it, whatever the members' order, repeats
// and spellings.
#include "core/json/written_form.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/json/json_text.hpp"
#include "core/json/member_spans.hpp"
#include "support/books_answer.hpp"
#include "support/random_json.hpp"

namespace vorn::json {
namespace {

std::string in_written_form(std::string_view text) {
  std::string out = "head:";
  EXPECT_TRUE(append_in_written_form(out, text)) << text;
  return out.substr(5);
}

// What the writer writes for the value of `text`.
std::string rewritten(std::string_view text) { return *write_json(parse_json(text)->value); }

TEST(WrittenForm, SortsMembersAndKeepsTheLastOfARepeatedNameAtEveryDepth) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"b":1,"a":2,"b":3,"a":4,"c":5})", R"({"a":4,"b":3,"c":5})"},
      {R"({"a":{"z":1,"y":2},"a":{"x":{"q":1,"p":[{"n":1,"m":2,"n":3}]}}})",
       R"({"a":{"x":{"p":[{"m":2,"n":3}],"q":1}}})"},
      {R"([{"k":1,"k":{"k":2,"k":3}},{"k":[]}])", R"([{"k":{"k":3}},{"k":[]}])"},
      {R"({"k":{"b":1,"a":2},"k":0})", R"({"k":0})"},
      {R"({"\u006b":1,"k":2,"j":3})", R"({"j":3,"k":2})"},
      {R"({"k":1,"\u006b":2})", R"({"k":2})"},
      {"{\"\\u00e9\":1,\"z\":2,\"\xc3\xa9\":3}", "{\"z\":2,\"\xc3\xa9\":3}"},
      {R"({"b\"":1,"b":2,"\/":3})", R"({"/":3,"b":2,"b\"":1})"},
      {R"({"":1,"a\u0000":2,"a":3})", R"({"":1,"a":3,"a\u0000":2})"},
      {R"({"a":{},"b":[]})", R"({"a":{},"b":[]})"},
      {" { \"b\" : [ 1 , 2 ] ,\n\t\"a\" : { } } ", R"({"a":{},"b":[1,2]})"},
      {R"(["\/\u00e9\u001F\u000a\ud83d\ude00\t"])", "[\"/\xc3\xa9\\u001f\\n\xf0\x9f\x98\x80\\t\"]"},
      {"[1e5,-0,1.50,18446744073709551616,-9223372036854775808,1E-7,0.0]",
       "[100000.0,0,1.5,1.8446744073709552e19,-9223372036854775808,1e-7,0.0]"},
      {"true", "true"},
  };
  for (const auto& [text, written] : cases) {
    EXPECT_EQ(in_written_form(text), written) << text;
    EXPECT_EQ(written, rewritten(text)) << text;
  }
}

TEST(WrittenForm, RefusesWhatTheReaderRefuses) {
  for (std::string_view text : {R"({"b":1,"a":2)", R"({"a":1e999})", "{\"\xc3\":1}", R"([01])", "", "[1] 2"}) {
    std::string out;
    EXPECT_FALSE(append_in_written_form(out, text)) << text;
    EXPECT_FALSE(parse_json(text)) << text;
  }
}

// Alone, and as one member's value written while a member scan reads the
// text around it (where the same name stands deeper too).
TEST(WrittenForm, IsWhatTheWriterWritesForRandomValues) {
  static constexpr std::array<std::string_view, 2> names{"v", "z"};
  std::mt19937 random(20270103);
  for (int round = 0; round < 20000; ++round) {
    std::string text = testing::random_json(random, testing::Names::escaped);
    std::string written = rewritten(text);
    EXPECT_EQ(in_written_form(text), written) << text;
    std::string around = R"({"a": [1, {"v": 2}], "v": )" + text + R"(, "z": {"v": 3}})";
    MemberSpans spans(names);
    std::string out;
    ASSERT_TRUE(scan_writing_member(spans, around, 0, out)) << around;
    EXPECT_EQ(out, written) << around;
    EXPECT_EQ(spans[0].text, text);
    EXPECT_EQ(spans[1].text, R"({"v": 3})");
  }
}

TEST(WrittenForm, IsWhatTheWriterWritesForALargeAnswer) {
  std::string answer = testing::books_answer(5000);
  ASSERT_GT(answer.size(), 1'500'000u);
  std::string written = in_written_form(answer);
  EXPECT_EQ(written, rewritten(answer));
  EXPECT_EQ(in_written_form(written), written);
  // A repeat of the outermost name, and of a book's, the last winning.
  std::string repeated = answer.substr(0, answer.size() - 1) + R"(, "result": {"books": [{"b": 1, "a": 2, "b": 3}]}})";
  EXPECT_EQ(in_written_form(repeated), R"({"id":1,"jsonrpc":"2.0","result":{"books":[{"a":2,"b":3}]}})");
}

}  // namespace
}  // namespace vorn::json
