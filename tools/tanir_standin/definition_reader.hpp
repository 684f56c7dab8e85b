#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/failure.hpp"
#include "openrpc_client/service_definition.hpp"

namespace vorn::tanir_standin {

// The parts of a service definition the stand-in acts on: the service's
// name, command line, directory and environment, its restart policy, stop
// signal and time-out, and its log buffer size. Members left out or null
// keep tanir's defaults; every other member is accepted and ignored.
Expected<tanir::ServiceDefinition, Failure> read_definition(const nlohmann::json& value);

}  // namespace vorn::tanir_standin
