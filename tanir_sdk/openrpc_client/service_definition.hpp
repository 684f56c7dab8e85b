#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::tanir {

// How tanir runs and supervises one service. Every member defaults to the
// value this program registers for itself, so only name and exec vary.

enum class DesiredStatus { Start, Stop, Ignore };
enum class ServiceClass { User, System };
enum class RestartPolicy { Always, OnFailure, Never };

std::string_view to_text(DesiredStatus status);
std::string_view to_text(ServiceClass service_class);
std::string_view to_text(RestartPolicy policy);

struct ServiceSection {
  std::string name;
  std::string exec;
  std::optional<std::string> dir;
  bool oneshot = false;
  std::map<std::string, std::string> env;
  DesiredStatus status = DesiredStatus::Start;
  ServiceClass class_ = ServiceClass::User;  // `class` on the wire
  bool critical = false;
  std::vector<std::uint16_t> ports;
  bool kill_others = false;
  std::vector<std::string> process_filters;
};

struct DependencySection {
  std::vector<std::string> after;
  std::vector<std::string> requires_;  // `requires` on the wire
  std::vector<std::string> wants;
  std::vector<std::string> conflicts;
};

struct LifecycleSection {
  RestartPolicy restart = RestartPolicy::OnFailure;
  std::uint64_t restart_delay_ms = 1000;
  std::uint64_t restart_delay_max_ms = 300000;
  std::uint32_t max_restarts = 10;
  std::uint64_t stability_period_ms = 30000;
  std::uint64_t start_timeout_ms = 30000;
  std::uint64_t stop_timeout_ms = 10000;
  std::string stop_signal = "SIGTERM";
};

// The timing shared by the three kinds of health check.
struct CheckTiming {
  std::uint64_t interval_ms = 0;
  std::uint64_t timeout_ms = 0;
  std::uint32_t retries = 0;
  std::uint64_t start_period_ms = 0;
};

struct HttpHealthCheck {
  std::string target;
  std::uint16_t expect_status = 0;
  CheckTiming timing;
};

struct TcpHealthCheck {
  std::string target;
  CheckTiming timing;
};

struct ExecHealthCheck {
  std::string target;
  CheckTiming timing;
};

using HealthCheck = std::variant<HttpHealthCheck, TcpHealthCheck, ExecHealthCheck>;

struct LoggingSection {
  std::uint64_t buffer_lines = 1000;
  std::optional<std::string> file;
  std::optional<std::string> forward;
};

struct ServiceDefinition {
  ServiceSection service;
  DependencySection dependencies;
  LifecycleSection lifecycle;
  std::optional<HealthCheck> health;
  LoggingSection logging;
};

// The command line tanir runs: the executable (invalid UTF-8 replaced by
// U+FFFD) and " serve", unquoted.
std::string serve_command_line(std::string_view executable_path);

// The definition this program registers: every member at its default.
ServiceDefinition own_service_definition(std::string_view service_name, std::string_view executable_path);

// Sections and members in declaration order, every member present.
nlohmann::ordered_json to_json(const ServiceDefinition& definition);

}  // namespace vorn::tanir
