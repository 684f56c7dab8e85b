/*
 * Reads tanir's results into typed records and writes a status back out as JSON. Each from_result
 * passes read_record the record's name and a table that ties JSON member names to struct fields,
 * so a new field needs an entry there to be read. The two text functions share status_object and
 * differ only in their indentation.
 */
#include "openrpc_client/service_records.hpp"

#include <nlohmann/json.hpp>

namespace vorn::tanir {

namespace {

nlohmann::ordered_json status_object(const ServiceStatusOutput& status) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  // Tests whether the optional holds a value, not the value itself, so an exit code of 0 is still
  // written. With only that set besides name and state, the result is
  // {"exit_code":0,"name":"web","state":"exited"}.
  auto put = [&object](const char* name, const auto& value) {
    if (value) object[name] = *value;
  };
  put("error", status.error);
  put("exit_code", status.exit_code);
  object["name"] = status.name;
  put("pid", status.pid);
  put("restarts", status.restarts);
  object["state"] = status.state;
  return object;
}

}  // namespace

Expected<ServiceSetOutput, Failure> ServiceSetOutput::from_result(const Json& result, const RepeatedMembers& repeated) {
  using R = ServiceSetOutput;
  return read_record("ServiceSetOutput", result, repeated, Member{"name", &R::name}, Member{"path", &R::path},
                     Member{"warnings", &R::warnings});
}

Expected<ServiceStartOutput, Failure> ServiceStartOutput::from_result(const Json& result,
                                                                      const RepeatedMembers& repeated) {
  return read_record("ServiceStartOutput", result, repeated, Member{"ok", &ServiceStartOutput::ok});
}

Expected<ServiceStopOutput, Failure> ServiceStopOutput::from_result(const Json& result,
                                                                    const RepeatedMembers& repeated) {
  return read_record("ServiceStopOutput", result, repeated, Member{"ok", &ServiceStopOutput::ok});
}

Expected<ServiceStatusOutput, Failure> ServiceStatusOutput::from_result(const Json& result,
                                                                        const RepeatedMembers& repeated) {
  using R = ServiceStatusOutput;
  return read_record("ServiceStatusOutput", result, repeated, Member{"error", &R::error},
                     Member{"exit_code", &R::exit_code}, Member{"name", &R::name}, Member{"pid", &R::pid},
                     Member{"restarts", &R::restarts}, Member{"state", &R::state});
}

Expected<LogsGetOutput, Failure> LogsGetOutput::from_result(const Json& result, const RepeatedMembers& repeated) {
  return read_record("LogsGetOutput", result, repeated, Member{"logs", &LogsGetOutput::logs});
}

std::string to_json_text(const ServiceStatusOutput& status) {
  // An indent of -1 puts everything on one line. The replace handler writes U+FFFD for invalid
  // UTF-8, where nlohmann's default handler would throw.
  return status_object(status).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string to_indented_json_text(const ServiceStatusOutput& status) {
  return status_object(status).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vorn::tanir
