#pragma once

#include <string>
#include <string_view>

#include "core/net.hpp"
#include "supervisor.hpp"

namespace vorn::tanir_standin {

// One JSON-RPC 2.0 request body to its response body. Methods take
// positional params: service.set [definition], service.start [name],
// service.stop [name], service.status [name], logs.get [name, lines].
task<std::string> handle_rpc(Supervisor& supervisor, std::string_view body);

}  // namespace vorn::tanir_standin
