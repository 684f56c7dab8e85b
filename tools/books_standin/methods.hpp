#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "catalog.hpp"
#include "collection_store.hpp"
#include "core/expected.hpp"
#include "import_service.hpp"
#include "operation_log.hpp"
#include "rpc_error.hpp"

namespace vorn::standin {

// What the methods answer from.
struct Backend {
  const Catalog& catalog;
  ImportService& imports;
  CollectionStore& collections;
  OperationLog& log;
};

using Answer = Expected<void, RpcError>;

// A method appends its result text to `out`, or fails with the error to send.
// `params` is an object, or null when the call had none.
using Method = Answer (*)(const nlohmann::json& params, Backend& backend, std::string& out);

// The method of that name, or null.
Method find_method(std::string_view name);

}  // namespace vorn::standin
