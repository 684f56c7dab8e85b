/*
 * Splits a child's output into lines: bytes gather in one pending string, complete lines move from
 * it to the shared log buffer, and the unfinished rest waits for the next read.
 */
#include "line_capture.hpp"

#include <array>
#include <string>
#include <string_view>

namespace vorn::tanir_standin {

namespace {

constexpr std::size_t longest_line = 16 * 1024;

}  // namespace

task<void> capture_lines(net::posix::stream_descriptor pipe, std::shared_ptr<LogBuffer> logs) {
  std::array<char, 4096> chunk;
  std::string pending;
  for (;;) {
    auto [error, size] = co_await pipe.async_read_some(net::buffer(chunk), net::as_tuple(use_task));
    pending.append(chunk.data(), size);
    std::size_t start = 0;
    for (auto end = pending.find('\n'); end != pending.npos; end = pending.find('\n', start)) {
      logs->push(pending.substr(start, end - start));
      start = end + 1;
    }
    pending.erase(0, start);
    // 20000 bytes without a newline, read in full chunks, become entries of 16384 and 3616 bytes.
    if (pending.size() >= longest_line) logs->push(std::exchange(pending, {}));
    if (error) break;
  }
  if (!pending.empty()) logs->push(std::move(pending));
}

}  // namespace vorn::tanir_standin
