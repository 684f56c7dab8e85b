#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "book_index.hpp"
#include "catalog.hpp"
#include "collection_store.hpp"
#include "core/expected.hpp"
#include "import_service.hpp"
#include "json_text.hpp"
#include "operation_log.hpp"
#include "rpc_error.hpp"

namespace vorn::standin {

// What the methods answer from.
struct Backend {
  const Catalog& catalog;
  ImportService& imports;
  CollectionStore& collections;
  OperationLog& log;
  BookIndex& index;
};

using Answer = Expected<void, RpcError>;

// A method appends its result text to `out`, or fails with the error to send.
// `params` is an object, or null when the call had none.
using Method = Answer (*)(const nlohmann::json& params, Backend& backend, std::string& out);

// Appends the result of a method's work, or fails with its error.
inline Answer append_outcome(const RpcOutcome<nlohmann::json>& outcome, std::string& out) {
  if (!outcome) return unexpected(outcome.error());
  out += dump(*outcome);
  return {};
}

struct NamedMethod {
  std::string_view name;
  Method method;
};

// The method of that name, or null.
Method find_method(std::string_view name);

}  // namespace vorn::standin
