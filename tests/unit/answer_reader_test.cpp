/*
 * Feeds scripted HTTP answers to AnswerReader and checks the step, status, body and error text it
 * ends with. The tables of cases go through expect_cases, which replays each answer at three piece
 * sizes, so a result that depends on where a read stops shows up as a mismatch. The helper read
 * keeps the order of calls: ask read_space for room, copy bytes in, report them with arrived, and
 * take the body only after Done. A report of zero bytes stands for the end of the stream. The last
 * two tests look at buffer room and the body limit, which the tables leave out.
 */
#include "core/openrpc/transport/answer_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/chunked_text.hpp"

namespace vorn::openrpc {
namespace {

using Step = AnswerReader::Step;
using testing::chunk_line, testing::trailer_section;
// Counts whole units with their line ends: a head with its empty line, a chunk-size line with its
// CRLF, a trailer section with its empty line. The cases built from it sit exactly on the limit or
// one byte over.
constexpr std::size_t limit = max_answer_head_bytes;
// Complete up to and with the empty line, so what a case appends begins at the first chunk-size
// line.
const std::string chunked_head = "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n";

// What can be seen of a reader once feeding stops. The defaults describe a reader that has decided
// nothing yet.
struct Outcome {
  Step step = Step::More;
  unsigned status = 0;
  bool head_read = false;
  std::string body;
  std::string error;
  // Compares all the members, so a case also fails on a wrong error text, or on a status or body
  // left over after a failure.
  bool operator==(const Outcome&) const = default;
};

// Lets a failed EXPECT_EQ print both outcomes in words. The body is cut to 60 bytes because some
// cases carry 100000.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "step " << static_cast<int>(o.step) << ", status " << o.status << ", head " << o.head_read
             << ", body \"" << o.body.substr(0, 60) << "\", error \"" << o.error << "\"";
}

// What the server does after the bytes.
enum class Then { stays_open, closes };
using enum Then;

// Feeds `bytes` in pieces of at most `piece` bytes (as short reads would
// bring them), then the end of the stream if the server closes and the
// answer is still unfinished.
Outcome read(std::string_view bytes, std::size_t piece, Then then) {
  AnswerReader reader;
  Step step = Step::More;
  // Stops at the first step other than More, so a reader that is Done or Failed gets no further
  // calls and the remaining bytes are never offered.
  for (std::size_t at = 0; at < bytes.size() && step == Step::More;) {
    // The room is asked for anew before each piece, since arrived may change the buffer. Empty
    // room would make size 0, and arrived(0) would then pass for the end of the stream in the
    // middle of the answer.
    auto room = reader.read_space();
    EXPECT_GT(room.size(), 0u);
    std::size_t size = std::min({room.size(), piece, bytes.size() - at});
    std::memcpy(room.data(), bytes.data() + at, size);
    at += size;
    step = reader.arrived(size);
  }
  // With stays_open this is skipped, so such a case reaches Done only if the reader finds the end
  // of the answer from its framing alone.
  if (step == Step::More && then == closes) step = reader.arrived(0);
  Outcome outcome{step, reader.status(), reader.head_read(), "", reader.error() ? reader.error().message() : ""};
  // For any other step the body stays empty, which is what failed_head and failed_body expect even
  // when part of a body had arrived.
  if (step == Step::Done) outcome.body = reader.take_body();
  return outcome;
}

struct Case {
  std::string name;
  std::string bytes;
  // Matters only while the answer is unfinished after its last byte; a reader that has already
  // decided is not told of the close.
  Then then;
  Outcome expected;
};

Outcome done(unsigned status, std::string body) { return {Step::Done, status, true, std::move(body), ""}; }
// Status 0 here means not compared: expect_cases clears the status read before it compares a
// failed head.
Outcome failed_head(std::string error) { return {Step::Failed, 0, false, "", std::move(error)}; }
// The head was accepted before the failure, so its status must still be reported.
Outcome failed_body(unsigned status, std::string error) { return {Step::Failed, status, true, "", std::move(error)}; }

// However the bytes are split, the reader comes to the same outcome.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Single bytes part each CR from its LF, and seven puts the breaks at other places. The size
    // plus one never cuts the answer, so there only the reader's room limits a piece.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.bytes.size() + 1}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece));
      Outcome outcome = read(c.bytes, piece, c.then);
      // A failure can come before the status line is read in full.
      if (c.expected.step == Step::Failed && !c.expected.head_read) outcome.status = 0;
      EXPECT_EQ(outcome, c.expected);
    }
  }
}

