/*
 * Runs tables of byte strings through the strict check, the lossy repair and the environment
 * reader. The strict table pins the exact message, the lossy one the exact replacement text, and
 * the environment one which values read as absent. The lossy test also feeds its output back to
 * the strict check, so the two must agree on what valid text is.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/scoped_env.hpp"

namespace vorn {
namespace {

// The index counts bytes, not characters: a two-byte letter before the fault puts it at index 2.
// The length covers the part that was still well formed, so E2 82 followed by x reports 2 bytes.
// Input that ends inside a sequence is called incomplete instead of invalid.
TEST(Utf8, ErrorNamesTheFirstFault) {
  struct Case {
    std::string_view bytes;
    std::optional<std::string_view> error;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"plain ascii text, longer than one word", std::nullopt},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", std::nullopt},
      {"abc\xFF", "invalid utf-8 sequence of 1 bytes from index 3"},
      {"0123456789\x80", "invalid utf-8 sequence of 1 bytes from index 10"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong lead
      {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong second byte
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"ok\xF0\x9F\x98z", "invalid utf-8 sequence of 3 bytes from index 2"},
      {"\xC3\xA9\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& c : cases) {
    auto valid = check_utf8(c.bytes);
    EXPECT_EQ(!valid, c.error.has_value()) << ::testing::PrintToString(std::string(c.bytes));
    // The message can be compared only when both sides hold an error; a mismatch has already
    // failed above.
    if (!valid && c.error) {
      EXPECT_EQ(valid.error().message, *c.error);
    }
  }
}

// A cut-off but well-begun sequence such as F0 9F 98 becomes one replacement character. ED A0 80
// becomes three, because A0 may not follow ED and each byte is then broken by itself.
TEST(Utf8, LossyReplacesEachBrokenSequenceOnce) {
  constexpr std::string_view bad = "\xEF\xBF\xBD";
  struct Case {
    std::string_view bytes;
    std::string text;
  };
  const Case cases[] = {
      {"boom", "boom"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFFz", "a" + std::string(bad) + "z"},
      {"\xE2\x82x", std::string(bad) + "x"},
      {"\xF0\x9F\x98", std::string(bad)},
      {"\xFF\xFE", std::string(bad) + std::string(bad)},
      {"\xED\xA0\x80", std::string(bad) + std::string(bad) + std::string(bad)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.bytes), c.text);
    EXPECT_TRUE(check_utf8(lossy_utf8(c.bytes)));
  }
}

// An empty value still counts as set and reads back as empty, unlike a value with broken bytes,
// which reads like a missing one.
TEST(Utf8, EnvironmentValuesThatAreNotUtf8CountAsUnset) {
  constexpr const char* name = "VORN_UTF8_TEST_VALUE";
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", ""},
      {"d\xC3\xA9j\xC3\xA0 vu", "d\xC3\xA9j\xC3\xA0 vu"},
      {"bad \xFF", std::nullopt},
      {"\xC3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? ::testing::PrintToString(*c.value) : "unset");
    testing::ScopedEnv scoped(name, c.value);
    EXPECT_EQ(utf8_env(name), c.read);
  }
}

}  // namespace
}  // namespace vorn
