// The fast JSON reader and writer against nlohmann on arbitrary bytes: the
// same texts are accepted, with the same values (the last of repeated
// members), and a value is written exactly as nlohmann writes it.
#include "core/openrpc/transport/json_rpc.hpp"
#include "fuzz_check.hpp"

namespace vorn::fuzz {
namespace {

using openrpc::Json;

void check(std::string_view text) {
  auto ours = openrpc::parse_json(text);
  Json theirs = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!ours) {
    // Only the nesting bound is ours alone.
    require(theirs.is_discarded() || ours.error() == "recursion limit exceeded", "a text nlohmann reads is read");
    return;
  }
  require(!theirs.is_discarded(), "a text nlohmann refuses is refused");
  require(ours->value == theirs, "the same value as nlohmann");
  auto written = openrpc::write_json(ours->value);
  require(written.has_value() && *written == theirs.dump(), "written as nlohmann writes it");
}

}  // namespace
}  // namespace vorn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  vorn::fuzz::check(vorn::fuzz::as_text(data, size));
  return 0;
}
