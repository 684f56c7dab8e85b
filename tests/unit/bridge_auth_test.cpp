/*
 * Checks how a request is judged from its target, Host, cookies and Authorization, and how a token
 * is taken out of a target again. The verdicts are read from one table, judged against one fixed
 * set of credentials, so a row's outcome depends on its four strings alone. The remaining tests
 * cover the target left once the token is gone and the cookie name built from a port.
 */
#include "bridge/auth.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::bridge {
namespace {

// 43 characters with both - and _ among them, the same length and alphabet that make_token() is
// tested for.
const std::string kToken = "tok3n-_Abcdefghijklmnopqrstuvwxyz0123456789";
const Credentials kCredentials{kToken, "vorn_books_bridge_8080"};

// Where two rules could speak, a row fixes which wins. A host that is not loopback gives
// wrong_host even with a good cookie or token, and a wrong token in the query gives wrong_token
// even beside a good cookie.
TEST(Judge, AppliesTheRulesInOrder) {
  const std::string cookie = "vorn_books_bridge_8080=" + kToken;
  const std::string bearer = "Bearer " + kToken;
  struct Case {
    const char* what;
    std::string target, host, cookies, authorization;
    Verdict verdict;
  };
  // A second cookie of the right name still counts, so the search must not stop at the first
  // match.
  const Case cases[] = {
      {"cookie", "/", "127.0.0.1:8080", cookie, "", Verdict::forward},
      {"cookie among others", "/rpc", "localhost:8080", "a=1; " + cookie + "; b=2", "", Verdict::forward},
      {"a second cookie of the name", "/", "localhost", "vorn_books_bridge_8080=x; " + cookie, "", Verdict::forward},
      {"bearer", "/rpc", "127.0.0.1:8080", "", bearer, Verdict::forward},
      {"bearer, scheme in other case", "/rpc", "[::1]:8080", "", "bearer " + kToken, Verdict::forward},
      {"no credentials", "/", "127.0.0.1:8080", "", "", Verdict::no_credentials},
      {"cookie of another port", "/", "127.0.0.1:8080", "vorn_books_bridge_8081=" + kToken, "",
       Verdict::no_credentials},
      {"cookie one byte short", "/", "127.0.0.1:8080", cookie.substr(0, cookie.size() - 1), "",
       Verdict::no_credentials},
      {"cookie one byte long", "/", "127.0.0.1:8080", cookie + "x", "", Verdict::no_credentials},
      {"token as a cookie of another name", "/", "127.0.0.1:8080", "token=" + kToken, "", Verdict::no_credentials},
      {"bearer wrong", "/rpc", "127.0.0.1", "", "Bearer " + kToken.substr(1), Verdict::no_credentials},
      {"basic, not bearer", "/rpc", "127.0.0.1", "", "Basic " + kToken, Verdict::no_credentials},
      {"token link", "/?token=" + kToken, "127.0.0.1:8080", "", "", Verdict::token_link},
      {"token link among parameters", "/collections?a=1&token=" + kToken, "localhost", "", "", Verdict::token_link},
      {"wrong token", "/?token=nope", "127.0.0.1:8080", "", "", Verdict::wrong_token},
      {"empty token", "/?token=", "127.0.0.1:8080", "", "", Verdict::wrong_token},
      {"wrong token beside a good cookie", "/?token=nope", "127.0.0.1:8080", cookie, "", Verdict::wrong_token},
      {"not a loopback host", "/", "evil.example:8080", cookie, "", Verdict::wrong_host},
      {"rebound name with the token", "/?token=" + kToken, "evil.example", "", "", Verdict::wrong_host},
      {"no host", "/", "", cookie, "", Verdict::wrong_host},
      {"another address", "/", "192.168.1.2:8080", "", bearer, Verdict::wrong_host},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge({c.target, c.host, c.cookies, c.authorization}, kCredentials), c.verdict) << c.what;
  }
}

// The parameter goes wherever it stands and however often: /health?x=1&token=abc&y=2&token=def
// becomes /health?x=1&y=2. The question mark goes too when nothing follows it, and tokens=1 stays
// because the whole name is compared.
TEST(WithoutToken, KeepsThePathAndEveryOtherParameter) {
  const std::pair<const char*, const char*> cases[] = {
      {"/?token=abc", "/"},
      {"/collections?token=abc", "/collections"},
      {"/collections?token=abc&x=1", "/collections?x=1"},
      {"/health?x=1&token=abc&y=2&token=def", "/health?x=1&y=2"},
      {"/import?tokens=1&token=abc", "/import?tokens=1"},
      {"/", "/"},
  };
  for (const auto& [target, kept] : cases) EXPECT_EQ(without_token(target), kept) << target;
}

// Browsers share cookies between the ports of a host, so the port in the name keeps two bridges
// apart.
TEST(CookieName, CarriesThePort) { EXPECT_EQ(cookie_name(8080), "vorn_books_bridge_8080"); }

}  // namespace
}  // namespace vorn::bridge
