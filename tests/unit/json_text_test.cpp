// The fast JSON reader and writer must agree with nlohmann's, byte for byte
// and value for value, on everything they take.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/openrpc/transport/json_rpc.hpp"

namespace vorn::openrpc {
namespace {

// parse_json against nlohmann's own parse: same acceptance, same value, same
// text written back.
void expect_same_reading(const std::string& text) {
  SCOPED_TRACE(text);
  Json reference = Json::parse(text, nullptr, false);
  auto parsed = parse_json(text);
  ASSERT_EQ(parsed.has_value(), !reference.is_discarded());
  if (!parsed) return;
  EXPECT_EQ(parsed->value, reference);
  EXPECT_EQ(parsed->value.dump(), reference.dump());
  auto written = write_json(parsed->value);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, reference.dump());
}

TEST(JsonText, ReadsEdgeCasesAsNlohmannDoes) {
  const char* cases[] = {
      "0", "-0", "1.0", "1e2", "1.50", "-1.5E-3", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "1e400", "-", "01", "1.", ".5", "1e", "+1",
      "\"\"", "\"plain\"", "\"\\u00e9\\u0000\\u001f\\/\\b\\f\\n\\r\\t\\\"\\\\\"", "\"\\ud83d\\ude00\"",
      "\"\\ud83d\"", "\"\\u12\"", "\"\\x\"", "\"a\nb\"", "\"\xC3\xA9\"", "\"\xFF\"",
      "[]", "{}", " [ 1 , 2 ] ", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\" 1}", "{\"b\":1,\"a\":2,\"b\":3}",
      "[true,false,null]", "tru", "nul", "[1] x", "[1]\n\t ", "", " ", "{\"a\":{\"b\":[{\"c\":\"d\"}]}}",
      "\"\x7F\"", "[\"\\u0041\\u00DF\\u6771\"]",
  };
  for (const char* text : cases) expect_same_reading(text);
}

TEST(JsonText, AgreesWithNlohmannOnRandomTexts) {
  // Random texts from JSON's own alphabet: mostly invalid, some valid, all
  // of them must be judged and read alike.
  const std::string alphabet = "{}[],:\"\\ 0123456789-+.eEtruefalsn\u00e9abu/";
  std::mt19937 random(20261220);
  std::uniform_int_distribution<std::size_t> length(0, 24), pick(0, alphabet.size() - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t i = length(random); i > 0; --i) text += alphabet[pick(random)];
    expect_same_reading(text);
  }
}

TEST(JsonText, WritesAsNlohmannDoes) {
  Json value = {{"z", {1, -2, 3.5, 1e100, nullptr, true}},
                {"a", "quote \" backslash \\ control \x01\x1F tab\t \xC3\xA9 \x7F"},
                {"m", {{"k", Json::array()}, {"e", Json::object()}}}};
  auto written = write_json(value);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, value.dump());
  EXPECT_FALSE(write_json(Json("bad \xFF")));
}

TEST(JsonText, FindsEveryByteThatNeedsEscapingWhereverItStands) {
  for (char special : {'"', '\\', '\n', '\x01', '\x1F'}) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string text(40, 'a');
      text[at] = special;
      text[39 - at / 2] = '\xC3';  // non-ASCII bytes beside it must pass unflagged
      text.insert(40 - at / 2, 1, '\xA9');
      Json value(text);
      SCOPED_TRACE(value.dump());
      EXPECT_EQ(*write_json(value), value.dump());
      expect_same_reading(value.dump());
    }
  }
}

TEST(JsonText, ReadsAndWritesLargeStringsWhole) {
  std::string big(2 * 1024 * 1024, 'x');
  big[1000] = '"';
  std::string text = Json({{"pad", big}}).dump();
  auto parsed = parse_json(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->value["pad"].get_ref<const std::string&>(), big);
  EXPECT_EQ(*write_json(parsed->value), text);
}

}  // namespace
}  // namespace vorn::openrpc
