#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

// JSON-RPC 2.0 replies, with their members in one order everywhere: jsonrpc,
// id, then result or error. `id` is the request's id as JSON text ("null"
// when it could not be read); each call replaces what `out` held.

// Writes the reply up to the result's value, for a result written in place
// straight after; `end_result` closes the reply.
void begin_result(std::string& out, std::string_view id);
void end_result(std::string& out);

// `result` is compact JSON text.
void write_result(std::string& out, std::string_view id, std::string_view result);

// Writes the reply up to the error's message, for further members of the
// error object written in place straight after; `end_error` closes the reply.
// `message` is plain text, escaped here.
void begin_error(std::string& out, std::string_view id, std::int64_t code, std::string_view message);
void end_error(std::string& out);

// An error object without data.
void write_error(std::string& out, std::string_view id, std::int64_t code, std::string_view message);

}  // namespace vorn
