#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "held_collection.hpp"
#include "rpc_error.hpp"

namespace vorn::standin {

// Reads over the held collections; the caller holds the store's lock.

// Result of collections.getPage: {collection, pageId, book, title, html}.
RpcOutcome<nlohmann::json> collection_page(const HeldCollection& held, std::string_view page_id);

// The pages that the collections named in `collections` (an array of names;
// those not held are passed over) give `book`, in that order:
// [{pagename, title, collection}], `title` as page_title gives it.
nlohmann::json book_pages(const std::vector<HeldCollection>& held, std::string_view book,
                          const nlohmann::json& collections);

// Page `page` among those: {collection, title, html}.
RpcOutcome<nlohmann::json> book_page(const std::vector<HeldCollection>& held, std::string_view book,
                                     const nlohmann::json& collections, std::string_view page);

}  // namespace vorn::standin
