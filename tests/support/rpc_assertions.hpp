/*
 * Turns the outcome of a call, or the text of a reply, into a gtest assertion result whose message
 * shows what really came. The macros at the end wrap the two functions in EXPECT_TRUE, so a
 * mismatch is reported at the line of the test and the test goes on.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/openrpc/transport/openrpc_error.hpp"

namespace vorn::testing {

// The outcome of a call failed with `kind` and a text form that begins with
// `text_start` (the whole text when `whole`).
template <class T>
::testing::AssertionResult call_failed(const openrpc::RpcResult<T>& outcome, openrpc::OpenRpcError::Kind kind,
                                       std::string_view text_start, bool whole) {
  // The error may be read only after this return, since a successful outcome holds none.
  if (outcome) return ::testing::AssertionFailure() << "the call succeeded";
  const std::string& text = outcome.error().text();
  if (outcome.error().kind() != kind) {
    return ::testing::AssertionFailure() << "kind " << static_cast<int>(outcome.error().kind()) << ": " << text;
  }
  bool fits = whole ? text == text_start : text.starts_with(text_start);
  if (!fits) return ::testing::AssertionFailure() << "text: " << text;
  return ::testing::AssertionSuccess();
}

// A JSON-RPC reply text carrying an error object with `code`, under `id`.
inline ::testing::AssertionResult rpc_error_reply(std::string_view reply, std::string_view id, std::int64_t code) {
  // The last argument turns exceptions off: malformed text comes back as a discarded value, which
  // the next line tests.
  auto value = openrpc::Json::parse(reply, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return ::testing::AssertionFailure() << "not JSON: " << reply;
  auto error = value.find("error");
  // The id is compared in its dumped form, so a string id must be passed with its quotes, and a
  // reply without an id matches "null". A missing code counts as 0.
  if (error == value.end() || !error->is_object() || error->value("code", std::int64_t{0}) != code ||
      value.value("id", openrpc::Json()).dump() != id || value.contains("result")) {
    return ::testing::AssertionFailure() << "reply: " << reply;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vorn::testing

#define EXPECT_CALL_FAILS_WITH(outcome, kind, text_start) \
  EXPECT_TRUE(::vorn::testing::call_failed(outcome, kind, text_start, false))
#define EXPECT_CALL_FAILS_AS(outcome, kind, text) EXPECT_TRUE(::vorn::testing::call_failed(outcome, kind, text, true))
#define EXPECT_RPC_ERROR(reply, id, code) EXPECT_TRUE(::vorn::testing::rpc_error_reply(reply, id, code))
