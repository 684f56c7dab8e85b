#pragma once

#include <sys/types.h>
#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/net.hpp"

namespace vorn::ui {

class BodyFile;
class PreparedResponse;
class DatedCopy;

// The hot prepared answers (GET over HTTP/1.1 with keep-alive, a body in the
// body file but not a large one) once more, each whole: the head with the
// date of the current second, then the body. One sendfile then sends an
// answer, where the head and the body took a write and a sendfile.
//
// The list is the router's, fixed once it is built; the bytes are each
// context's own (DatedCopy), written at its first send of a new second and
// sent from by that context's thread only, so that no copy is rewritten
// under a sendfile of another thread.
class DatedAnswers {
 public:
  DatedAnswers() = default;
  DatedAnswers(const DatedAnswers&) = delete;
  DatedAnswers& operator=(const DatedAnswers&) = delete;

  // While the router is built: `answer`'s index here, or nothing where it is
  // not kept. `answer` must outlive this.
  std::optional<std::size_t> add(const PreparedResponse& answer);

  // One sendfile of answer `index` as of `second` from `copy` into `socket`;
  // the bytes it took, 0 where it took none (the copy cannot hold `second`:
  // an earlier second than it holds, or its file failed; or the socket is
  // full or failed: the caller's write finds out which).
  std::size_t send(std::size_t index, std::time_t second, int socket, DatedCopy& copy) const;

 private:
  struct Entry {
    const PreparedResponse* answer;
    std::size_t offset;  // within the copy
    std::size_t size;    // head and body
  };

  bool write(DatedCopy& copy, std::time_t second) const;

  // Shared with no one: a copy holds a weak reference to know whose answers
  // it holds, which answers built anew at the same address are not.
  std::shared_ptr<std::vector<Entry>> entries_ = std::make_shared<std::vector<Entry>>();
  std::size_t size_ = 0;  // of all of them
};

// One context's copy of the dated answers of one second, in a memory file of
// its own. Before it is written again its old pages are punched out: a
// sendfile lends the file's pages to the socket, and bytes a slow client has
// still to read keep their date.
class DatedCopy final : public net::execution_context::service {
 public:
  static inline net::execution_context::id id;
  explicit DatedCopy(net::execution_context& context);
  ~DatedCopy() override;

  // The copy of the context `executor` belongs to.
  static DatedCopy& of(const net::io_context::executor_type& executor);

 private:
  friend class DatedAnswers;
  void shutdown() override {}

  // A template, so that the check copies no shared_ptr (whose count every
  // thread would touch).
  template <class Answers>
  bool holds(const std::shared_ptr<Answers>& answers) const noexcept {
    return !answers_.owner_before(answers) && !answers.owner_before(answers_);
  }
  // The file with its old pages punched out, ready to be written again;
  // null when it failed. `written` then says what it holds.
  BodyFile* emptied();
  void written(const std::shared_ptr<const void>& answers, std::time_t second, std::size_t size);

  std::unique_ptr<BodyFile> file_;
  std::size_t written_ = 0;  // what the next replace punches out
  std::weak_ptr<const void> answers_;
  std::time_t second_ = -1;
};

}  // namespace vorn::ui
