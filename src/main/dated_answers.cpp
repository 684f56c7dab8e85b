#include "main/dated_answers.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>

#include <algorithm>
#include <mutex>

#include "main/http_date.hpp"
#include "main/response.hpp"

namespace vorn::ui {

namespace {

// Past any body the file will hold; the file is sparse.
constexpr off_t regions_start = off_t{1} << 40;
// A larger body is sent with its own sendfile: beside its copy into the
// socket, the second system call is small.
constexpr std::size_t max_body = 64 * 1024;
// Regions start on a page, so that punching one leaves its neighbours whole.
constexpr std::size_t page_size = 4096;

// The region each thread is sending from, if any. A thread registers once;
// the renewing thread reads them all, at most once a second.
struct Announcements {
  std::mutex mutex;
  std::vector<const std::atomic<const void*>*> all;
};

Announcements& announcements() {
  static Announcements every;
  return every;
}

struct ThisThread {
  std::atomic<const void*> region{nullptr};
  ThisThread() {
    auto& every = announcements();
    std::lock_guard lock(every.mutex);
    every.all.push_back(&region);
  }
  ~ThisThread() {
    auto& every = announcements();
    std::lock_guard lock(every.mutex);
    std::erase(every.all, &region);
  }
};

thread_local ThisThread this_thread;

bool announced(const void* region) {
  auto& every = announcements();
  std::lock_guard lock(every.mutex);
  return std::any_of(every.all.begin(), every.all.end(), [&](const auto* one) { return one->load() == region; });
}

// The one form kept: GET over HTTP/1.1 with keep-alive, the whole body.
auto kept_form(const PreparedResponse& answer, std::string_view date) {
  return answer.pieces(HttpVersion::v1_1, true, date, answer.body());
}

}  // namespace

std::optional<std::size_t> DatedAnswers::add(const PreparedResponse& answer) {
  int file = file_.descriptor();
  if (file < 0 || answer.body_file() != file || answer.body().size() > max_body) return std::nullopt;
  static constexpr char any_date[date_line_size] = {};
  std::size_t size = net::buffer_size(kept_form(answer, {any_date, date_line_size}));
  entries_.push_back({&answer, region_size_, size});
  region_size_ += size;
  return entries_.size() - 1;
}

std::size_t DatedAnswers::send(std::size_t index, std::time_t second, int socket) const {
  const Region* region = current(second);
  if (region == nullptr) return 0;
  const Entry& entry = entries_[index];
  off_t offset = start(*region) + static_cast<off_t>(entry.offset);
  ssize_t sent = ::sendfile(socket, file_.descriptor(), &offset, entry.size);
  this_thread.region.store(nullptr, std::memory_order_release);
  return sent > 0 ? static_cast<std::size_t>(sent) : 0;
}

// A region's room: whole pages.
std::size_t DatedAnswers::stride() const { return (region_size_ + page_size - 1) / page_size * page_size; }

// Each region in place for good, one after another.
off_t DatedAnswers::start(const Region& region) const {
  return regions_start + static_cast<off_t>(stride() * static_cast<std::size_t>(&region - regions_.data()));
}

// The region of `second`, announced by this thread; nothing where there is
// none. The check after the announcement pairs with the renewing thread's
// scan: either it sees the announcement, or this thread sees the region
// replaced.
const DatedAnswers::Region* DatedAnswers::current(std::time_t second) const {
  Region* region = current_.load(std::memory_order_acquire);
  if (region == nullptr || region->second.load(std::memory_order_acquire) != second) {
    renew(second);
    region = current_.load(std::memory_order_acquire);
    if (region == nullptr) return nullptr;
  }
  this_thread.region.store(region);
  if (current_.load() != region || region->second.load() != second) {
    this_thread.region.store(nullptr, std::memory_order_release);
    return nullptr;
  }
  return region;
}

// Once per second at most, by one thread; never back to an earlier second (a
// clock set back leaves the answers to the usual path until it catches up).
void DatedAnswers::renew(std::time_t second) const {
  if (tried_.load(std::memory_order_relaxed) >= second) return;
  if (renewing_.test_and_set(std::memory_order_acquire)) return;
  if (tried_.load(std::memory_order_relaxed) < second) {
    tried_.store(second, std::memory_order_relaxed);
    const Region* in_use = current_.load(std::memory_order_relaxed);
    for (auto& region : regions_) {
      if (&region == in_use || announced(&region)) continue;
      if (write(region, second)) current_.store(&region);
      break;
    }
  }
  renewing_.clear(std::memory_order_release);
}

bool DatedAnswers::write(Region& region, std::time_t second) const {
  char date[date_line_size + 1];
  format_date_line(second, date);
  scratch_.clear();
  for (const auto& entry : entries_) {
    for (auto piece : kept_form(*entry.answer, {date, date_line_size})) {
      scratch_.append(static_cast<const char*>(piece.data()), piece.size());
    }
  }
  off_t at = start(region);
  int punch = FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE;
  if (::fallocate(file_.descriptor(), punch, at, static_cast<off_t>(stride())) != 0) return false;
  if (!file_.write_at(scratch_, static_cast<std::size_t>(at))) return false;
  region.second.store(second, std::memory_order_release);
  return true;
}

}  // namespace vorn::ui
