#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace vorn {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using unix_stream = net::local::stream_protocol;

// How the request path awaits Asio's operations: deferred, so that an
// initiation needs no coroutine frame of its own, and with the error code
// returned beside the result rather than thrown.
inline constexpr auto deferred_tuple = net::as_tuple(net::deferred);

}  // namespace vorn
