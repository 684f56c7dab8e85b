#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "openrpc_client/record_reader.hpp"

namespace vorn::tanir {

// The `result` records of tanir's methods. Each decodes through the
// transport's ResultReader hook.

struct ServiceSetOutput {
  std::string name;
  std::optional<std::string> path;
  std::optional<std::vector<std::string>> warnings;

  static Expected<ServiceSetOutput, Failure> from_result(const Json& result, const RepeatedMembers& repeated);
};

struct ServiceStartOutput {
  bool ok = false;

  static Expected<ServiceStartOutput, Failure> from_result(const Json& result, const RepeatedMembers& repeated);
};

struct ServiceStopOutput {
  bool ok = false;

  static Expected<ServiceStopOutput, Failure> from_result(const Json& result, const RepeatedMembers& repeated);
};

// Declared in alphabetical order, which is also the order it is written in.
struct ServiceStatusOutput {
  std::optional<std::string> error;
  std::optional<std::int64_t> exit_code;
  std::string name;
  std::optional<std::int64_t> pid;
  std::optional<std::int64_t> restarts;
  std::string state;

  static Expected<ServiceStatusOutput, Failure> from_result(const Json& result, const RepeatedMembers& repeated);
};

struct LogsGetOutput {
  std::vector<std::string> logs;

  static Expected<LogsGetOutput, Failure> from_result(const Json& result, const RepeatedMembers& repeated);
};

// The status as one compact JSON object, absent members left out.
std::string to_json_text(const ServiceStatusOutput& status);
// The same members, one per line, indented by two blanks: `"name": value`.
std::string to_indented_json_text(const ServiceStatusOutput& status);

}  // namespace vorn::tanir
