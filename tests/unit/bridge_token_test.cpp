/*
 * Checks the two base64 forms, the token made from the URL-safe one, and the comparison used for
 * secrets. The encoder is tested against fixed vectors, and the token by its length, alphabet and
 * lack of repeats, since its value cannot be known.
 */
#include "bridge/token.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/base64.hpp"

namespace vorn::bridge {
namespace {

// One byte left over gives two letters and two bytes give three. The bytes fb ff split into the
// six-bit values 62, 63 and 60, which are written -_8.
TEST(Base64, UrlFormEncodesEachRestLengthWithoutPadding) {
  // RFC 4648's test vectors, less the padding, and the two URL-safe letters.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64(plain, Base64::url), encoded) << plain;
}

// The same inputs as above, with = filling the last group up to four letters; this is the form
// used when none is named.
TEST(Base64, StandardFormPadsAndUsesPlusAndSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64(plain), encoded) << plain;
}

TEST(Token, IsLongUrlSafeAndNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto token = make_token();
    ASSERT_TRUE(token) << token.error().message;
    // 32 bytes are ten groups of three, giving 40 letters, and two bytes over, giving 3 more.
    EXPECT_EQ(token->size(), 43u);  // 256 bits in base64url
    EXPECT_EQ(token->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    seen.insert(*token);
  }
  // The set drops duplicates, so a size of 64 means that no token came twice.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(ConstantTimeEqual, MatchesOnlyTheSameBytesOfTheSameLength) {
  const std::string token = "Zm9vYmFyYmF6cXV4";
  struct Case {
    std::string given;
    bool equal;
  };
  // The last row has a zero byte in the middle and needs its explicit length of 16, or the string
  // would end there. It shows that the comparison goes by length and does not stop at a zero.
  const Case cases[] = {
      {token, true},
      {"", false},
      {token.substr(0, token.size() - 1), false},  // a prefix
      {token + "x", false},                        // longer
      {"Xm9vYmFyYmF6cXV4", false},                 // first byte differs
      {"Zm9vYmFyYmF6cXV5", false},                 // last byte differs
      {std::string("Zm9vYmFy\0mF6cXV4", 16), false},
  };
  for (const auto& c : cases) EXPECT_EQ(constant_time_equal(c.given, token), c.equal) << c.given;
  EXPECT_TRUE(constant_time_equal("", ""));
}

}  // namespace
}  // namespace vorn::bridge
