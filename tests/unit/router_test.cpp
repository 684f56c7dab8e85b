/*
 * Checks which answer the router picks for a method and target, and which calls the /rpc route
 * turns away before reading their body. A Route holds either a pointer to a prepared answer, whose
 * header block fields_of() takes apart, or a pointer to a handler. The router tests go through
 * build_router(), while the refusal tests call rpc_route directly with a hand-made head and server
 * state. The expected documents come from the assets themselves, so the page texts are not
 * repeated here.
 */
#include "main/router.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets.hpp"
#include "main/rpc_route.hpp"

namespace vorn::ui {
namespace {

// The header block of a prepared answer as a map, for lookups by name.
std::map<std::string, std::string> fields_of(const PreparedResponse& response) {
  // Names and values are copied out of the response's text, so the map can outlive it. A field
  // that occurs twice would keep its last value.
  std::map<std::string, std::string> fields;
  std::string_view text = response.fields();
  while (!text.empty()) {
    // Relies on fields() ending each line with "\r\n" and separating name and value by ": ". For
    // "allow: GET,HEAD\r\n" `end` is 15 and `colon` 5, so the value starts at 7 and 17 bytes are
    // dropped before the next round.
    auto end = text.find("\r\n");
    auto line = text.substr(0, end);
    auto colon = line.find(": ");
    fields[std::string(line.substr(0, colon))] = std::string(line.substr(colon + 2));
    text.remove_prefix(end + 2);
  }
  return fields;
}

// The prepared answer a route holds; fails the test if it holds a handler.
const PreparedResponse& fixed(const Route& route) {
  // get_if gives null when the route holds a handler; the second test covers a null pointer held
  // as the answer. It throws because a function that returns a value cannot use ASSERT, and
  // GoogleTest reports the exception as a failure.
  const auto* answer = std::get_if<const PreparedResponse*>(&route);
  if (answer == nullptr || *answer == nullptr) throw std::logic_error("not a prepared answer");
  return **answer;
}

// Each test gets its own router, held until the test ends, so the references handed out by fixed()
// are used while it is alive.
class RouterTest : public ::testing::Test {
 protected:
  std::shared_ptr<const Router> router = build_router(std::make_shared<UiServerState>(UiServerState{"/b.sock"}));
};

enum class Cors { none, any_origin };  // the CORS fields an answer carries
using enum Cors;

struct Case {
  http::verb method;
  std::string target;
  unsigned status;
  std::string allow;  // expected `allow` header, "" for none
  Cors cors;
};

// The rows fix these rules: the query is ignored, a trailing slash makes another path, an unknown
// path is 404 whatever the method, and a known path with a wrong method is 405 with its `allow`
// list. Pages take OPTIONS as a preflight; /openrpc.json and /rpc carry no CORS fields and answer
// it with 405.
TEST_F(RouterTest, AnswersEveryMethodAndPathAsTheTableSays) {
  const Case cases[] = {
      {http::verb::get, "/", 200, "", any_origin},
      {http::verb::get, "/?view=1", 200, "", any_origin},
      {http::verb::head, "/health", 200, "", any_origin},
      {http::verb::get, "/collections", 200, "", any_origin},
      {http::verb::get, "/import", 200, "", any_origin},
      {http::verb::get, "/export", 200, "", any_origin},
      {http::verb::get, "/methods", 200, "", any_origin},
      {http::verb::head, "/methods", 200, "", any_origin},
      {http::verb::post, "/methods", 405, "GET,HEAD", any_origin},
      {http::verb::get, "/methods/", 404, "", none},
      {http::verb::get, "/collections/", 404, "", none},
      {http::verb::get, "/index.html", 404, "", none},
      {http::verb::options, "/nothing", 404, "", none},
      {http::verb::post, "/", 405, "GET,HEAD", any_origin},
      {http::verb::delete_, "/export", 405, "GET,HEAD", any_origin},
      {http::verb::options, "/import", 200, "", any_origin},
      {http::verb::get, "/openrpc.json", 200, "", none},
      {http::verb::post, "/openrpc.json", 405, "GET,HEAD", none},
      {http::verb::options, "/openrpc.json", 405, "GET,HEAD", none},
      {http::verb::get, "/rpc", 405, "POST", none},
      {http::verb::options, "/rpc", 405, "POST", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(http::to_string(c.method)) + " " + c.target);
    Route route = router->route(c.method, c.target);
    // Stops at a row that went to a handler, before fixed() would throw and hide which check
    // failed.
    ASSERT_TRUE(std::holds_alternative<const PreparedResponse*>(route));
    const PreparedResponse& answer = fixed(route);
    EXPECT_EQ(static_cast<unsigned>(answer.status()), c.status);
    auto fields = fields_of(answer);
    // The count comes first because operator[] would add the missing field to the map.
    EXPECT_EQ(fields.count("allow") ? fields["allow"] : "", c.allow);
    EXPECT_EQ(fields.count("access-control-allow-origin") == 1, c.cors == any_origin);
    if (c.cors == any_origin) {
      EXPECT_EQ(fields["access-control-allow-origin"], "*");
      EXPECT_EQ(fields["vary"], "origin, access-control-request-method, access-control-request-headers");
    }
    // Checked for the 404 and 405 rows as well: a length that differs from the body would upset
    // the framing of the next answer on the connection.
    EXPECT_EQ(fields["content-length"], std::to_string(answer.body().size()));
  }
}

TEST_F(RouterTest, PostToRpcGoesToTheProxy) {
  for (std::string_view target : {"/rpc", "/rpc?x=1"}) {
    SCOPED_TRACE(target);
    Route route = router->route(http::verb::post, target);
    ASSERT_TRUE(std::holds_alternative<const Handler*>(route));
    // Compares addresses: the route must point at the one rpc_route object, not at a handler like
    // it.
    EXPECT_EQ(std::get<const Handler*>(route), &rpc_route);
  }
}

// refuse_from_head() returns an answer to send at once, or nothing when the body should be read.
TEST(RpcRouteTest, RefusesFromTheHeadWhatItCannotTake) {
  struct Case {
    std::string_view what;
    std::string content_type;
    std::optional<std::uint64_t> length;
    unsigned status;  // 0: the body is read
  };
  // The media type is compared without regard to case, surrounding spaces or parameters, but as a
  // whole name, so "application/json-seq" fails. A length beyond the limit passes here because
  // plan() decides on it.
  const Case cases[] = {
      {"JSON", "application/json", 10, 0},
      {"JSON with parameters and spaces", " Application/JSON ; charset=utf-8", std::nullopt, 0},
      {"beyond the limit, which the connection refuses", "application/json", max_request_body + 1, 0},
      {"no media type", "", 10, 415},
      {"text", "text/plain", 10, 415},
      {"a JSON-like type", "application/json-seq", 10, 415},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RequestHead head;
    head.method = http::verb::post;
    head.content_type = c.content_type;
    head.content_length = c.length;
    // An empty Host can itself be a reason to refuse, as the next test shows; a loopback one
    // leaves the media type as the only thing tested.
    head.host = "localhost";
    auto refusal = rpc_route.refuse_from_head(head, UiServerState{"/b.sock"});
    EXPECT_EQ(refusal ? static_cast<unsigned>(refusal->status) : 0u, c.status);
  }
}

// A page of another site that rebinds its name to 127.0.0.1 calls /rpc from
// its own origin through a loopback bridge: only its Host gives it away.
TEST(RpcRouteTest, AnswersOnlyLoopbackHostsAndTheOnesAllowed) {
  enum class Verdict { answered, refused };
  using enum Verdict;
  struct Case {
    std::string_view host;
    int version;  // 11: HTTP/1.1
    Verdict verdict;
  };
  // The port may be missing but must be a number, and a name must equal "localhost" or end in
  // ".localhost" after a label that is not empty. Addresses count as loopback only when written in
  // full, IPv6 in closed brackets, so a name that merely begins or ends like a loopback one is
  // refused.
  const Case cases[] = {
      {"localhost", 11, answered},
      {"LOCALHOST:8080", 11, answered},
      {"panel.localhost:8080", 11, answered},
      {"127.0.0.1:8080", 11, answered},
      {"127.255.3.4", 11, answered},
      {"[::1]:8080", 11, answered},
      {"[0:0:0:0:0:0:0:1]", 11, answered},
      {"books.internal:8080", 11, answered},  // allowed by the operator
      {"rebind.attacker.example:8080", 11, refused},
      {"localhost.attacker.example", 11, refused},
      {"attackerlocalhost", 11, refused},
      {".localhost", 11, refused},
      {"128.0.0.1", 11, refused},
      {"127.0.0.1.attacker.example", 11, refused},
      {"2130706433", 11, refused},
      {"[::2]", 11, refused},
      {"[::1", 11, refused},
      {"localhost:80x", 11, refused},
      {"", 11, refused},
      {"", 10, answered},  // HTTP/1.0 without Host: no browser's request
      {"rebind.attacker.example", 10, refused},
  };
  // The allowed name is given in another case and without a port, yet must match the row
  // "books.internal:8080".
  UiServerState state{"/b.sock", AssetMode::cdn, {"Books.Internal"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " HTTP/" + std::to_string(c.version));
    RequestHead head;
    head.method = http::verb::post;
    // The version matters for an empty Host: HTTP/1.1 requires the field, so its absence is
    // refused there and accepted under HTTP/1.0. A foreign Host is refused under both.
    head.version = c.version;
    head.content_type = "application/json";
    head.host = c.host;
    auto refusal = rpc_route.refuse_from_head(head, state);
    ASSERT_EQ(refusal.has_value(), c.verdict == refused);
    if (refusal) {
      EXPECT_EQ(refusal->status, http::status::forbidden);
      // The refusal has to name the option that admits a host, so that an operator can tell what
      // to change.
      EXPECT_NE(refusal->body.find("--allow-host"), std::string::npos);
    }
  }
}

// The length of 0 must be stated so that the client does not wait for a body, and with no body
// there is no content type to give.
TEST_F(RouterTest, PreflightAllowsAnyMethodAndHeaderWithEmptyBody) {
  auto fields = fields_of(fixed(router->route(http::verb::options, "/")));
  EXPECT_EQ(fields["access-control-allow-methods"], "*");
  EXPECT_EQ(fields["access-control-allow-headers"], "*");
  EXPECT_EQ(fields["content-length"], "0");
  EXPECT_EQ(fields.count("content-type"), 0u);
}

TEST_F(RouterTest, DocumentsCarryTheirBytesAndContentTypes) {
  struct Doc {
    std::string path;
    std::string_view body;
    std::string content_type;
  };
  // The fixture's state names no asset mode, so expecting `cdn_html` also fixes the default mode.
  std::vector<Doc> docs{{"/openrpc.json", assets::openrpc_document(), "application/json"}};
  for (const auto& page : assets::pages())
    docs.push_back({std::string(page.path), page.cdn_html, "text/html; charset=utf-8"});
  for (const auto& doc : docs) {
    SCOPED_TRACE(doc.path);
    const auto& answer = fixed(router->route(http::verb::get, doc.path));
    EXPECT_EQ(answer.body(), doc.body);
    EXPECT_EQ(fields_of(answer)["content-type"], doc.content_type);
  }
  // Pins the size of the document, so a change to it shows up here and this number has to change
  // along with it.
  EXPECT_EQ(assets::openrpc_document().size(), 6855u);
}

TEST(Pages, FiveFixedPagesInTheirOrderThenMethods) {
  std::vector<std::string_view> paths;
  for (const auto& page : assets::pages()) paths.push_back(page.path);
  EXPECT_EQ(paths, (std::vector<std::string_view>{"/", "/collections", "/import", "/export", "/health", "/methods"}));
}

TEST(RouterLocalAssets, PagesCarryTheirLocalVariant) {
  auto router = build_router(std::make_shared<UiServerState>(UiServerState{"/b.sock", AssetMode::local}));
  for (const auto& page : assets::pages()) {
    SCOPED_TRACE(page.path);
    EXPECT_EQ(fixed(router->route(http::verb::get, page.path)).body(), page.local_html);
    // Without a difference between the two variants the check above would pass in either mode.
    EXPECT_NE(page.local_html, page.cdn_html);
    EXPECT_EQ(page.local_html.find("https://cdn.jsdelivr.net"), std::string_view::npos);
  }
}

}  // namespace
}  // namespace vorn::ui
