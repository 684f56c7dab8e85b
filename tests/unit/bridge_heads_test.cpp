/*
 * Feeds whole HTTP heads to the two readers and checks what they leave in the head structures. The
 * request reader builds the text to forward and sets aside the fields that the rules judge, while
 * the answer reader builds the text to relay with the guard fields added. A reader writes into a
 * head that the test owns, so results are read from the head, and parser state such as is_done()
 * from the reader. The last test covers the connection line written for each HTTP version.
 */
#include "bridge/heads.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::bridge {
namespace {

// Puts the whole text into the parser at once, as the relay does with what
// it has read; the error, or none once the head is whole.
template <class Reader>
beast::error_code put_head(Reader& reader, std::string_view text) {
  beast::error_code ec;
  reader.put(net::buffer(text), ec);
  return ec;
}

// The client's Host is replaced by localhost directly after the request line, and the line is
// added even when an HTTP/1.0 request has no Host.
TEST(BridgeRequestReader, ForwardsTheFieldsThatGoOnWithHostLocalhost) {
  struct Case {
    const char* what;
    std::string head;
    std::string forwarded;
  };
  // X-Secret is dropped because Connection names it. Transfer-Encoding is named the same way in
  // the second row but stays, since the receiver could not find the end of the body without it.
  // The expected texts end after the last field, without the blank line that closes a head.
  const Case cases[] = {
      {"credentials and the connection's own fields stop here",
       "GET /x?y=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nCookie: a=b\r\nAuthorization: Bearer t\r\nAccept: */*\r\n"
       "Connection: keep-alive, X-Secret\r\nX-Secret: 1\r\nKeep-Alive: 5\r\nProxy-Connection: x\r\nUpgrade: h2c\r\n"
       "TE: trailers\r\nUser-Agent: test\r\n\r\n",
       "GET /x?y=1 HTTP/1.1\r\nhost: localhost\r\nAccept: */*\r\nUser-Agent: test\r\n"},
      {"framing fields go on whatever Connection names",
       "POST /rpc HTTP/1.1\r\nHost: localhost\r\nConnection: Transfer-Encoding, content-length\r\n"
       "Transfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n",
       "POST /rpc HTTP/1.1\r\nhost: localhost\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n"},
      {"an HTTP/1.0 request without Host", "GET / HTTP/1.0\r\nContent-Length: 0\r\n\r\n",
       "GET / HTTP/1.0\r\nhost: localhost\r\nContent-Length: 0\r\n"},
  };
  for (const auto& c : cases) {
    // The head is declared before its reader so that it outlives the reader that fills it.
    RequestHead head;
    RequestReader reader(head);
    EXPECT_FALSE(put_head(reader, c.head)) << c.what;
    EXPECT_EQ(head.forwarded, c.forwarded) << c.what;
  }
}

TEST(BridgeRequestReader, KeepsWhatTheRulesLookAt) {
  RequestHead head;
  RequestReader reader(head);
  // Two Cookie fields come out as one string joined with "; ", the form in which a single Cookie
  // field lists its pairs.
  ASSERT_FALSE(put_head(reader,
                        "HEAD /health?token=t HTTP/1.1\r\nHost: [::1]:9\r\nCookie: a=1\r\nCookie: b=2\r\n"
                        "Authorization: Bearer t\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n"));
  EXPECT_EQ(head.method, http::verb::head);
  EXPECT_EQ(head.target, "/health?token=t");
  EXPECT_EQ(head.host, "[::1]:9");
  EXPECT_EQ(head.cookies, "a=1; b=2");
  EXPECT_EQ(head.authorization, "Bearer t");
  EXPECT_TRUE(head.expect_continue);
  EXPECT_FALSE(reader.is_done());  // a body follows

  // A second head parsed into the same strings keeps nothing of the first.
  RequestReader next(head);
  // This head has no Host and is still accepted because it is HTTP/1.0; the same head as HTTP/1.1
  // is refused in the next test.
  ASSERT_FALSE(put_head(next, "GET / HTTP/1.0\r\nExpect: 100-continue\r\n\r\n"));
  EXPECT_EQ(head.host, "");
  EXPECT_EQ(head.cookies, "");
  EXPECT_EQ(head.authorization, "");
  EXPECT_FALSE(head.expect_continue);  // HTTP/1.0 has no 100 Continue
  // A GET with neither Content-Length nor Transfer-Encoding has no body, so the parser is done at
  // the blank line.
  EXPECT_TRUE(next.is_done());
}

// If two parties disagree on where a body ends, leftover bytes can pass for another request, so an
// unclear framing is an error and not a guess. Chunked named twice is refused both within one
// field and across two, and HTTP/1.1 needs exactly one Host.
TEST(BridgeRequestReader, RefusesHeadsThatLeaveTheEndInDoubt) {
  const std::pair<const char*, http::error> cases[] = {
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n", http::error::bad_transfer_encoding},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", http::error::bad_transfer_encoding},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
       http::error::bad_transfer_encoding},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
       http::error::bad_content_length},  // Beast's own refusal
      {"GET / HTTP/1.1\r\n\r\n", http::error::bad_value},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", http::error::bad_value},
  };
  for (const auto& [text, error] : cases) {
    RequestHead head;
    RequestReader reader(head);
    // The exact error is compared, so a head refused for some other reason fails the test.
    EXPECT_EQ(put_head(reader, text), error) << text;
  }
}

// The panel's connection, X-Frame-Options and Referrer-Policy are left out while its
// Content-Security-Policy stays, and guard_fields follows the last relayed field.
TEST(BridgeAnswerReader, RelaysTheFieldsWithTheGuardsInPlaceOfThePanels) {
  AnswerHead head;
  AnswerReader reader(head);
  ASSERT_FALSE(put_head(reader,
                        "HTTP/1.1 200 OK\r\ncontent-type: text/html\r\nconnection: close\r\n"
                        "X-Frame-Options: SAMEORIGIN\r\nReferrer-Policy: origin\r\n"
                        "Content-Security-Policy: default-src 'self'\r\ncontent-length: 2\r\n\r\n"));
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.relayed, std::string("HTTP/1.1 200 OK\r\ncontent-type: text/html\r\n"
                                      "Content-Security-Policy: default-src 'self'\r\ncontent-length: 2\r\n") +
                              std::string(guard_fields));
  EXPECT_FALSE(reader.keep_alive());  // the panel ends its connection after this answer

  // The same head is filled again, so the exact match below also shows that the earlier status and
  // fields were replaced.
  AnswerReader interim(head);
  ASSERT_FALSE(put_head(interim, "HTTP/1.1 100 Continue\r\n\r\n"));
  EXPECT_EQ(head.status, 100u);
  EXPECT_EQ(head.relayed, "HTTP/1.1 100 Continue\r\n" + std::string(guard_fields));
  // A 1xx answer has no body, so it is complete at its blank line even without a length.
  EXPECT_TRUE(interim.is_done());
}

TEST(BridgeConnectionLine, SaysOnlyWhatTheVersionDoesNot) {
  EXPECT_EQ(connection_line(11, true), "");
  EXPECT_EQ(connection_line(11, false), "connection: close\r\n");
  EXPECT_EQ(connection_line(10, true), "connection: keep-alive\r\n");
  EXPECT_EQ(connection_line(10, false), "");
}

}  // namespace
}  // namespace vorn::bridge
