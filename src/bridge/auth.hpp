#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::bridge {

// What lets a request through: the token the bridge printed, which comes in
// the link's query once, then in the cookie of this name or as a bearer.
struct Credentials {
  std::string_view token;
  std::string_view cookie_name;
};

// The parts of a request head the rules look at.
struct RequestFacts {
  std::string_view target;
  std::string_view host;           // empty when absent
  std::string_view cookies;        // every Cookie field's value, joined by "; "
  std::string_view authorization;  // empty when absent
};

enum class Verdict {
  forward,         // to the panel
  wrong_host,      // 403: not a loopback name or address; nothing is forwarded
  token_link,      // 303 to the target without the token, setting the cookie
  wrong_token,     // 401, no cookie
  no_credentials,  // 401 with the page that says where to start
};

// The rules in order: the Host first (a rebound name must not even learn
// whether a token is right), then a token in the query, then the cookie or
// the bearer.
Verdict judge(const RequestFacts& request, const Credentials& credentials);

// The target with every `token` parameter taken out of its query, and the
// query's `?` with them when nothing else was in it.
std::string without_token(std::string_view target);

// The cookie's name carries the port: browsers keep cookies by host, not by
// port, so two bridges on one machine would otherwise overwrite each other's.
std::string cookie_name(std::uint16_t port);

}  // namespace vorn::bridge
