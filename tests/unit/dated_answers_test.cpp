// The dated answers: what their one sendfile puts into a socket, second by
// second, while earlier answers still wait in other sockets.
#include "main/dated_answers.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/http_date.hpp"
#include "main/response.hpp"

namespace vorn::ui {
namespace {

constexpr std::time_t start = 1'700'000'000;  // Tue, 14 Nov 2023 22:13:20 GMT

struct Pair {
  int ends[2] = {-1, -1};
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
  ~Pair() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  int sender() const { return ends[0]; }
  std::string read(std::size_t size) const {
    std::string bytes(size, '\0');
    for (std::size_t got = 0; got < size;) {
      ssize_t n = ::read(ends[1], bytes.data() + got, size - got);
      if (n <= 0) return bytes.substr(0, got);
      got += static_cast<std::size_t>(n);
    }
    return bytes;
  }
};

// A failure shows the heads, not 5,000 bytes of body.
testing::AssertionResult same(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "got " << testing::PrintToString(got.substr(0, 130)) << "... (" << got.size()
                                     << " bytes), want " << testing::PrintToString(want.substr(0, 130)) << "... ("
                                     << want.size() << " bytes)";
}

class DatedAnswersTest : public ::testing::Test {
 protected:
  std::string expected(std::time_t second) const {
    char date[date_line_size + 1];
    format_date_line(second, date);
    return "HTTP/1.1 200 OK\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 5000\r\n" +
           std::string(date) + "\r\n" + body;
  }
  std::size_t send(std::time_t second, const Pair& to) { return send(second, to, copy); }
  std::size_t send(std::time_t second, const Pair& to, DatedCopy& from) const {
    return dated.send(*answer.dated_index(), second, to.sender(), from);
  }

  std::string body = std::string(2500, 'a') + std::string(2500, 'b');
  BodyFile bodies;
  DatedAnswers dated;
  PreparedResponse answer{text_response(http::status::ok, body), bodies, dated};
  net::io_context context;
  DatedCopy& copy = DatedCopy::of(context.get_executor());
};

TEST_F(DatedAnswersTest, OneSendfileCarriesTheWholeAnswerOfItsSecondAndNoEarlierSecondIsWrittenAgain) {
  ASSERT_TRUE(answer.dated_index());
  Pair first, later, earlier;
  ASSERT_EQ(send(start, first), expected(start).size());
  EXPECT_TRUE(same(first.read(expected(start).size()), expected(start)));
  ASSERT_EQ(send(start + 1, later), expected(start + 1).size());
  EXPECT_TRUE(same(later.read(expected(start + 1).size()), expected(start + 1)));
  EXPECT_EQ(send(start, earlier), 0u) << "a second gone by is not written again";
}

// A sendfile lends the file's pages to the socket: a region written anew in
// place would change the date of an answer a client has yet to read.
TEST_F(DatedAnswersTest, AnAnswerNotYetReadKeepsItsDateWhileLaterSecondsAreWritten) {
  Pair waiting;
  ASSERT_EQ(send(start, waiting), expected(start).size());
  for (std::time_t second = start + 1; second <= start + 7; ++second) {
    SCOPED_TRACE(second - start);
    Pair now;
    ASSERT_EQ(send(second, now), expected(second).size());
    EXPECT_TRUE(same(now.read(expected(second).size()), expected(second)));
  }
  EXPECT_TRUE(same(waiting.read(expected(start).size()), expected(start)));
}

// Threads sending while a clock moves on, each reading it now and then, each
// from the copy of a context of its own: each answer is whole and of the
// second its thread asked for, or not sent at all (the caller then writes it
// from memory).
TEST_F(DatedAnswersTest, ThreadsSendingWhileTheSecondsGoByEachSendWholeAnswersOfTheirOwnSecond) {
  constexpr int threads = 4;
  constexpr std::time_t seconds = 300;
  std::atomic<std::time_t> clock{start};
  std::array<int, threads> sent{};
  std::array<int, threads> wrong{};
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([&, t] {
      net::io_context own;
      DatedCopy& mine = DatedCopy::of(own.get_executor());
      Pair pair;
      for (std::time_t second; (second = clock.load()) < start + seconds;) {
        std::size_t n = send(second, pair, mine);
        if (n == 0) continue;
        sent[t] += 1;
        if (n != expected(second).size() || pair.read(n) != expected(second)) wrong[t] += 1;
      }
    });
  }
  while (clock.load() < start + seconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    clock += 1;
  }
  for (auto& sender : senders) sender.join();
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_GT(sent[t], 0) << "thread " << t << " never found a region of its second";
  }
}

// A context serves whichever router its connections bring: a copy of one
// router's answers is never sent for another's, not even for answers built
// anew where the old ones stood, in the same second.
TEST_F(DatedAnswersTest, ACopySendsTheAnswersOfTheListAskingNeverThoseOfAnotherAtTheSameAddress) {
  struct Table {
    DatedAnswers dated;
    PreparedResponse answer;
    explicit Table(BodyFile& bodies, std::string body)
        : answer(text_response(http::status::ok, std::move(body)), bodies, dated) {}
  };
  std::optional<Table> table;
  auto through_table = [&](std::string body) {
    char date[date_line_size + 1];
    format_date_line(start, date);
    std::string whole = "HTTP/1.1 200 OK\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 5000\r\n" +
                        std::string(date) + "\r\n" + body;
    Pair to;
    std::size_t sent = table->dated.send(*table->answer.dated_index(), start, to.sender(), copy);
    return same(to.read(sent), whole);
  };
  table.emplace(bodies, std::string(5000, 'x'));
  EXPECT_TRUE(through_table(std::string(5000, 'x')));
  Pair other;
  ASSERT_EQ(send(start, other), expected(start).size());
  EXPECT_TRUE(same(other.read(expected(start).size()), expected(start))) << "the fixture's list, then";
  EXPECT_TRUE(through_table(std::string(5000, 'x'))) << "the first list again";
  table.reset();
  table.emplace(bodies, std::string(5000, 'y'));
  EXPECT_TRUE(through_table(std::string(5000, 'y'))) << "a list built anew in the same place";
}

TEST(DatedAnswers, KeepOnlyBodiesOfTheBodyFileThatAreNotLarge) {
  BodyFile bodies;
  DatedAnswers dated;
  PreparedResponse small{text_response(http::status::ok, "kept in memory"), bodies, dated};
  PreparedResponse large{text_response(http::status::ok, std::string(200000, 'x')), bodies, dated};
  PreparedResponse page{text_response(http::status::ok, std::string(90000, 'x')), bodies, dated};
  EXPECT_FALSE(small.dated_index());
  EXPECT_FALSE(large.dated_index());
  EXPECT_TRUE(page.dated_index());
}

}  // namespace
}  // namespace vorn::ui
