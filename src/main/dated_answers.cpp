#include "main/dated_answers.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>

#include "main/http_date.hpp"
#include "main/response.hpp"

namespace vorn::ui {

namespace {

// Room for every page (the largest is about 90 KB); a larger body is sent
// with its own sendfile: beside its copy into the socket, the second system
// call is small.
constexpr std::size_t max_body = 128 * 1024;
constexpr std::size_t page_size = 4096;

// The one form kept: GET over HTTP/1.1 with keep-alive, the whole body.
auto sendfile_form(const PreparedResponse& answer, std::string_view date) {
  return answer.pieces(HttpVersion::v1_1, true, date, answer.body());
}

}  // namespace

std::optional<std::size_t> DatedAnswers::add(const PreparedResponse& answer) {
  if (answer.body_file() < 0 || answer.body().size() > max_body) return std::nullopt;
  static constexpr char any_date[date_line_size] = {};
  std::size_t size = net::buffer_size(sendfile_form(answer, {any_date, date_line_size}));
  entries_->push_back({&answer, size_, size});
  size_ += size;
  return entries_->size() - 1;
}

std::size_t DatedAnswers::send(std::size_t index, std::time_t second, int socket, DatedCopy& copy) const {
  bool ours = copy.holds(entries_);
  // Never back to an earlier second: a clock set back leaves the answers to
  // the usual path until it catches up.
  if (ours && second < copy.second_) return 0;
  if ((!ours || second != copy.second_) && !write(copy, second)) return 0;
  const Entry& entry = (*entries_)[index];
  auto offset = static_cast<off_t>(entry.offset);
  ssize_t sent = ::sendfile(socket, copy.file_->descriptor(), &offset, entry.size);
  return sent > 0 ? static_cast<std::size_t>(sent) : 0;
}

// Each piece goes to the file as it is: a copy of them all in one buffer
// would stay in the worker's heap, as large as every page together.
bool DatedAnswers::write(DatedCopy& copy, std::time_t second) const {
  char date[date_line_size + 1];
  format_date_line(second, date);
  BodyFile* file = copy.emptied();
  if (!file) return false;
  std::size_t at = 0;
  for (const auto& entry : *entries_) {
    for (auto piece : sendfile_form(*entry.answer, {date, date_line_size})) {
      if (!file->write_at({static_cast<const char*>(piece.data()), piece.size()}, at)) return false;
      at += piece.size();
    }
  }
  copy.written(entries_, second, at);
  return true;
}

DatedCopy::DatedCopy(net::execution_context& context) : service(context) {}

DatedCopy::~DatedCopy() = default;

DatedCopy& DatedCopy::of(const net::io_context::executor_type& executor) {
  return net::use_service<DatedCopy>(static_cast<net::execution_context&>(executor.context()));
}

BodyFile* DatedCopy::emptied() {
  answers_.reset();  // until it is whole again
  if (!file_) file_ = std::make_unique<BodyFile>("vorn-dated-answers");
  if (file_->descriptor() < 0) return nullptr;
  int punch = FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE;
  auto punched = static_cast<off_t>((written_ + page_size - 1) / page_size * page_size);
  if (punched > 0 && ::fallocate(file_->descriptor(), punch, 0, punched) != 0) return nullptr;
  return file_.get();
}

void DatedCopy::written(const std::shared_ptr<const void>& answers, std::time_t second, std::size_t size) {
  written_ = size;
  answers_ = answers;
  second_ = second;
}

}  // namespace vorn::ui
