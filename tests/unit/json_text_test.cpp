// The JSON reader and writer must agree with nlohmann's on every text and
// value, except where JSON itself says otherwise: no byte-order mark, and
// floats in their shortest form.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/json/json_text.hpp"
#include "core/utf8.hpp"
#include "support/boost_json_reader.hpp"
#include "support/float_digits.hpp"
#include "support/random_json.hpp"

namespace vorn::json {
namespace {

bool holds_float(const Json& value) {
  if (value.is_number_float()) return true;
  if (!value.is_structured()) return false;
  for (const auto& element : value) {
    if (holds_float(element)) return true;
  }
  return false;
}

// parse_json against nlohmann's own parse: same acceptance, same value, and
// the value written back reads as the same value; without floats, the same
// text as nlohmann writes.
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
  EXPECT_EQ(Json::parse(*written), reference);
  if (!holds_float(reference)) {
    EXPECT_EQ(*written, reference.dump());
  }
}

TEST(JsonText, ReadsEdgeCasesAsNlohmannDoes) {
  const char* cases[] = {
      "0",
      "-0",
      "1.0",
      "1e2",
      "1.50",
      "-1.5E-3",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "1e400",
      "-",
      "01",
      "1.",
      ".5",
      "1e",
      "+1",
      "\"\"",
      "\"plain\"",
      "\"\\u00e9\\u0000\\u001f\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
      "\"\\ud83d\\ude00\"",
      "\"\\ud83d\"",
      "\"\\u12\"",
      "\"\\x\"",
      "\"a\nb\"",
      "\"\xC3\xA9\"",
      "\"\xFF\"",
      "[]",
      "{}",
      " [ 1 , 2 ] ",
      "[1,]",
      "[,1]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{\"b\":1,\"a\":2,\"b\":3}",
      "[true,false,null]",
      "tru",
      "nul",
      "[1] x",
      "[1]\n\t ",
      "",
      " ",
      "{\"a\":{\"b\":[{\"c\":\"d\"}]}}",
      "\"\x7F\"",
      "[\"\\u0041\\u00DF\\u6771\"]",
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
  EXPECT_EQ(*written, value.dump().replace(value.dump().find("e+100"), 5, "e100"));
  EXPECT_FALSE(write_json(Json("bad \xFF")));
}

// Floats come out in the shortest text that reads back to the same double,
// with a decimal point or an exponent, and an exponent without `+` or leading
// zeros; the layout between fixed and exponent form stays nlohmann's.
TEST(JsonText, WritesFloatsInTheirShortestForm) {
  struct Case {
    const char* read;
    const char* written;
  };
  const Case cases[] = {
      {"1e-7", "1e-7"},
      {"1e-07", "1e-7"},
      {"1e21", "1e21"},
      {"1E+21", "1e21"},
      {"123456789012345678901", "1.2345678901234568e20"},
      {"1.2345678901234568e20", "1.2345678901234568e20"},
      {"1e2", "100.0"},
      {"1.50", "1.5"},
      {"1.0", "1.0"},
      {"-0.0", "-0.0"},
      {"0.1", "0.1"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"1e-4", "0.0001"},
      {"1.5e-5", "1.5e-5"},
      {"1e14", "100000000000000.0"},
      {"1e15", "1e15"},
      {"-2.5e-300", "-2.5e-300"},
      {"5e-324", "5e-324"},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"-18446744073709551616", "-1.8446744073709552e19"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    auto parsed = parse_json(c.read);
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->value.is_number_float());
    EXPECT_EQ(*write_json(parsed->value), c.written);
    EXPECT_EQ(*write_json(Json::array({parsed->value})), "[" + std::string(c.written) + "]");
    EXPECT_EQ(*write_json(OrderedJson::object({{"f", parsed->value.get<double>()}})),
              "{\"f\":" + std::string(c.written) + "}");
  }
}

// The decimal exponent of a float text, read from its layout: the exponent
// of `d.ddde<x>`, or where the first significant digit of a fixed form stands.
int decimal_exponent(std::string_view text) {
  if (text.front() == '-') text.remove_prefix(1);
  if (auto e = text.find('e'); e != text.npos) {
    EXPECT_TRUE(e == 1 || text[1] == '.') << "one digit before the point";
    return std::atoi(std::string(text.substr(e + 1)).c_str());
  }
  auto point = text.find('.');
  EXPECT_LT(point + 1, text.size()) << "a digit after the point";
  if (text.front() != '0') return static_cast<int>(point) - 1;
  return -static_cast<int>(text.find_first_not_of('0', point + 1) - point);
}

void expect_shortest(double value) {
  auto written = write_json(Json(value));
  ASSERT_TRUE(written);
  const std::string& text = *written;
  SCOPED_TRACE(text);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)), std::bit_cast<std::uint64_t>(value));
  EXPECT_EQ(testing::significant_digits(text), testing::fewest_digits(value));
  EXPECT_NE(text.find_first_of(".e"), text.npos);
  EXPECT_EQ(text.find_first_of("+"), text.npos);
  EXPECT_EQ(text.find("e0"), text.npos);
  EXPECT_EQ(text.find("e-0"), text.npos);
  // Fixed form from 0.0001 up to below 1e15, as the value type always wrote.
  int exponent = decimal_exponent(text);
  EXPECT_EQ(text.find('e') != text.npos, exponent < -4 || exponent > 14);
}

