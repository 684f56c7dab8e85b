/*
 * Decides from a request's head whether it may reach the panel, and takes the token out of a
 * target. judge runs the checks in order and returns at the first that settles the matter. Queries
 * and cookies go through the same splitter, which passes out views of its input without copying or
 * percent-decoding, so tokens are compared exactly as sent. Nothing is kept between calls.
 */
#include "bridge/auth.hpp"

#include <optional>
#include <vector>

#include "bridge/token.hpp"
#include "core/host_check.hpp"
#include "core/http_text.hpp"
#include "core/net.hpp"

namespace vorn::bridge {

namespace {

constexpr std::string_view token_parameter = "token";

std::string_view query_of(std::string_view target) {
  std::size_t mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

// Calls `each(name, value)` for every `name=value` of `list` split at
// `separator`, with the spaces around each item trimmed.
template <class Each>
void for_each_pair(std::string_view list, char separator, Each each) {
  // Only the first `=` splits an item: `a=b=c` gives the name `a` and the value `b=c`. An empty
  // item between two separators is still passed on, but a separator at the very end adds none.
  while (!list.empty()) {
    std::size_t end = list.find(separator);
    std::string_view item = trim_spaces(list.substr(0, end));
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      each(item, std::string_view(), item);
    } else {
      each(item.substr(0, equals), item.substr(equals + 1), item);
    }
  }
}

// The value of the query's first `token` parameter, if it has one.
std::optional<std::string_view> query_token(std::string_view target) {
  // A bare `token` without `=` counts as present with an empty value, so judge compares it instead
  // of moving on to the cookie.
  std::optional<std::string_view> found;
  for_each_pair(query_of(target), '&', [&found](std::string_view name, std::string_view value, std::string_view) {
    if (!found && name == token_parameter) found = value;
  });
  return found;
}

bool cookie_carries(std::string_view cookies, const Credentials& credentials) {
  bool carried = false;
  for_each_pair(cookies, ';', [&](std::string_view name, std::string_view value, std::string_view) {
    // Every cookie of the name is looked at: another local page may have set one of its own.
    if (name == credentials.cookie_name && constant_time_equal(value, credentials.token)) carried = true;
  });
  return carried;
}

// The scheme is matched in any case, as HTTP asks, and includes its space, so `Bearer` alone is
// too short and fails.
bool bearer_carries(std::string_view authorization, const Credentials& credentials) {
  constexpr std::string_view scheme = "Bearer ";
  if (authorization.size() < scheme.size() || !beast::iequals(authorization.substr(0, scheme.size()), scheme)) {
    return false;
  }
  return constant_time_equal(trim_spaces(authorization.substr(scheme.size())), credentials.token);
}

}  // namespace

Verdict judge(const RequestFacts& request, const Credentials& credentials) {
  static const std::vector<std::string> no_other_names;
  if (!is_allowed_host(request.host, no_other_names)) return Verdict::wrong_host;
  // A token in the query settles the verdict by itself: a wrong one is refused even when the
  // request also has a valid cookie.
  if (auto token = query_token(request.target)) {
    return constant_time_equal(*token, credentials.token) ? Verdict::token_link : Verdict::wrong_token;
  }
  if (cookie_carries(request.cookies, credentials) || bearer_carries(request.authorization, credentials)) {
    return Verdict::forward;
  }
  return Verdict::no_credentials;
}

// `/a?token=T&x=1&&y` becomes `/a?x=1&y`: the token and the empty item are skipped, and the others
// are copied unchanged. `/a?token=T` becomes `/a`.
std::string without_token(std::string_view target) {
  std::size_t mark = target.find('?');
  std::string kept(target.substr(0, mark));
  // The `?` is written only with the first item kept, after which the separator turns into `&`.
  char separator = '?';
  for_each_pair(query_of(target), '&', [&](std::string_view name, std::string_view, std::string_view item) {
    if (name == token_parameter || item.empty()) return;
    kept += separator;
    kept += item;
    separator = '&';
  });
  return kept;
}

std::string cookie_name(std::uint16_t port) { return "vorn_books_bridge_" + std::to_string(port); }

}  // namespace vorn::bridge
