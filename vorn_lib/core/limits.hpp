#pragma once

#include <chrono>
#include <cstddef>

// Every bound the programs set, with its reason, in one place. A peer or a
// client beyond one gets an ordinary refusal, never a crash or an allocation
// sized by what it declared.
namespace vorn {

// Request head (request line and fields): cookies on localhost are shared
// with every other local web app and easily pass Beast's 8 KiB. The same
// bound holds for what may wait unparsed in a chunked body (a chunk-size line
// with its extensions, a trailer section), which Beast buffers whole.
inline constexpr std::size_t max_request_head = 64 * 1024;

// Request body of every route (the JSON-RPC route's calls are small objects;
// the body is held whole and parsed in one piece).
inline constexpr std::size_t max_request_body = 2 * 1024 * 1024;

// Answer body taken from a books server or tanir for one call. Real answers
// stay far below it (a whole library's export is a few MiB); without a
// bound, a server declaring or sending endless bytes would exhaust the
// memory of every other call in flight.
inline constexpr std::size_t max_answer_bytes = std::size_t{64} << 20;

// Answer heads (interim heads included) and what may wait unparsed in a
// chunked answer: a server's head is a few hundred bytes.
inline constexpr std::size_t max_answer_head_bytes = std::size_t{64} << 10;

// How long a connect waits out a server whose accept queue stays full. A
// non-blocking connect(2) to such a Unix socket fails at once with EAGAIN
// where a blocking one would wait; a busy server drains its queue within
// milliseconds, so one that has not in a whole second is as good as absent.
inline constexpr auto connect_busy_limit = std::chrono::seconds(1);

// JSON nesting: every later walk over a value (comparison, copy, writing) is
// recursive, so the bound keeps a hostile text from exhausting the stack.
inline constexpr std::size_t max_json_depth = 128;

// After a refusal the rest of the request is read and dropped for a short
// while, up to four bodies' worth, so that closing does not reset the
// connection under the refusal before the client has read it.
inline constexpr auto linger_time = std::chrono::seconds(2);
inline constexpr std::size_t linger_bytes = 4 * max_request_body;

}  // namespace vorn
