#include "core/host_check.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "core/net.hpp"

namespace vorn {

namespace {

bool is_port(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name of `host` without its port: "[::1]" of "[::1]:8080"; empty when
// what follows the name is not a port.
std::string_view host_name(std::string_view host) {
  std::size_t end = host.starts_with('[') ? host.find(']') + 1 : host.rfind(':');
  if (end == 0 || end == std::string_view::npos || end >= host.size()) return host.substr(0, end);
  if (host[end] != ':' || !is_port(host.substr(end + 1))) return {};
  return host.substr(0, end);
}

template <int Family, class Address>
bool parses_as(std::string_view text, Address& address) {
  char copy[INET6_ADDRSTRLEN] = {};
  if (text.size() >= sizeof copy) return false;
  std::memcpy(copy, text.data(), text.size());
  return ::inet_pton(Family, copy, &address) == 1;
}

bool is_loopback(std::string_view name) {
  constexpr std::string_view localhost = "localhost";
  if (beast::iequals(name, localhost)) return true;
  if (name.size() > localhost.size() + 1 && name[name.size() - localhost.size() - 1] == '.' &&
      beast::iequals(name.substr(name.size() - localhost.size()), localhost)) {
    return true;
  }
  in_addr v4{};
  if (parses_as<AF_INET>(name, v4)) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (name.size() > 2 && name.front() == '[' && name.back() == ']' &&
      parses_as<AF_INET6>(name.substr(1, name.size() - 2), v6)) {
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

}  // namespace

bool is_allowed_host(std::string_view host, const std::vector<std::string>& allowed) {
  std::string_view name = host_name(host);
  if (name.empty()) return false;
  if (is_loopback(name)) return true;
  return std::any_of(allowed.begin(), allowed.end(),
                     [name](const std::string& entry) { return !entry.empty() && beast::iequals(entry, name); });
}

}  // namespace vorn
