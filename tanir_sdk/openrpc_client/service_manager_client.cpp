/*
 * Carries out calls to tanir over a shared transport. connect_service_manager finds the socket
 * path, opens the transport and wraps it in a client. Each method then builds a positional params
 * array and awaits the transport's call, whose template argument names the record the result is
 * read into; the outcome goes back to the caller unchanged.
 */
#include "openrpc_client/service_manager_client.hpp"

#include "openrpc_client/socket_path.hpp"

namespace vorn::tanir {

namespace {

// Even a single argument travels in an array: web is sent as ["web"].
Json name_param(std::string name) { return Json::array({std::move(name)}); }

}  // namespace

// The coroutine holds only a reference to definition, so the caller must keep it alive until the
// body has converted it.
task<RpcResult<ServiceSetOutput>> ServiceManagerClient::service_set(const ServiceDefinition& definition) {
  // Built outside the co_await: GCC 12 rejects an initializer list inside it.
  // Ordered, so the definition keeps its members in declaration order.
  auto params = nlohmann::ordered_json::array({to_json(definition)});
  co_return co_await transport_->call<ServiceSetOutput>("service.set", params);
}

task<RpcResult<ServiceStartOutput>> ServiceManagerClient::service_start(std::string name) {
  co_return co_await transport_->call<ServiceStartOutput>("service.start", name_param(std::move(name)));
}

task<RpcResult<ServiceStopOutput>> ServiceManagerClient::service_stop(std::string name) {
  co_return co_await transport_->call<ServiceStopOutput>("service.stop", name_param(std::move(name)));
}

task<RpcResult<ServiceStatusOutput>> ServiceManagerClient::service_status(std::string name) {
  co_return co_await transport_->call<ServiceStatusOutput>("service.status", name_param(std::move(name)));
}

task<RpcResult<LogsGetOutput>> ServiceManagerClient::logs_get(std::optional<std::string> name,
                                                              std::optional<std::int64_t> lines) {
  co_return co_await transport_->call<LogsGetOutput>("logs.get", logs_get_params(name, lines));
}

// Name web with 50 lines gives ["web",50]; with neither, the array is empty.
Json logs_get_params(const std::optional<std::string>& name, std::optional<std::int64_t> lines) {
  Json params = Json::array();
  if (name) params.push_back(*name);
  if (lines) params.push_back(*lines);
  return params;
}

task<Expected<ServiceManagerClient, Failure>> connect_service_manager() {
  // Kept in a local so that the failure names the very path that was tried.
  auto path = service_manager_socket_path();
  auto transport = co_await openrpc::OpenRpcTransport::connect(path);
  if (!transport) co_return fail("Failed to connect to tanir at " + path + ": " + transport.error().text());
  co_return ServiceManagerClient(std::move(*transport));
}

}  // namespace vorn::tanir
