// A books server's raw answer bytes through the transport's answer reader,
// then, for a readable 2xx answer, through the UTF-8 check and the decoder,
// as a call takes them. Whatever the bytes, nothing crashes or throws, the
// outcome does not depend on how the bytes were split into reads, and the
// body never exceeds the limit or the bytes sent.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/openrpc/transport/answer_reader.hpp"
#include "core/openrpc/transport/json_rpc.hpp"
#include "core/utf8.hpp"
#include "fuzz_check.hpp"

namespace vorn::fuzz {
namespace {

using openrpc::AnswerReader;

struct Read {
  AnswerReader::Step step;
  bool head_read;
  unsigned status;
  std::string body;
  beast::error_code error;
};

// Reads of at most `piece` bytes, then the end of the stream.
Read read(std::string_view bytes, std::size_t piece) {
  AnswerReader reader;
  auto step = AnswerReader::Step::More;
  for (std::size_t at = 0; at < bytes.size() && step == AnswerReader::Step::More;) {
    auto room = reader.read_space();
    require(room.size() > 0, "there is always room to read into");
    std::size_t size = std::min({room.size(), piece, bytes.size() - at});
    std::memcpy(room.data(), bytes.data() + at, size);
    at += size;
    step = reader.arrived(size);
  }
  if (step == AnswerReader::Step::More) step = reader.arrived(0);
  require(step != AnswerReader::Step::More, "the end of the stream ends the reading");
  Read out{step, reader.head_read(), reader.status(), "", reader.error()};
  if (step == AnswerReader::Step::Done) out.body = reader.take_body();
  return out;
}

void check(std::string_view input) {
  if (input.empty()) return;
  // The first byte chooses the size of the short reads.
  std::size_t piece = static_cast<unsigned char>(input.front()) % 16 + 1;
  std::string_view bytes = input.substr(1);
  Read whole = read(bytes, bytes.size() + 1);
  Read split = read(bytes, piece);
  require(whole.step == split.step && whole.error == split.error && whole.body == split.body &&
              whole.head_read == split.head_read,
          "the outcome does not depend on the reads");
  if (whole.step == AnswerReader::Step::Failed) {
    require(static_cast<bool>(whole.error), "a failure has a cause");
    return;
  }
  require(whole.head_read && whole.status >= 100 && whole.status <= 999, "a finished answer has its status");
  require(whole.status == split.status, "the status does not depend on the reads");
  require(whole.body.size() <= std::min(bytes.size(), max_answer_bytes), "the body is bounded");
  if (whole.status < 200 || whole.status > 299 || !check_utf8(whole.body)) return;
  (void)openrpc::decode_response<openrpc::Json>(whole.body);
}

}  // namespace
}  // namespace vorn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  vorn::fuzz::check(vorn::fuzz::as_text(data, size));
  return 0;
}
