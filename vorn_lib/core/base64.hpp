#pragma once

#include <string>
#include <string_view>

namespace vorn {

// RFC 4648: the standard alphabet with padding (data: URLs, JSON), or the
// URL-safe one without, so that it stands in a URL and a cookie as it is.
enum class Base64 { standard, url };

std::string base64(std::string_view bytes, Base64 form = Base64::standard);

}  // namespace vorn
