#pragma once

#include <nlohmann/json.hpp>

#include "catalog.hpp"
#include "collection_store.hpp"
#include "params.hpp"

namespace vorn::standin {

// The book that params.name names, in any library.
inline RpcOutcome<const Catalog::Book*> named_book(const nlohmann::json& params, const Catalog& catalog) {
  std::string_view name;
  if (auto checked = required_text(params, "name", name); !checked) return unexpected(checked.error());
  return catalog.find_book(name);
}

// The collections a book's definition names, an empty array when it names none.
inline nlohmann::json collections_of(const Catalog::Book& book) {
  return book.definition.value("collections", nlohmann::json::array());
}

// The book's pages as its collections hold them now.
inline nlohmann::json pages_of(const Catalog::Book& book, const CollectionStore& collections) {
  return collections.book_pages(book.name(), collections_of(book));
}

}  // namespace vorn::standin
