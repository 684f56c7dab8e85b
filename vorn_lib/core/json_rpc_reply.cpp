/*
 * Replies are concatenated straight into the caller's string, without building a JSON value: the
 * head first, then the result or error member, last the braces still open. Each begin call needs
 * its own end call, since a result leaves one brace open and an error two.
 */
#include "core/json_rpc_reply.hpp"

#include "core/json/json_text.hpp"

namespace vorn {

namespace {

void write_head(std::string& out, std::string_view id) {
  // `id` goes in verbatim, so it must already be valid JSON.
  out.assign(R"({"jsonrpc":"2.0","id":)");
  out += id;
}

}  // namespace

void begin_result(std::string& out, std::string_view id) {
  write_head(out, id);
  out += R"(,"result":)";
}

void end_result(std::string& out) { out += '}'; }

void write_result(std::string& out, std::string_view id, std::string_view result) {
  begin_result(out, id);
  out += result;
  end_result(out);
}

void begin_error(std::string& out, std::string_view id, std::int64_t code, std::string_view message) {
  write_head(out, id);
  out += R"(,"error":{"code":)";
  out += std::to_string(code);
  out += R"(,"message":")";
  json::append_string_content(out, message);
  out += '"';
}

void end_error(std::string& out) { out += "}}"; }

void write_error(std::string& out, std::string_view id, std::int64_t code, std::string_view message) {
  begin_error(out, id, code, message);
  end_error(out);
}

}  // namespace vorn
