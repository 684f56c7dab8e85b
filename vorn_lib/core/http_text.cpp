/*
 * Two small helpers for HTTP text, one narrowing a view without copying, the other looking up the
 * phrase for a status code.
 */
#include "core/http_text.hpp"

#include "core/net.hpp"

namespace vorn {

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Still points into the caller's text; blanks alone give an empty view.
  return text;
}

std::string_view reason_phrase(unsigned code) {
  // Beast's table predates 103 and 425 (RFC 8297, RFC 8470).
  if (code == 103) return "Early Hints";
  if (code == 425) return "Too Early";
  // Codes Beast does not list, such as 299, become unknown and end without a phrase.
  auto status = http::int_to_status(code);
  bool nonstandard = status == http::status::connection_closed_without_response ||
                     status == http::status::client_closed_request ||
                     status == http::status::network_connect_timeout_error;
  if (status == http::status::unknown || nonstandard) return {};
  return http::obsolete_reason(status);
}

}  // namespace vorn
