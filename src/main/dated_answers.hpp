#pragma once

#include <sys/types.h>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vorn::ui {

class BodyFile;
class PreparedResponse;

// The hot prepared answers (GET over HTTP/1.1 with keep-alive, a body in the
// body file but not a large one) once more, each whole: the head with the
// date of the current second, then the body. One sendfile then sends an
// answer, where the head and the body took a write and a sendfile.
//
// They live in regions of the body file, far past the bodies (the file is
// sparse): one region a worker thread, a copy of every answer for one
// second, which only that thread writes, at its first send of a new second,
// and sends from. A region is thus never rewritten under a sendfile. Its old
// pages are punched out before it is written again: a sendfile lends the
// pages to the socket, and bytes a slow client has still to read keep their
// date.
class DatedAnswers {
 public:
  explicit DatedAnswers(BodyFile& file) : file_(file) {}
  DatedAnswers(const DatedAnswers&) = delete;
  DatedAnswers& operator=(const DatedAnswers&) = delete;

  // While the router is built: `answer`'s index here, or nothing where it is
  // not kept. `answer` must outlive this.
  std::optional<std::size_t> add(const PreparedResponse& answer);

  // One sendfile of answer `index` as of `second` into `socket`; the bytes it
  // took, 0 where it took none (this thread's region cannot hold `second`:
  // an earlier second, or the file failed; or the socket is full or failed:
  // the caller's write finds out which).
  std::size_t send(std::size_t index, std::time_t second, int socket) const;

 private:
  struct Entry {
    const PreparedResponse* answer;
    std::size_t offset;  // within a region
    std::size_t size;    // head and body
  };
  // Far more than there are worker threads; a thread beyond takes the usual path.
  static constexpr std::size_t max_threads = 1024;

  std::size_t stride() const;
  off_t start(std::size_t region) const;
  bool write(std::size_t region, std::time_t second) const;

  BodyFile& file_;
  std::vector<Entry> entries_;
  std::size_t region_size_ = 0;
  // The second each thread's region holds, touched by that thread only.
  mutable std::vector<std::time_t> seconds_ = std::vector<std::time_t>(max_threads, -1);
};

}  // namespace vorn::ui
