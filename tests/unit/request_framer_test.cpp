// The connection fuzzer's own framer of client bytes: where it sees
// requests begin and end, which framings it holds in doubt, and what it
// calls plain. The fuzzer's properties rest on it.
#include "fuzz/request_framer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::fuzz {
namespace {

// One word a request: how it is framed, then "plain", "plain-head", "HEAD"
// and "1.0" where they hold.
std::string describe(std::string_view input) {
  // The value of `framed` indexes this array, so the words must stand in the order of its
  // enumerators; one added without a word here would read past the end.
  static const char* const names[] = {"whole", "in_doubt", "cut_in_head", "cut_in_line", "cut_in_body"};
  std::string text;
  for (const FramedRequest& request : frame_requests(input)) {
    // The separator goes before every request but the first, so input that holds no request gives
    // an empty string, as the case "nothing" expects.
    if (!text.empty()) text += ", ";
    text += names[static_cast<int>(request.framed)];
    // `plain` hides `plain_head`: "plain-head" is written only when the head passes and the whole
    // request does not, as with a trailer field after a chunked body.
    if (request.plain) {
      text += " plain";
    } else if (request.plain_head) {
      text += " plain-head";
    }
    if (request.head_method) text += " HEAD";
    if (request.http10) text += " 1.0";
  }
  return text;
}

// A request in doubt ends the listing: no boundary after it can be relied on, so the page that
// follows it in many inputs must not appear in the expected text. A request found whole lets
// framing go on behind it, even when it is not plain.
TEST(RequestFramer, FramesRequestsAndHoldsDoubtfulFramingsInDoubt) {
  const std::string page = "GET / HTTP/1.1\r\nhost: x\r\n\r\n";
  // `get` leaves the head open where `page` closes it, so each case can add its own fields and
  // then the empty line, or leave that out to get a cut head.
  const std::string get = "GET / HTTP/1.1\r\nhost: x\r\n";
  struct Case {
    std::string what;
    std::string input;
    std::string framed;
  };
  // Take chunked twice with a length of 4. By the length, the body is "21" with its line end and
  // the 27-byte page is a second request; by chunks, hex 21 announces 33 bytes, which would
  // swallow that page. The chunk size no reader holds is 2 to the 64th, one more than 64 bits can
  // express. One empty line before a request is skipped, while a second one costs the request its
  // `plain`, or counts as a cut head when no request follows.
  const Case cases[] = {
      {"nothing", "", ""},
      {"pipelined pages", page + "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n", "whole plain, whole plain HEAD"},
      {"a body by its length, then a page", get + "content-length: 2\r\n\r\n{}" + page, "whole plain, whole plain"},
      {"a chunked body with extensions", get + "transfer-encoding: chunked\r\n\r\n2;a=b;c\r\n{}\r\n0\r\n\r\n" + page,
       "whole plain, whole plain"},
      {"a trailer field", get + "transfer-encoding: chunked\r\n\r\n0\r\nx: y\r\n\r\n" + page,
       "whole plain-head, whole plain"},
      {"chunked twice in a list, with a length",
       get + "transfer-encoding: chunked, chunked\r\ncontent-length: 4\r\n\r\n21\r\n" + page, "in_doubt plain-head"},
      {"chunked twice in a list", get + "transfer-encoding: chunked, chunked\r\n\r\n0\r\n\r\n" + page,
       "in_doubt plain-head"},
      {"chunked with a length", get + "transfer-encoding: chunked\r\ncontent-length: 4\r\n\r\n" + page,
       "in_doubt plain-head"},
      {"two Transfer-Encoding fields", get + "transfer-encoding: chunked\r\ntransfer-encoding: chunked\r\n\r\n",
       "in_doubt plain-head"},
      {"another coding", get + "transfer-encoding: gzip\r\n\r\n" + page, "in_doubt plain-head"},
      {"chunked in HTTP/1.0", "GET / HTTP/1.0\r\ntransfer-encoding: chunked\r\n\r\n0\r\n\r\n",
       "in_doubt plain-head 1.0"},
      {"two lengths that differ", get + "content-length: 1\r\ncontent-length: 2\r\n\r\nab", "in_doubt plain-head"},
      {"two lengths that agree", get + "content-length: 1\r\ncontent-length: 1, 1\r\n\r\na" + page,
       "whole plain-head, whole plain"},
      {"a length that is not a number", get + "content-length: +1\r\n\r\na" + page, "in_doubt plain-head"},
      {"a bare line feed in the head", "GET / HTTP/1.1\nhost: x\r\n\r\n" + page, "in_doubt"},
      {"a bare carriage return in the head", get + "x: a\rb\r\n\r\n" + page, "in_doubt"},
      {"a space before a field's colon", get + "transfer-encoding : chunked\r\n\r\n" + page, "in_doubt"},
      {"a line without a colon", get + "chunked\r\n\r\n" + page, "in_doubt"},
      {"a folded framing field", get + "content-length: 1\r\n 2\r\n\r\n" + page, "in_doubt"},
      {"another folded field", get + "x: 1\r\n 2\r\n\r\n" + page, "whole, whole plain"},
      {"a head without end", get + "x: aaaa", "cut_in_head"},
      {"a chunk-size line without end", get + "transfer-encoding: chunked\r\n\r\n5;aaaa", "cut_in_line plain-head"},
      {"a trailer section without end", get + "transfer-encoding: chunked\r\n\r\n0\r\nx: aaaa",
       "cut_in_line plain-head"},
      {"a body cut short", get + "content-length: 10\r\n\r\nabc", "cut_in_body plain-head"},
      {"a chunk cut short", get + "transfer-encoding: chunked\r\n\r\n5\r\nabc", "cut_in_body plain-head"},
      {"a chunk size that is not hex", get + "transfer-encoding: chunked\r\n\r\nzz\r\n" + page, "in_doubt plain-head"},
      {"a chunk size no reader holds", get + "transfer-encoding: chunked\r\n\r\n10000000000000000\r\n",
       "in_doubt plain-head"},
      {"a chunk longer than its size", get + "transfer-encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n",
       "in_doubt plain-head"},
      {"one empty line before a request line", page + "\r\n" + page, "whole plain, whole plain"},
      {"two empty lines before a request line", "\r\n\r\n" + page, "whole"},
      {"an empty line after the last request", page + "\r\n", "whole plain"},
      {"two empty lines after the last request", page + "\r\n\r\n", "whole plain, cut_in_head"},
      {"two empty lines alone", "\r\n\r\n", "cut_in_head"},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n" + page, "whole, whole plain"},
      {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", "whole plain 1.0"},
      {"Host twice", get + "host: y\r\n\r\n", "whole"},
      {"a Connection field that is not a list of tokens", get + "connection: a b\r\n\r\n", "whole"},
      {"a target not in origin form", "GET * HTTP/1.1\r\nhost: x\r\n\r\n", "whole"},
      {"a version other than 1.0 and 1.1", "GET / HTTP/1.2\r\nhost: x\r\n\r\n", "whole"},
  };
  for (const auto& c : cases) {
    // The whole string is compared, so a missing, extra or reordered request fails as well as a
    // wrong word.
    EXPECT_EQ(describe(c.input), c.framed) << c.what;
  }
}

}  // namespace
}  // namespace vorn::fuzz
