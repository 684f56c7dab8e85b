/*
 * Settles a request's handling without any I/O: the body step is chosen first, and the 100
 * Continue and keep-alive answers follow from it.
 */
#include "main/request_plan.hpp"

namespace vorn::ui {

namespace {

BodyStep body_step(const RequestHead& head, bool body_pending, std::size_t body_limit, bool prepared) {
  if (!body_pending) return BodyStep::none;
  // A chunked body declares no length and so passes here; a length equal to the limit passes too.
  // Tested before `prepared`, so an oversized body is too_large on either kind of route.
  if (head.content_length && *head.content_length > body_limit) return BodyStep::too_large;
  if (prepared && head.expect_continue) return BodyStep::left;
  return BodyStep::read;
}

}  // namespace

RequestPlan plan(const RequestHead& head, bool keep_alive, bool body_pending, std::size_t body_limit, bool prepared) {
  RequestPlan planned;
  planned.body = body_step(head, body_pending, body_limit, prepared);
  planned.send_continue = planned.body == BodyStep::read && head.expect_continue;
  // A body left unread or refused would be taken for the next request.
  planned.keep_alive = keep_alive && (planned.body == BodyStep::none || planned.body == BodyStep::read);
  planned.head_only = head.method == http::verb::head;
  return planned;
}

}  // namespace vorn::ui
