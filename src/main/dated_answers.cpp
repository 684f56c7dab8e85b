#include "main/dated_answers.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>

#include <atomic>

#include "main/http_date.hpp"
#include "main/response.hpp"

namespace vorn::ui {

namespace {

// Past any body the file will hold; the file is sparse.
constexpr off_t regions_start = off_t{1} << 40;
// Room for every page (the largest is about 90 KB); a larger body is sent
// with its own sendfile: beside its copy into the socket, the second system
// call is small.
constexpr std::size_t max_body = 128 * 1024;
constexpr std::size_t page_size = 4096;

// This thread's region: threads take the next one when they first send.
std::size_t this_thread_region() {
  static std::atomic<std::size_t> next{0};
  thread_local const std::size_t region = next.fetch_add(1, std::memory_order_relaxed);
  return region;
}

// The one form kept: GET over HTTP/1.1 with keep-alive, the whole body.
auto sendfile_form(const PreparedResponse& answer, std::string_view date) {
  return answer.pieces(HttpVersion::v1_1, true, date, answer.body());
}

}  // namespace

std::optional<std::size_t> DatedAnswers::add(const PreparedResponse& answer) {
  int file = file_.descriptor();
  if (file < 0 || answer.body_file() != file || answer.body().size() > max_body) return std::nullopt;
  static constexpr char any_date[date_line_size] = {};
  std::size_t size = net::buffer_size(sendfile_form(answer, {any_date, date_line_size}));
  entries_.push_back({&answer, region_size_, size});
  region_size_ += size;
  return entries_.size() - 1;
}

std::size_t DatedAnswers::send(std::size_t index, std::time_t second, int socket) const {
  std::size_t region = this_thread_region();
  if (region >= seconds_.size()) return 0;
  // Never back to an earlier second: a clock set back leaves the answers to
  // the usual path until it catches up.
  if (seconds_[region] != second && (second < seconds_[region] || !write(region, second))) return 0;
  const Entry& entry = entries_[index];
  off_t offset = start(region) + static_cast<off_t>(entry.offset);
  ssize_t sent = ::sendfile(socket, file_.descriptor(), &offset, entry.size);
  return sent > 0 ? static_cast<std::size_t>(sent) : 0;
}

// A region's room: whole pages, so that punching one leaves its neighbours whole.
std::size_t DatedAnswers::stride() const { return (region_size_ + page_size - 1) / page_size * page_size; }

off_t DatedAnswers::start(std::size_t region) const { return regions_start + static_cast<off_t>(stride() * region); }

bool DatedAnswers::write(std::size_t region, std::time_t second) const {
  char date[date_line_size + 1];
  format_date_line(second, date);
  std::string text;
  text.reserve(region_size_);
  for (const auto& entry : entries_) {
    for (auto piece : sendfile_form(*entry.answer, {date, date_line_size})) {
      text.append(static_cast<const char*>(piece.data()), piece.size());
    }
  }
  seconds_[region] = -1;  // until it is whole again
  off_t at = start(region);
  int punch = FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE;
  if (::fallocate(file_.descriptor(), punch, at, static_cast<off_t>(stride())) != 0) return false;
  if (!file_.write_at(text, static_cast<std::size_t>(at))) return false;
  seconds_[region] = second;
  return true;
}

}  // namespace vorn::ui
