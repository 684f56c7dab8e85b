/*
 * Under one lock, decides by digest which books to index again and remembers their new digests.
 */
#include "book_index.hpp"

namespace vorn::standin {

BookIndex::Counts BookIndex::reindex(const std::vector<Entry>& books, bool force) {
  Counts counts;
  std::lock_guard lock(mutex_);
  for (const Entry& book : books) {
    // An unseen name starts with an empty digest, unlike any that book_digest gives.
    std::string& digest = digests_[book.name];
    if (!force && digest == book.digest) {
      ++counts.skipped;
      continue;
    }
    digest = book.digest;
    ++counts.indexed;
    counts.pages += book.pages;
  }
  return counts;
}

}  // namespace vorn::standin
