// tanir's result records decoded from arbitrary response texts: the envelope
// is judged as for the generic value, every decoded member equals the member
// of the generic result it came from, and a status writes back to JSON that
// decodes to the same record.
#include "core/openrpc/transport/json_rpc.hpp"
#include "fuzz_check.hpp"
#include "openrpc_client/service_records.hpp"

namespace vorn::fuzz {
namespace {

using openrpc::Json;
using openrpc::RpcResult;
using tanir::Member;

template <class T>
bool same(const Json* value, const T& field) {
  if constexpr (tanir::detail::IsOptional<T>::value) {
    if (!field) return value == nullptr || value->is_null();
    return value != nullptr && Json(*field) == *value;
  } else {
    return value != nullptr && Json(field) == *value;
  }
}

// The record decodes exactly when the generic result does and holds the
// values found at its members' places.
template <class R, class... T>
void check_record(std::string_view text, const RpcResult<Json>& generic, Member<R, T>... members) {
  auto typed = openrpc::decode_response<R>(text);
  if (!generic) {
    bool from_result = !typed && typed.error().message().starts_with("Failed to deserialize result: ");
    require(!typed && !from_result && typed.error().text() == generic.error().text(),
            "envelope failures do not depend on the record");
    return;
  }
  if (!typed) {
    require(typed.error().message().starts_with("Failed to deserialize result: "), "record failures name the result");
    return;
  }
  const Json& result = *generic;
  require(result.is_object() || (result.is_array() && result.size() == sizeof...(T)), "only objects and full arrays");
  std::size_t index = 0;
  auto member_matches = [&](const auto& member) {
    const Json* value = nullptr;
    if (result.is_array()) {
      value = &result[index];
    } else if (auto found = result.find(member.name); found != result.end()) {
      value = &*found;
    }
    ++index;
    require(same(value, (*typed).*member.field), "a decoded member equals its JSON value");
  };
  (member_matches(members), ...);
}

void check_status_round_trip(std::string_view text) {
  auto status = openrpc::decode_response<tanir::ServiceStatusOutput>(text);
  if (!status) return;
  std::string written = tanir::to_json_text(*status);
  auto again =
      openrpc::decode_response<tanir::ServiceStatusOutput>(R"({"jsonrpc":"2.0","id":1,"result":)" + written + "}");
  require(again.has_value() && tanir::to_json_text(*again) == written, "a written status decodes to itself");
}

void check(std::string_view text) {
  using namespace tanir;
  auto generic = openrpc::decode_response<Json>(text);
  check_record(text, generic, Member{"name", &ServiceSetOutput::name}, Member{"path", &ServiceSetOutput::path},
               Member{"warnings", &ServiceSetOutput::warnings});
  check_record(text, generic, Member{"ok", &ServiceStartOutput::ok});
  check_record(text, generic, Member{"ok", &ServiceStopOutput::ok});
  using S = ServiceStatusOutput;
  check_record(text, generic, Member{"error", &S::error}, Member{"exit_code", &S::exit_code}, Member{"name", &S::name},
               Member{"pid", &S::pid}, Member{"restarts", &S::restarts}, Member{"state", &S::state});
  check_record(text, generic, Member{"logs", &LogsGetOutput::logs});
  check_status_round_trip(text);
}

}  // namespace
}  // namespace vorn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  vorn::fuzz::check(vorn::fuzz::as_text(data, size));
  return 0;
}
