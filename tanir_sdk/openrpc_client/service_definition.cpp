/*
 * Builds the JSON that describes a service to tanir. to_json calls one helper per section, and
 * each helper lists its members as name and value pairs, with the to_text overloads supplying the
 * words for the enums. The ordered JSON type keeps members in insertion order, so the order of the
 * lines in these helpers is the order of the output. own_service_definition fills in a name and a
 * command line and leaves the rest to the defaults of the structs.
 */
#include "openrpc_client/service_definition.hpp"

#include "core/utf8.hpp"

namespace vorn::tanir {

namespace {

using OrderedJson = nlohmann::ordered_json;

// An absent text becomes null, so its member stays in the object: an unset dir is written as
// "dir": null.
OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

// Starting from array() makes an empty vector come out as []; a default-constructed JSON value
// would be null.
OrderedJson list(const auto& values) {
  OrderedJson array = OrderedJson::array();
  for (const auto& value : values) array.push_back(value);
  return array;
}

// An empty map gives {}, and the keys follow the map's sorted order.
OrderedJson text_map(const std::map<std::string, std::string>& map) {
  OrderedJson object = OrderedJson::object();
  for (const auto& [key, value] : map) object[key] = value;
  return object;
}

// nlohmann turns a braced list into an object only if each element is a pair that starts with a
// string; one entry of another shape would make the whole value an array.
OrderedJson service_json(const ServiceSection& s) {
  return {{"name", s.name},
          {"exec", s.exec},
          {"dir", optional_text(s.dir)},
          {"oneshot", s.oneshot},
          {"env", text_map(s.env)},
          {"status", to_text(s.status)},
          {"class", to_text(s.class_)},
          {"critical", s.critical},
          {"ports", list(s.ports)},
          {"kill_others", s.kill_others},
          {"process_filters", list(s.process_filters)}};
}

OrderedJson dependencies_json(const DependencySection& d) {
  return {{"after", list(d.after)},
          {"requires", list(d.requires_)},
          {"wants", list(d.wants)},
          {"conflicts", list(d.conflicts)}};
}

OrderedJson lifecycle_json(const LifecycleSection& l) {
  return {{"restart", to_text(l.restart)},
          {"restart_delay_ms", l.restart_delay_ms},
          {"restart_delay_max_ms", l.restart_delay_max_ms},
          {"max_restarts", l.max_restarts},
          {"stability_period_ms", l.stability_period_ms},
          {"start_timeout_ms", l.start_timeout_ms},
          {"stop_timeout_ms", l.stop_timeout_ms},
          {"stop_signal", l.stop_signal}};
}

// `type` first, then the kind's own members, then the timing.
OrderedJson check_json(std::string_view type, const std::string& target, const CheckTiming& t,
                       std::optional<std::uint16_t> expect_status) {
  OrderedJson check = {{"type", type}, {"target", target}};
  // Added here because insertion order decides its place, between target and interval_ms. An HTTP
  // check left at its default still writes 0, since a plain number passed in makes the optional
  // hold a value.
  if (expect_status) check["expect_status"] = *expect_status;
  check["interval_ms"] = t.interval_ms;
  check["timeout_ms"] = t.timeout_ms;
  check["retries"] = t.retries;
  check["start_period_ms"] = t.start_period_ms;
  return check;
}

// No check gives null. Otherwise std::visit picks the overload for the kind held, and a kind added
// to HealthCheck without an overload here does not compile.
OrderedJson health_json(const std::optional<HealthCheck>& health) {
  if (!health) return nullptr;
  struct Writer {
    OrderedJson operator()(const HttpHealthCheck& c) const {
      return check_json("http", c.target, c.timing, c.expect_status);
    }
    OrderedJson operator()(const TcpHealthCheck& c) const { return check_json("tcp", c.target, c.timing, {}); }
    OrderedJson operator()(const ExecHealthCheck& c) const { return check_json("exec", c.target, c.timing, {}); }
  };
  return std::visit(Writer{}, *health);
}

OrderedJson logging_json(const LoggingSection& l) {
  return {{"buffer_lines", l.buffer_lines}, {"file", optional_text(l.file)}, {"forward", optional_text(l.forward)}};
}

}  // namespace

std::string_view to_text(DesiredStatus status) {
  switch (status) {
    case DesiredStatus::Start: return "start";
    case DesiredStatus::Stop: return "stop";
    case DesiredStatus::Ignore: return "ignore";
  }
  // Reached only by a value outside the enumerators, which gives empty text.
  return {};
}

// Whatever is not System reads "user", so a new enumerator needs a branch of its own.
std::string_view to_text(ServiceClass service_class) {
  return service_class == ServiceClass::System ? "system" : "user";
}

std::string_view to_text(RestartPolicy policy) {
  switch (policy) {
    case RestartPolicy::Always: return "always";
    case RestartPolicy::OnFailure: return "on-failure";
    case RestartPolicy::Never: return "never";
  }
  return {};
}

std::string serve_command_line(std::string_view executable_path) { return lossy_utf8(executable_path) + " serve"; }

ServiceDefinition own_service_definition(std::string_view service_name, std::string_view executable_path) {
  ServiceDefinition definition;
  definition.service.name = std::string(service_name);
  definition.service.exec = serve_command_line(executable_path);
  return definition;
}

nlohmann::ordered_json to_json(const ServiceDefinition& definition) {
  return {{"service", service_json(definition.service)},
          {"dependencies", dependencies_json(definition.dependencies)},
          {"lifecycle", lifecycle_json(definition.lifecycle)},
          {"health", health_json(definition.health)},
          {"logging", logging_json(definition.logging)}};
}

}  // namespace vorn::tanir
