#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace vorn {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using unix_stream = net::local::stream_protocol;

// Every coroutine runs on one worker's io_context: its concrete executor
// spares each operation and resumption the type-erased any_io_executor. A
// frame of more than 1,020 bytes misses Asio's per-thread cache and costs an
// allocation at every call (docs/threads.md). GCC 12 mishandles temporaries
// and co_await inside conditions in coroutines, so awaited arguments are
// named locals and results are taken into variables before they are tested.
using executor = net::io_context::executor_type;
template <class T = void>
using task = net::awaitable<T, executor>;
inline constexpr net::use_awaitable_t<executor> use_task{};
using unix_socket = net::basic_stream_socket<unix_stream, executor>;
using unix_acceptor = net::basic_socket_acceptor<unix_stream, executor>;
using tcp_socket = net::basic_stream_socket<net::ip::tcp, executor>;
using tcp_acceptor = net::basic_socket_acceptor<net::ip::tcp, executor>;

// How the request path awaits Asio's operations: deferred, so that an
// initiation needs no coroutine frame of its own, and with the error code
// returned beside the result rather than thrown.
inline constexpr auto deferred_tuple = net::as_tuple(net::deferred);

}  // namespace vorn
