#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// Whether a request with this Host may reach the books server through the
// panel's /rpc, or the panel at all through vorn_books_bridge. A page of
// another site can rebind its own name to 127.0.0.1 and call the panel
// through a loopback bridge from what the browser takes for that site's
// origin; its Host still carries that name. So only loopback names
// and addresses pass (localhost and names under .localhost, 127.0.0.0/8,
// [::1]; any port), and the names the operator allows (case-insensitive).
bool is_allowed_host(std::string_view host, const std::vector<std::string>& allowed);

}  // namespace vorn
