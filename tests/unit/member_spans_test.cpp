// The spans a proxy copies: found where they stand, and taken as they are
// only when the writer would write exactly those bytes.
#include "core/json/member_spans.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/json/json_text.hpp"
#include "support/random_json.hpp"

namespace vorn::json {
namespace {

constexpr std::array<std::string_view, 3> call_members{"method", "params", "id"};

// What the writer writes for the value of `text`.
std::string rewritten(std::string_view text) { return *write_json(parse_json(text)->value); }

TEST(MemberSpans, FindsTheMembersOfTheTopObjectTheLastOfRepeatsWinning) {
  MemberSpans spans(call_members);
  ASSERT_TRUE(spans.scan(R"( {"id" : 7, "params":{"a":[1,{"id":2}]},"x":{"method":1},"id":"b", "\u006dethod":"m"} )"));
  EXPECT_TRUE(spans.top_is_object());
  EXPECT_EQ(spans[0].text, R"("m")");
  EXPECT_EQ(spans[1].text, R"({"a":[1,{"id":2}]})");
  EXPECT_EQ(spans[2].text, R"("b")");
  EXPECT_EQ(spans[2].count, 2u);

  MemberSpans absent(call_members);
  ASSERT_TRUE(absent.scan(R"([{"id":1}])"));
  EXPECT_FALSE(absent.top_is_object());
  EXPECT_EQ(absent[2].count, 0u);
}

TEST(MemberSpans, RefusesATextThatIsNotJson) {
  for (std::string_view text : {R"({"id":1)", R"({"id":1e999})", "{\"id\":\"\xc3\"}", R"({"id":01})", "",
                                R"({"id":1}x)", "\xef\xbb\xbf{\"id\":1}"}) {
    MemberSpans spans(call_members);
    EXPECT_FALSE(spans.scan(text)) << text;
  }
}

TEST(MemberSpans, TakesBytesOnlyInTheWritersForm) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {R"({"a":1,"b":[true,null,"x"]})", true},
      {R"({"b":1,"a":2})", false},  // unsorted
      {R"({"a":1,"a":2})", false},  // repeated
      {R"({"a": 1})", false},
      {R"([1, 2])", false},
      {R"("tab\tquote\"back\\\u001f")", true},
      {R"("\u000a")", false},
      {R"("\/")", false},
      {R"("\u00e9")", false},
      {R"("\u001F")", false},
      {"\"\xc3\xa9\"", true},
      {R"("\ud83d\ude00")", false},
      {"-0", false},
      {"-1", true},
      {"18446744073709551615", true},
      {"18446744073709551616", false},
      {"1.5", true},
      {"1.50", false},
      {"1e5", false},
      {"100000.0", true},
      {"1e-7", true},
      {R"({"k\"":1})", false},  // an escaped name is left to the rewriting
  };
  for (const auto& [value, written] : cases) {
    std::string text = R"({"id":)" + std::string(value) + "}";
    MemberSpans spans(call_members);
    ASSERT_TRUE(spans.scan(text)) << text;
    EXPECT_EQ(spans[2].text, value);
    EXPECT_EQ(spans[2].written_form, written) << value;
    std::string out;
    append_written(out, spans[2]);
    EXPECT_EQ(out, rewritten(value)) << value;
  }
}

// Every value as it comes and as the writer writes it: the bytes are taken
// exactly when they are the writer's (the texts' member names hold no
// escapes, which are left to the rewriting), and what is appended is always the
// writer's text of the value.
TEST(MemberSpans, AppendsWhatTheWriterWritesForRandomValues) {
  std::mt19937 random(20261221);
  int taken = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string raw = testing::random_json(random);
    for (const std::string& value : {raw, rewritten(raw)}) {
      SCOPED_TRACE(value);
      std::string text = R"({"params":)" + value + "}";
      MemberSpans spans(call_members);
      ASSERT_TRUE(spans.scan(text));
      std::string canonical = rewritten(value);
      EXPECT_EQ(spans[1].written_form, value == canonical);
      std::string out;
      append_written(out, spans[1]);
      EXPECT_EQ(out, canonical);
      taken += spans[1].written_form;
    }
  }
  EXPECT_GT(taken, 5000);
}

}  // namespace
}  // namespace vorn::json