TEST(JsonText, WritesEveryFloatShortestAndExact) {
  std::mt19937_64 random(20261221);
  // Any bit pattern: mostly exponent form, subnormals included.
  for (int round = 0; round < 50000; ++round) {
    double value = std::bit_cast<double>(random());
    if (std::isfinite(value)) expect_shortest(value);
  }
  // Few digits around the edges of the fixed form.
  std::uniform_int_distribution<int> exponent(-8, 22), digits(1, 17);
  for (int round = 0; round < 50000; ++round) {
    std::string text = std::to_string(random() % 100000000000000000ULL).substr(0, digits(random)) + "e" +
                       std::to_string(exponent(random));
    expect_shortest((round % 2 ? -1 : 1) * std::strtod(text.c_str(), nullptr));
  }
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

// The writer checks UTF-8 in the same pass as it escapes: a broken sequence
// is found wherever it stands among ASCII runs and valid multi-byte ones.
TEST(JsonText, FindsEveryStringThatIsNotUtf8WhereverItBreaks) {
  for (std::string_view broken : {"\xFF", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"}) {
    for (std::size_t at = 0; at <= 24; ++at) {
      std::string text;
      for (std::size_t i = 0; i < 24; ++i) text += i % 3 ? "a" : "\xC3\xA9";
      text.insert(at, broken);
      SCOPED_TRACE(::testing::PrintToString(text));
      auto written = write_json(Json::array({"ok", text}));
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message, "a string is not valid UTF-8: " + check_utf8(text).error().message);
      EXPECT_EQ(write_json_lossy(Json::array({"ok", text})), Json::array({"ok", lossy_utf8(text)}).dump());
      EXPECT_EQ(write_json_lossy(Json::object({{text, 1}})), Json::object({{lossy_utf8(text), 1}}).dump());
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

// The program's grammar against Boost's: the same texts taken, read into the
// same value with the same repeated members.
void expect_as_boost(const std::string& text) {
  SCOPED_TRACE(text);
  auto boost = testing::parse_json_with_boost(text);
  auto ours = parse_json(text);
  ASSERT_EQ(ours.has_value(), boost.has_value()) << (ours ? boost.error().message : ours.error().message);
  if (!ours) return;
  EXPECT_EQ(ours->value, boost->value);
  ASSERT_EQ(ours->repeated.size(), boost->repeated.size());
  for (std::size_t i = 0; i < ours->repeated.size(); ++i) {
    EXPECT_EQ(ours->repeated[i].name, boost->repeated[i].name);
    EXPECT_EQ(ours->repeated[i].object_path, boost->repeated[i].object_path);
  }
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonText, TakesAndRefusesTheTextsBoostDoes) {
  const std::vector<std::string> taken = {
      R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
      " \t\r\n[1 , 2 ]\n",
      R"("a\"b\\c\/d\b\f\n\r\te")",
      R"("\u0000\u001f\u00e9\u20ac\ud83d\ude00\uDBFF\uDFFF")",
      "\"caf\u00e9 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
      R"({"x":1,"x":2,"y":{"z":[{"x":0,"x":1}]}})",
      R"([0,-0,1.5,-1e-7,1E+21,12345678901234567890,-9223372036854775808,1e-400])",
      R"([0e999999999,1e-000000000000000999999999,0e0000000000000000000])",
      R"([0e2147483647,0E-2147483647,1e-2147483647,0e+0002147483647])",
      nested(127),
      nested(128),
      "\"\xc3\xa9\\n\xc3\xa9\"",
  };
  for (const auto& text : taken) {
    expect_as_boost(text);
    EXPECT_TRUE(parse_json(text).has_value()) << text;
  }
  const std::vector<std::string> refused = {
      "",
      " ",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "[1 2]",
      "01",
      "-",
      "1.",
      "1e",
      "+1",
      ".5",
      "tru",
      "nulll",
      R"("\x")",
      R"("\u12")",
      R"("\u12G4")",
      R"("\ud83d")",
      R"("\ud83d\u0041")",
      R"("\ude00")",
      "\"a\tb\"",
      "\"abc",
      "\"\\\"",
      "\"\xc3\"",
      "\"\xc3\\n\xa9\"",
      "\"\xed\xa0\x80\"",
      "\xef\xbb\xbf{}",
      std::string("1\0", 2),
      "1e99999",
      "[0e99999999999]",
      "[0e-079012345678911]",
      "[1E+2147483648]",
      "[0e2147483648]",
      "[0e-9999999999]",
      nested(129),
      "[1]x",
      "{}{}",
  };
  for (const auto& text : refused) {
    expect_as_boost(text);
    EXPECT_FALSE(parse_json(text).has_value()) << text;
  }
}

TEST(JsonText, AgreesWithBoostOnRandomTexts) {
  // Well-formed texts, and as many again with one byte broken.
  const std::string breakers = "\x01\"\\u}],:\xc3\xa9 0e-.";
  std::mt19937 random(20261221);
  int valid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = testing::random_json(random);
    if (round % 2 && !text.empty()) text[random() % text.size()] = breakers[random() % breakers.size()];
    expect_as_boost(text);
    valid += parse_json(text).has_value();
  }
  // Enough of each for the comparison to mean something.
  EXPECT_GT(valid, 10000);
  EXPECT_LT(valid, 19000);
}

TEST(JsonText, ReadsLargeStringsWithEscapesWhole) {
  // Boost's parser goes byte by byte after a string's first escape.
  std::string pad;
  for (int kib = 0; kib < 2048; ++kib) pad += std::string(1012, 'a') + "\\ud83d\\ude00";
  std::string text = R"({"pad":")" + pad + R"("})";
  auto parsed = parse_json(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->value, testing::parse_json_with_boost(text)->value);
}

TEST(JsonText, SaysWhyAndWhereATextIsRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "the text ends where a value should be at byte 0"},
      {"[1,2] x", "extra data after the value at byte 6"},
      {"[1 2]", "expected ',' or ']' at byte 3"},
      {R"({"a":1 "b":2})", "expected ',' or '}' at byte 7"},
      {R"({"a" 1})", "expected ':' after a member name at byte 5"},
      {"{1:2}", "expected a member name at byte 1"},
      {"[tru]", "expected a value at byte 1"},
      {"[-]", "expected a value at byte 1"},
      {R"(["ab\x"])", "an invalid escape at byte 4"},
      {"[\"a\tb\"]", "a control character in a string at byte 3"},
      {R"(["\ud83d"])", "a high surrogate without a low one at byte 2"},
      {R"(["\ude00"])", "a low surrogate without a high one at byte 2"},
      {R"(["\u12G4"])", "expected four hex digits after \\u at byte 2"},
      {"[\"\xc3(\"]", "a string is not valid UTF-8 at byte 1"},
      {R"(["abc)", "the text ends inside a string at byte 1"},
      {"[1.]", "expected a digit after the decimal point at byte 3"},
      {"[1e+]", "expected a digit in the exponent at byte 4"},
      {"[1e99999]", "number overflow parsing '1e99999'"},
      {"[0e2147483648]", "exponent overflow at byte 1"},
      {nested(129), "recursion limit exceeded"},
  };
  for (const auto& [text, why] : cases) {
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().message, why) << text;
  }
}

}  // namespace
}  // namespace vorn::json
