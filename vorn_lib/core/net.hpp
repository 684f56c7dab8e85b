#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace vorn {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using unix_stream = net::local::stream_protocol;

}  // namespace vorn
