#include "main/rpc_proxy.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/json/member_spans.hpp"
#include "core/json/written_form.hpp"
#include "core/json_rpc_reply.hpp"
#include "core/large_buffers.hpp"
#include "core/openrpc/transport/json_rpc.hpp"

namespace vorn::ui {

namespace {

using json::append_written;
using json::MemberSpans;
using openrpc::Json;

constexpr std::array<std::string_view, 3> call_members{"method", "params", "id"};
enum CallMember { method, params, call_id };

constexpr std::array<std::string_view, 4> answer_members{"jsonrpc", "result", "error", "id"};
enum AnswerMember { jsonrpc, result, error, answer_id };

// Values read from UTF-8 text are valid UTF-8; replacing keeps the writer from
// ever throwing inside the handler should one not be.
void append_json(std::string& out, const Json& value) {
  std::size_t start = out.size();
  if (openrpc::append_json(out, value)) return;
  out.resize(start);
  out += openrpc::write_json_lossy(value);
}

// Room for the envelope around the id and the first members, so that small
// replies are written without growing the string; a large reply's block
// goes back to the kernel once sent.
std::string reply_buffer(std::string_view id, std::size_t rest) {
  std::string reply;
  reply.reserve(answer_capacity(64 + id.size() + rest));
  return reply;
}

bool is_string(const json::MemberSpan& span) { return !span.text.empty() && span.text.front() == '"'; }

// The member's value as the writer writes it where `taken`, else `otherwise`.
void append_or(std::string& out, const json::MemberSpan& span, bool taken, std::string_view otherwise) {
  if (taken) {
    append_written(out, span);
  } else {
    out.append(otherwise);
  }
}

// An id the response record takes: an unsigned 64-bit integer, or -0.
bool is_response_id(std::string_view text) {
  std::uint64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  bool digits_only = error == std::errc() && end == text.data() + text.size() && text.front() != '-';
  return digits_only || text == "-0";
}

// A response that is a result and nothing the record reader would refuse:
// then the result's bytes are the reply's. Anything else takes the reader.
bool is_plain_result(const MemberSpans& answer) {
  if (!answer.top_is_object()) return false;
  for (std::size_t i = 0; i < answer_members.size(); ++i) {
    if (answer[i].count > 1) return false;
  }
  const auto& result_span = answer[result];
  bool no_error = answer[error].count == 0 || answer[error].text == "null";
  return is_string(answer[jsonrpc]) && answer[answer_id].count == 1 && is_response_id(answer[answer_id].text) &&
         no_error && result_span.count == 1 && result_span.text != "null";
}

// Whether a text was written with whitespace between its tokens, as its
// first member name tells: whitespace before it, or on either side of the
// colon after it. (A string's own spaces say nothing.)
bool is_spaced(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t open = text.find('"');
  std::size_t close = open == text.npos ? open : text.find('"', open + 1);
  if (close == text.npos) return false;
  std::string_view before = text.substr(0, open), after = text.substr(close + 1, 2);
  return std::any_of(before.begin(), before.end(), is_space) || std::any_of(after.begin(), after.end(), is_space);
}

// The answer checked whole, and its members found; true when it is a plain
// result.
bool scan_for_result(MemberSpans& read, std::string_view answer) { return read.scan(answer) && is_plain_result(read); }

// The reply to anything but a plain result, from the answer read as a record.
std::string record_reply(std::string_view id, std::string_view answer) {
  return compose_reply(id, openrpc::decode_response<Json>(answer));
}

// The reply from a result that the scan of the answer found plain.
std::string result_reply(std::string_view id, const json::MemberSpan& result_span) {
  std::string reply = reply_buffer(id, result_span.text.size());
  begin_result(reply, id);
  append_written(reply, result_span);
  end_result(reply);
  return reply;
}

}  // namespace

std::optional<BrowserCall> read_call(std::string_view body) {
  MemberSpans call(call_members);
  if (!call.scan(body)) return std::nullopt;
  BrowserCall read;
  std::string& request = read.request;
  request.reserve(48 + call[method].text.size() + call[params].text.size());
  request.assign(R"({"jsonrpc":"2.0","method":)");
  append_or(request, call[method], is_string(call[method]), R"("")");
  request.append(R"(,"params":)");
  append_or(request, call[params], call[params].count != 0, "{}");
  request.append(R"(,"id":1})");
  append_or(read.id, call[call_id], call[call_id].count != 0, "null");
  return read;
}

std::string backend_unavailable_reply(std::string_view id) {
  std::string reply = reply_buffer(id, 0);
  write_error(reply, id, -32000, "Backend unavailable");
  return reply;
}

std::string server_error_reply(std::string_view id, std::int64_t code, std::string_view message,
                               const std::optional<Json>& data) {
  std::string reply = reply_buffer(id, 64 + message.size());
  begin_error(reply, id, code, message);
  if (data) {
    reply.append(R"(,"data":)");
    append_json(reply, *data);
  }
  end_error(reply);
  return reply;
}

std::string compose_reply(std::string_view id, const openrpc::RpcResult<Json>& outcome) {
  if (outcome) {
    std::string reply = reply_buffer(id, 64);
    begin_result(reply, id);
    append_json(reply, *outcome);
    end_result(reply);
    return reply;
  }
  const auto& failure = outcome.error();
  if (failure.kind() == openrpc::OpenRpcError::Kind::Rpc) {
    return server_error_reply(id, failure.code(), failure.message(), failure.data());
  }
  // The cause stays here: the browser only learns that the backend failed.
  return backend_unavailable_reply(id);
}

std::string reply_for_answer(std::string_view id, std::string_view answer) {
  MemberSpans read(answer_members);
  return scan_for_result(read, answer) ? result_reply(id, read[result]) : record_reply(id, answer);
}

// A large answer written with spaces is rewritten as it is scanned, in one
// pass. Of another, the result's bytes move to just after the reply's head
// where they are the writer's: no second buffer of the answer's size to
// fault in, copy into and give back.
std::string reply_for_answer(std::string_view id, std::string&& answer) {
  if (answer.size() <= one_read_bytes) return reply_for_answer(id, std::string_view(answer));
  MemberSpans read(answer_members);
  if (is_spaced(answer)) {
    std::string reply = reply_buffer(id, answer.size());
    begin_result(reply, id);
    if (!json::scan_writing_member(read, answer, result, reply) || !is_plain_result(read)) {
      return record_reply(id, answer);
    }
    end_result(reply);
    return reply;
  }
  if (!scan_for_result(read, answer)) return record_reply(id, answer);
  const auto& result_span = read[result];
  if (!result_span.written_form) return result_reply(id, result_span);
  std::size_t at = static_cast<std::size_t>(result_span.text.data() - answer.data());
  std::string head;
  begin_result(head, id);
  answer.resize(at + result_span.text.size());
  answer.replace(0, at, head);
  end_result(answer);
  return std::move(answer);
}

}  // namespace vorn::ui
