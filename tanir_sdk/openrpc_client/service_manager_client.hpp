#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/expected.hpp"
#include "core/failure.hpp"
#include "core/net.hpp"
#include "core/openrpc/transport/transport.hpp"
#include "openrpc_client/service_definition.hpp"
#include "openrpc_client/service_records.hpp"

namespace vorn::tanir {

using openrpc::RpcResult;

// tanir's five methods over one transport; positional params throughout.
// Opened for one use and dropped: the ids of its requests count from 1.
class ServiceManagerClient {
 public:
  explicit ServiceManagerClient(std::shared_ptr<openrpc::OpenRpcTransport> transport)
      : transport_(std::move(transport)) {}

  task<RpcResult<ServiceSetOutput>> service_set(const ServiceDefinition& definition);
  task<RpcResult<ServiceStartOutput>> service_start(std::string name);
  task<RpcResult<ServiceStopOutput>> service_stop(std::string name);
  task<RpcResult<ServiceStatusOutput>> service_status(std::string name);
  task<RpcResult<LogsGetOutput>> logs_get(std::optional<std::string> name, std::optional<std::int64_t> lines);

 private:
  std::shared_ptr<openrpc::OpenRpcTransport> transport_;
};

// Parameters of "logs.get": absent values are left out, never sent as null.
Json logs_get_params(const std::optional<std::string>& name, std::optional<std::int64_t> lines);

// Probes tanir's socket at the current path; the failure reads
// "Failed to connect to tanir at <path>: <transport error>".
task<Expected<ServiceManagerClient, Failure>> connect_service_manager();

}  // namespace vorn::tanir
