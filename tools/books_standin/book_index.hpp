#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vorn::standin {

// What books.reindex indexed last: each book's digest at the time, so a
// reindex without force passes over the books that have not changed since.
// Shared by every worker.
class BookIndex {
 public:
  struct Entry {
    std::string name;
    std::string digest;  // book_digest of its pages now
    std::size_t pages = 0;
  };
  struct Counts {
    std::size_t indexed = 0;
    std::size_t skipped = 0;
    std::size_t pages = 0;  // pages of the books indexed
  };

  Counts reindex(const std::vector<Entry>& books, bool force);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> digests_;
};

}  // namespace vorn::standin
