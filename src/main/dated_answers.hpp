#pragma once

#include <sys/types.h>
#include <array>
#include <atomic>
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
// They live in regions of the body file, far past the bodies, each region a
// copy of every answer for one second. The first request of a new second
// writes a region that is neither current nor announced by a sender (a
// thread announces the region before its sendfile and withdraws after), so
// no region is rewritten under a sendfile. Its old pages are punched out
// before it is written: a sendfile lends the pages to the socket, and bytes a
// slow client has still to read keep their date.
class DatedAnswers {
 public:
  explicit DatedAnswers(BodyFile& file) : file_(file) {}
  DatedAnswers(const DatedAnswers&) = delete;
  DatedAnswers& operator=(const DatedAnswers&) = delete;

  // While the router is built: `answer`'s index here, or nothing where it is
  // not kept. `answer` must outlive this.
  std::optional<std::size_t> add(const PreparedResponse& answer);

  // One sendfile of answer `index` as of `second` into `socket`; the bytes it
  // took, 0 where it took none (this second's region is not there, or the
  // socket is full or failed: the caller's write finds out which).
  std::size_t send(std::size_t index, std::time_t second, int socket) const;

 private:
  struct Entry {
    const PreparedResponse* answer;
    std::size_t offset;  // within a region
    std::size_t size;    // head and body
  };
  struct Region {
    std::atomic<std::time_t> second{-1};
  };
  static constexpr std::size_t region_count = 3;

  std::size_t stride() const;
  off_t start(const Region& region) const;
  const Region* current(std::time_t second) const;
  void renew(std::time_t second) const;
  bool write(Region& region, std::time_t second) const;

  BodyFile& file_;
  std::vector<Entry> entries_;
  std::size_t region_size_ = 0;
  mutable std::array<Region, region_count> regions_;
  mutable std::atomic<Region*> current_{nullptr};
  mutable std::atomic_flag renewing_;
  mutable std::atomic<std::time_t> tried_{-1};
  mutable std::string scratch_;  // the renewing thread's
};

}  // namespace vorn::ui
