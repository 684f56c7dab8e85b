// The JSON-RPC response decoder on arbitrary bytes: it never throws or
// crashes, its outcome agrees with the parsed envelope, and a decoded result
// writes back to JSON that reads as the same value.
#include "core/openrpc/transport/json_rpc.hpp"
#include "fuzz_check.hpp"

namespace vorn::fuzz {
namespace {

using openrpc::Json;
using Kind = openrpc::OpenRpcError::Kind;

// Writes the value, parses that text and compares the two. The repeat check holds because a JSON
// object in memory has each name once, even if the input had repeated it.
void check_round_trip(const Json& value) {
  auto written = openrpc::write_json(value);
  require(written.has_value(), "a parsed value can be written");
  auto reread = openrpc::parse_json(*written);
  require(reread.has_value(), "a written value can be read");
  require(reread->value == value, "a written value reads back unchanged");
  require(reread->repeated.empty(), "a written value has no repeated member");
}

// Reads the text twice, as a bare envelope and through the decoder, and uses the envelope to tell
// which outcome the decoder must give.
void check(std::string_view text) {
  auto envelope = openrpc::parse_response(text);
  auto decoded = openrpc::decode_response<Json>(text);
  if (!envelope) {
    require(!decoded && decoded.error().kind() == Kind::Deserialization, "unreadable text is Deserialization");
    require(decoded.error().text() == "Deserialization error: Failed to parse response: " + envelope.error().message,
            "unreadable text names the reader's error");
    return;
  }
  // Tested before the result, so a text carrying both must decode to an Rpc error.
  if (envelope->error) {
    require(!decoded && decoded.error().kind() == Kind::Rpc, "an error object wins");
    const auto& error = decoded.error();
    require(error.code() == envelope->error->code && error.message() == envelope->error->message,
            "the error object passes unchanged");
    // A code of -32601 must give text starting with "RPC error -32601: ".
    require(error.text().starts_with("RPC error " + std::to_string(error.code()) + ": "), "RPC error text form");
    if (error.data()) check_round_trip(*error.data());
    return;
  }
  if (!envelope->result) {
    require(!decoded && decoded.error().kind() == Kind::InvalidResponse, "no result is InvalidResponse");
    return;
  }
  // Decoding into Json asks for no particular shape, so a mismatch cannot excuse a failure here.
  require(decoded.has_value(), "a result always fits the generic value");
  // Since the value must equal the envelope's and not be null, a text with "result": null has to
  // end in an earlier branch.
  require(*decoded == *envelope->result && !decoded->is_null(), "the result is the envelope's, never null");
  check_round_trip(*decoded);
}

}  // namespace
}  // namespace vorn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  vorn::fuzz::check(vorn::fuzz::as_text(data, size));
  return 0;
}
