/*
 * Runs plan() over a table of request heads and checks the four decisions it returns: what to do
 * with the body, whether to send 100 Continue, whether the connection stays open and whether only
 * the head goes out. Each row becomes a RequestHead, which goes in with the connection's state and
 * a limit of 100 bytes. No socket takes part, so a failing row points at the decision itself.
 */
#include "main/request_plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorn::ui {
namespace {

TEST(RequestPlanTest, DecidesBodyContinueAndKeepAliveFromTheHead) {
  // The defaults describe a GET with no body and nothing asked for, so a row names only what
  // departs from that. Keep-alive is off by default, which is why the rows asked to close simply
  // leave it out.
  struct Case {
    std::string what;
    http::verb method = http::verb::get;
    // Without a value no length was declared, as in the chunked row: there is nothing to hold
    // against the limit yet, so the body is read.
    std::optional<std::uint64_t> length;
    bool expect_continue = false;
    bool asks_keep_alive = false;
    // Tells whether body bytes are still to come. The last row has none pending, so its step is
    // none and no 100 Continue is sent although the client asked for one.
    bool body_pending = false;
    // Marks an answer that is ready without the body. A pending body is then read just to keep the
    // connection usable; if the client still waits for 100 Continue, it is left unread and the
    // connection closes.
    bool prepared = false;
    RequestPlan expected;
  };
  // The limit itself is allowed: a length of 100 is read, while 101 gives too_large, which also
  // rules out 100 Continue and keep-alive.
  constexpr std::size_t limit = 100;
  const auto get = http::verb::get;
  const auto post = http::verb::post;
  const Case cases[] = {
      {.what = "a page without a body",
       .method = get,
       .asks_keep_alive = true,
       .prepared = true,
       .expected = {.body = BodyStep::none, .send_continue = false, .keep_alive = true, .head_only = false}},
      {.what = "HEAD of a page",
       .method = http::verb::head,
       .asks_keep_alive = true,
       .prepared = true,
       .expected = {.body = BodyStep::none, .send_continue = false, .keep_alive = true, .head_only = true}},
      {.what = "a page asked to close",
       .method = get,
       .prepared = true,
       .expected = {.body = BodyStep::none, .send_continue = false, .keep_alive = false, .head_only = false}},
      {.what = "a page with a body, which is read and dropped",
       .method = get,
       .length = 10,
       .asks_keep_alive = true,
       .body_pending = true,
       .prepared = true,
       .expected = {.body = BodyStep::read, .send_continue = false, .keep_alive = true, .head_only = false}},
      {.what = "a page whose body waits for 100 Continue: left, then close",
       .method = get,
       .length = 10,
       .expect_continue = true,
       .asks_keep_alive = true,
       .body_pending = true,
       .prepared = true,
       .expected = {.body = BodyStep::left, .send_continue = false, .keep_alive = false, .head_only = false}},
      {.what = "a page with a body beyond the limit",
       .method = get,
       .length = limit + 1,
       .asks_keep_alive = true,
       .body_pending = true,
       .prepared = true,
       .expected = {.body = BodyStep::too_large, .send_continue = false, .keep_alive = false, .head_only = false}},
      {.what = "a call",
       .method = post,
       .length = 10,
       .asks_keep_alive = true,
       .body_pending = true,
       .expected = {.body = BodyStep::read, .send_continue = false, .keep_alive = true, .head_only = false}},
      {.what = "a call waiting for 100 Continue",
       .method = post,
       .length = 10,
       .expect_continue = true,
       .asks_keep_alive = true,
       .body_pending = true,
       .expected = {.body = BodyStep::read, .send_continue = true, .keep_alive = true, .head_only = false}},
      {.what = "a call of exactly the limit",
       .method = post,
       .length = limit,
       .expect_continue = true,
       .asks_keep_alive = true,
       .body_pending = true,
       .expected = {.body = BodyStep::read, .send_continue = true, .keep_alive = true, .head_only = false}},
      {.what = "a call beyond the limit gets no 100 Continue",
       .method = post,
       .length = limit + 1,
       .expect_continue = true,
       .asks_keep_alive = true,
       .body_pending = true,
       .expected = {.body = BodyStep::too_large, .send_continue = false, .keep_alive = false, .head_only = false}},
      {.what = "a chunked call",
       .method = post,
       .asks_keep_alive = true,
       .body_pending = true,
       .expected = {.body = BodyStep::read, .send_continue = false, .keep_alive = true, .head_only = false}},
      {.what = "a call asked to close",
       .method = post,
       .length = 10,
       .body_pending = true,
       .expected = {.body = BodyStep::read, .send_continue = false, .keep_alive = false, .head_only = false}},
      {.what = "a call whose body is already in",
       .method = post,
       .length = 0,
       .expect_continue = true,
       .asks_keep_alive = true,
       .expected = {.body = BodyStep::none, .send_continue = false, .keep_alive = true, .head_only = false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RequestHead head;
    head.method = c.method;
    head.content_length = c.length;
    head.expect_continue = c.expect_continue;
    RequestPlan planned = plan(head, c.asks_keep_alive, c.body_pending, limit, c.prepared);
    // The fields are compared one by one so that a failure names the decision that differs, not
    // just the row.
    EXPECT_EQ(planned.body, c.expected.body);
    EXPECT_EQ(planned.send_continue, c.expected.send_continue);
    EXPECT_EQ(planned.keep_alive, c.expected.keep_alive);
    EXPECT_EQ(planned.head_only, c.expected.head_only);
  }
}

}  // namespace
}  // namespace vorn::ui
