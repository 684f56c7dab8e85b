/*
 * Checks status lines and one serialized answer head against fixed text.
 */
#include "main/response.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::ui {
namespace {

TEST(StatusLineTest, CarriesTheStandardReasonPhrase) {
  struct Case {
    unsigned code;
    HttpVersion version;
    std::string_view line;
  };
  const Case cases[] = {
      {100, HttpVersion::v1_1, "HTTP/1.1 100 Continue\r\n"},
      {103, HttpVersion::v1_1, "HTTP/1.1 103 Early Hints\r\n"},
      {103, HttpVersion::v1_0, "HTTP/1.0 103 Early Hints\r\n"},
      {200, HttpVersion::v1_0, "HTTP/1.0 200 OK\r\n"},
      {400, HttpVersion::v1_1, "HTTP/1.1 400 Bad Request\r\n"},
      {413, HttpVersion::v1_1, "HTTP/1.1 413 Payload Too Large\r\n"},
      {425, HttpVersion::v1_1, "HTTP/1.1 425 Too Early\r\n"},
      {425, HttpVersion::v1_0, "HTTP/1.0 425 Too Early\r\n"},
      {431, HttpVersion::v1_1, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {504, HttpVersion::v1_0, "HTTP/1.0 504 Gateway Timeout\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The cast carries the bare number over, so a row needs no named status for its code.
    EXPECT_EQ(status_line(static_cast<http::status>(c.code), c.version), c.line);
  }
}

TEST(SerializeHeadTest, FramesTheAnswerAndSaysWhetherTheConnectionStays) {
  Response response = text_response(static_cast<http::status>(425), "later");
  // The old text must be gone afterwards: if `serialize_head` appended to it, the `starts_with`
  // check would fail.
  std::string head = "left over from the last answer";
  serialize_head(head, response, HttpVersion::v1_1, false);
  // The 5 is the length of "later". The time in the date field changes between runs, so only the
  // text on both sides of it is compared.
  EXPECT_TRUE(
      head.starts_with("HTTP/1.1 425 Too Early\r\ncontent-type: text/plain; charset=utf-8\r\n"
                       "content-length: 5\r\ndate: "))
      << head;
  EXPECT_TRUE(head.ends_with(" GMT\r\nconnection: close\r\n\r\n")) << head;
}

}  // namespace
}  // namespace vorn::ui
