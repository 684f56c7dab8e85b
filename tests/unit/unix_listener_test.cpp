// Where the accept loop puts the connections it takes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "core/unix_listener.hpp"

namespace vorn {
namespace {

// The returned descriptor belongs to the caller, which must close it. On a stream socket connect
// can succeed while the connection still sits in the listen queue, so a return from here does not
// mean that the accept loop has taken it.
int connect_to(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte is held back so that the zeroed array keeps its terminator; a longer path would be
  // cut short.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// How many of `connections` each context received, the accept loop's own under
// the key nullptr.
std::map<const void*, int> placed(Placement placement, int connections) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char directory[] = "/tmp/vb-listen.XXXXXX";
  EXPECT_NE(::mkdtemp(directory), nullptr);
  std::string path = std::string(directory) + "/s.sock";
  Runtime runtime(3);
  auto& home = runtime.next_context();
  auto acceptor = bind_listener(home, path);
  EXPECT_TRUE(acceptor);
  std::mutex lock;
  std::condition_variable arrived;
  std::map<const void*, int> counts;
  int total = 0;
  // The caller never sees home, so its connections are filed under nullptr, a key the caller can
  // look up. Counting happens under the lock that the waiting test thread shares.
  auto start = [&](ClientSocket socket) {
    const void* context = &socket.get_executor().context();
    std::lock_guard held(lock);
    ++counts[context == &home ? nullptr : context];
    ++total;
    arrived.notify_all();
  };
  net::co_spawn(home, accept_loop(std::move(*acceptor), runtime, start, placement), net::detached);
  std::vector<int> clients;
  for (int i = 0; i < connections; ++i) clients.push_back(connect_to(path));
  {
    // The wait gives up the lock while it sleeps, which lets start count. The predicate also
    // covers connections that all arrived before the wait began, and the time limit turns a lost
    // one into a failure.
    std::unique_lock held(lock);
    EXPECT_TRUE(arrived.wait_for(held, std::chrono::seconds(5), [&] { return total == connections; }));
  }
  runtime.shutdown();
  for (int fd : clients) ::close(fd);
  ::unlink(path.c_str());
  ::rmdir(directory);
  return counts;
}

TEST(AcceptLoop, PlacesConnectionsInTurnOnEveryContextOrAllButItsOwn) {
  auto everywhere = placed(Placement::every_context, 6);
  // Six connections in turn over three contexts give two to each, the accept loop's own included.
  EXPECT_EQ(everywhere.size(), 3u);
  EXPECT_EQ(everywhere[nullptr], 2);

  auto elsewhere = placed(Placement::other_contexts, 6);
  EXPECT_EQ(elsewhere.count(nullptr), 0u);
  ASSERT_EQ(elsewhere.size(), 2u);
  // With its own context left out, the same six fall on two contexts, three each.
  for (auto [context, count] : elsewhere) EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace vorn
