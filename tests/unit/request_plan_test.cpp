/*
 * Checks the decision taken from a request's head before its body is read: what becomes of the
 * body, whether 100 Continue goes out, whether the connection stays and whether the answer is a
 * head alone. Each row fills a `RequestHead` by hand and gives `plan` the other facts as
 * arguments, so no socket takes part.
 */
#include "main/request_plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorn::ui {
namespace {

TEST(RequestPlanTest, DecidesBodyContinueAndKeepAliveFromTheHead) {
  struct Case {
    std::string what;
    http::verb method;
    // No length is given both for no body and for a chunked one; `body_pending` tells them apart.
    std::optional<std::uint64_t> length;
    bool expect_continue;
    bool asks_keep_alive;
    bool body_pending;
    bool prepared;
    RequestPlan expected;
  };
  constexpr std::size_t limit = 100;
  const auto get = http::verb::get;
  const auto post = http::verb::post;
  // Where body bytes stay unread, as with `left` and `too_large`, the connection closes, because
  // the next read would take them for a new request. With the limit at 100, a length of 100 is
  // read and 101 is too large. 100 Continue goes out only for a body that will be read and has not
  // arrived, so the last row, whose body is already in, gets none.
  const Case cases[] = {
      {"a page without a body", get, std::nullopt, false, true, false, true, {BodyStep::none, false, true, false}},
      {"HEAD of a page", http::verb::head, std::nullopt, false, true, false, true, {BodyStep::none, false, true, true}},
      {"a page asked to close", get, std::nullopt, false, false, false, true, {BodyStep::none, false, false, false}},
      {"a page with a body, which is read and dropped",
       get,
       10,
       false,
       true,
       true,
       true,
       {BodyStep::read, false, true, false}},
      {"a page whose body waits for 100 Continue: left, then close",
       get,
       10,
       true,
       true,
       true,
       true,
       {BodyStep::left, false, false, false}},
      {"a page with a body beyond the limit",
       get,
       limit + 1,
       false,
       true,
       true,
       true,
       {BodyStep::too_large, false, false, false}},
      {"a call", post, 10, false, true, true, false, {BodyStep::read, false, true, false}},
      {"a call waiting for 100 Continue", post, 10, true, true, true, false, {BodyStep::read, true, true, false}},
      {"a call of exactly the limit", post, limit, true, true, true, false, {BodyStep::read, true, true, false}},
      {"a call beyond the limit gets no 100 Continue",
       post,
       limit + 1,
       true,
       true,
       true,
       false,
       {BodyStep::too_large, false, false, false}},
      {"a chunked call", post, std::nullopt, false, true, true, false, {BodyStep::read, false, true, false}},
      {"a call asked to close", post, 10, false, false, true, false, {BodyStep::read, false, false, false}},
      {"a call whose body is already in", post, 0, true, true, false, false, {BodyStep::none, false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RequestHead head;
    head.method = c.method;
    head.content_length = c.length;
    head.expect_continue = c.expect_continue;
    RequestPlan planned = plan(head, c.asks_keep_alive, c.body_pending, limit, c.prepared);
    EXPECT_EQ(planned.body, c.expected.body);
    EXPECT_EQ(planned.send_continue, c.expected.send_continue);
    EXPECT_EQ(planned.keep_alive, c.expected.keep_alive);
    EXPECT_EQ(planned.head_only, c.expected.head_only);
  }
}

}  // namespace
}  // namespace vorn::ui
