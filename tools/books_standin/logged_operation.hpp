#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "json_text.hpp"
#include "methods.hpp"

namespace vorn::standin {

// An operation's result and a few words on it for the log.
struct Done {
  nlohmann::json result;
  std::string summary;
};
using Operation = RpcOutcome<Done> (*)(const nlohmann::json& params, Backend& backend);

// Runs the operation and records the call in the operation log, whatever its outcome.
template <Operation operation, const char* name>
Answer logged(const nlohmann::json& params, Backend& backend, std::string& out) {
  auto done = operation(params, backend);
  std::string asked = dump(params) + " → ";
  if (!done) {
    backend.log.record(name, false, asked + done.error().message);
    return unexpected(done.error());
  }
  backend.log.record(name, true, asked + done->summary);
  out += dump(done->result);
  return {};
}

}  // namespace vorn::standin