TEST(AnswerReader, ReadsEachFraming) {
  // More than the 64 KiB of room offered at a time for a body, so even the run without splitting
  // needs several reads.
  std::string big(100000, 'b');
  // In the head of the limit, the fixed parts take 45 bytes: 17 for the status line, 5 for the
  // field name with colon and space, 2 for its CRLF, 19 for the length line and 2 for the empty
  // line. A value of limit - 45 thus fills the limit exactly. Chunk sizes are hexadecimal: B
  // announces the 11 bytes of " 0123456789".
  expect_cases({
      {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", stays_open, done(200, "hello")},
      {"bytes after the body are not the body", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nhello", stays_open,
       done(200, "he")},
      {"empty reason, HTTP/1.0", "HTTP/1.0 201 \r\ncontent-length: 1\r\n\r\nx", stays_open, done(201, "x")},
      {"a folded field", "HTTP/1.1 200 OK\r\nx-a: 1\r\n  more\r\ncontent-length: 1\r\n\r\nx", stays_open,
       done(200, "x")},
      {"repeated equal lengths", "HTTP/1.1 200 OK\r\ncontent-length: 1\r\ncontent-length:1\r\n\r\nx", stays_open,
       done(200, "x")},
      {"zero length", "HTTP/1.1 200 OK\r\ncontent-length: 0\r\n\r\n", stays_open, done(200, "")},
      {"big body", "HTTP/1.1 200 OK\r\ncontent-length: 100000\r\n\r\n" + big, stays_open, done(200, big)},
      {"up to the end", "HTTP/1.1 200 OK\r\nx-a: 1\r\n\r\nuntil closed", closes, done(200, "until closed")},
      {"chunked, extension, trailer",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5;name=v\r\nhello\r\nB\r\n 0123456789\r\n"
       "0\r\nx-trailer: t\r\n\r\n",
       stays_open, done(200, "hello 0123456789")},
      {"chunked last of two codings", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n",
       stays_open, done(200, "z")},
      {"a coding after chunked runs to the end",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked, identity\r\n\r\n1\r\nz\r\n", closes, done(200, "1\r\nz\r\n")},
      {"204 has no body", "HTTP/1.1 204 No Content\r\ncontent-length: 5\r\n\r\n", stays_open, done(204, "")},
      {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", stays_open, done(304, "")},
      {"interim heads",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nlink: <x>\r\n\r\n"
       "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok",
       stays_open, done(200, "ok")},
      {"101 is final", "HTTP/1.1 101 Switching Protocols\r\n\r\nrest", stays_open, done(101, "")},
      {"error status bodies are read", "HTTP/1.1 500 Oops\r\ncontent-length: 4\r\n\r\nboom", stays_open,
       done(500, "boom")},
      {"a head of the limit",
       "HTTP/1.1 200 OK\r\nx-a: " + std::string(limit - 45, 'a') + "\r\ncontent-length: 1\r\n\r\nx", stays_open,
       done(200, "x")},
      {"a chunk-size line of the limit", chunked_head + chunk_line("1", limit) + "z\r\n0\r\n\r\n", stays_open,
       done(200, "z")},
      {"a later line, the last chunk's and a trailer of the limit each",
       chunked_head + "1\r\nz\r\n" + chunk_line("2", limit) + "yx\r\n" + chunk_line("0", limit) +
           trailer_section(limit),
       stays_open, done(200, "zyx")},
  });
}

TEST(AnswerReader, RefusesBrokenAnswers) {
  // The choice between failed_head and failed_body records whether the head had been accepted. A
  // length beside chunked is refused with the head, while a declared length over the limit fails
  // after it, with status 200 known. A value of limit - 44 makes the head one byte too long.
  expect_cases({
      {"nothing at all", "", closes, failed_head("end of stream")},
      {"cut in the head", "HTTP/1.1 200 OK\r\ncontent-le", closes, failed_head("partial message")},
      {"not http", "not http at all\r\n\r\n", stays_open, failed_head("bad version")},
      {"HTTP/2", "HTTP/2 200 OK\r\n\r\n", stays_open, failed_head("bad version")},
      {"four-digit status", "HTTP/1.1 2000 OK\r\n\r\n", stays_open, failed_head("bad status")},
      {"letters in the status", "HTTP/1.1 2x0 OK\r\n\r\n", stays_open, failed_head("bad status")},
      {"status below 100", "HTTP/1.1 099 Low\r\n\r\n", stays_open, failed_head("bad status")},
      {"control byte in the reason", std::string("HTTP/1.1 200 O\x01K\r\n\r\n"), stays_open, failed_head("bad reason")},
      {"no space after the status", "HTTP/1.1 200\r\ncontent-length: 1\r\n\r\nx", stays_open,
       failed_head("bad status")},
      {"chunked beside a length",
       "HTTP/1.1 200 OK\r\ncontent-length: 99\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", stays_open,
       failed_head("bad Transfer-Encoding")},
      {"field without a colon", "HTTP/1.1 200 OK\r\nno colon\r\n\r\n", stays_open, failed_head("bad field")},
      {"space before the colon", "HTTP/1.1 200 OK\r\nx-a : 1\r\n\r\n", stays_open, failed_head("bad field")},
      {"bare LF in a value", "HTTP/1.1 200 OK\r\nx-a: 1\nx-b: 2\r\n\r\n", stays_open, failed_head("bad value")},
      {"length in letters", "HTTP/1.1 200 OK\r\ncontent-length: five\r\n\r\n", stays_open,
       failed_head("bad Content-Length")},
      {"negative length", "HTTP/1.1 200 OK\r\ncontent-length: -5\r\n\r\n", stays_open,
       failed_head("bad Content-Length")},
      {"two lengths", "HTTP/1.1 200 OK\r\ncontent-length: 1\r\ncontent-length: 2\r\n\r\n", stays_open,
       failed_head("multiple Content-Length")},
      {"head over the limit", "HTTP/1.1 200 OK\r\nx-a: " + std::string(max_answer_head_bytes, 'a') + "\r\n\r\n",
       stays_open, failed_head("header limit exceeded")},
      {"endless interim heads",
       [] {
         // Each interim head is 25 bytes, so the text ends 1 to 25 bytes over the limit with no
         // final head. No single head comes near it, so the failure requires a count that runs on
         // across heads.
         std::string s;
         while (s.size() <= max_answer_head_bytes) s += "HTTP/1.1 100 Continue\r\n\r\n";
         return s;
       }(),
       stays_open, failed_head("header limit exceeded")},
      {"cut in the body", "HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\nhalf", closes,
       failed_body(200, "partial message")},
      {"chunk size in letters", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\nzz\r\n", stays_open,
       failed_body(200, "bad chunk")},
      {"chunk data too long", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n1\r\nxy\r\n0\r\n\r\n", stays_open,
       failed_body(200, "bad chunk")},
      {"junk after a chunk size", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n1 x\r\nz\r\n", stays_open,
       failed_body(200, "bad chunk extension")},
      {"chunked cut before the last chunk", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n1\r\nz\r\n", closes,
       failed_body(200, "partial message")},
      {"an endless chunk extension",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n1;" + std::string(max_answer_head_bytes, 'e'), stays_open,
       failed_body(200, "buffer overflow")},
      {"declared over the limit", "HTTP/1.1 200 OK\r\ncontent-length: 30000000000\r\n\r\n", stays_open,
       failed_body(200, "body limit exceeded")},
      // Beast refuses a fault at once in a head given whole, and waits for
      // its end in one given in parts.
      {"a head that never ends, with a fault", "HTTP/1.1 200 OK\r\nno colon\r\nx: y", closes,
       failed_head("partial message")},
      {"a 204 whose head ends in a lone CR", "HTTP/1.1 204 No Content\r\ncontent-length: 3\r\n\r204 No Con\n", closes,
       failed_head("partial message")},
      {"an interim head, then the end", "HTTP/1.1 100 Continue\r\n\r\n", closes, failed_head("partial message")},
      {"a head a byte over the limit",
       "HTTP/1.1 200 OK\r\nx-a: " + std::string(limit - 44, 'a') + "\r\ncontent-length: 1\r\n\r\nx", stays_open,
       failed_head("header limit exceeded")},
      {"a chunk-size line a byte over", chunked_head + chunk_line("1", limit + 1) + "z\r\n0\r\n\r\n", stays_open,
       failed_body(200, "buffer overflow")},
      {"a later line a byte over", chunked_head + "1\r\nz\r\n" + chunk_line("1", limit + 1) + "y\r\n0\r\n\r\n",
       stays_open, failed_body(200, "buffer overflow")},
      {"a last chunk's line a byte over", chunked_head + chunk_line("0", limit + 1) + "\r\n", stays_open,
       failed_body(200, "buffer overflow")},
      {"a trailer a byte over", chunked_head + "0\r\n" + trailer_section(limit + 1), stays_open,
       failed_body(200, "buffer overflow")},
  });
}

// The limit is exact, whatever the framing; the buffer never holds much more.
// Once the head is read, a body still due is read up to 64 KiB at a time,
// not in the 512 bytes a buffer that held only the head offers.
TEST(AnswerReader, OffersRoomForTheBodyThatIsDue) {
  // Each head with the least room to be offered after it. The last body is short, so its room need
  // only cover the 100 bytes due.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"HTTP/1.1 200 OK\r\ncontent-length: 1000000\r\n\r\n", 64 * 1024},
      {"HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n", 64 * 1024},
      {"HTTP/1.1 200 OK\r\n\r\n", 64 * 1024},
      {"HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n", 100},
  };
  for (const auto& [head, room] : cases) {
    AnswerReader reader;
    auto space = reader.read_space();
    // Fatal, because the copy below would otherwise write past the space.
    ASSERT_GE(space.size(), head.size());
    std::memcpy(space.data(), head.data(), head.size());
    // The head alone must leave the answer unfinished, or there would be no body to offer room
    // for.
    ASSERT_EQ(reader.arrived(head.size()), Step::More) << head;
    EXPECT_GE(reader.read_space().size(), room) << head;
    // For the first three heads both bounds are 65536, so the room must be exactly that; for the
    // length of 100 it may lie between 100 and 512.
    EXPECT_LE(reader.read_space().size(), std::max<std::size_t>(room, 512)) << head;
  }
}

TEST(AnswerReader, TakesUpToTheLimitAndNoMore) {
  std::string full(max_answer_bytes, 'x');
  std::string length_head = "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(full.size()) + "\r\n\r\n";
  auto at_limit = read(length_head + full, 1 << 20, stays_open);
  EXPECT_EQ(at_limit.step, Step::Done);
  EXPECT_EQ(at_limit.body.size(), max_answer_bytes);
  // Bounds the memory held, not just the length: a buffer grown by doubling could end far above
  // the limit and would fail here.
  EXPECT_LE(at_limit.body.capacity(), max_answer_bytes + max_answer_head_bytes + 8192);

  // Without a length only the close ends the body, so exactly the limit must still be accepted
  // while more could follow.
  auto to_end = read("HTTP/1.1 200 OK\r\n\r\n" + full, 1 << 20, closes);
  EXPECT_EQ(to_end.step, Step::Done);
  EXPECT_EQ(to_end.body.size(), max_answer_bytes);
  auto over = read("HTTP/1.1 200 OK\r\n\r\n" + full + "y", 1 << 20, closes);
  EXPECT_EQ(over, failed_body(200, "body limit exceeded"));
}

}  // namespace
}  // namespace vorn::openrpc
