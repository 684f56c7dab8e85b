#pragma once

#include <string_view>

#include "methods.hpp"

namespace vorn::standin {

// The operator's operations (collections.add, collections.scan,
// collections.process, collections.remove, search.query, admin.logs.get,
// admin.logs.clear), or null for another name. Every call of one but
// admin.logs.get is recorded in the operation log, failed ones too.
Method find_operation(std::string_view name);

}  // namespace vorn::standin
