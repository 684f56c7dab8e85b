#pragma once

#include <span>

#include "methods.hpp"

namespace vorn::standin {

// The methods by role; find_method looks in each.

// collections.add, collections.scan, collections.process, collections.remove,
// search.query, admin.logs.get, admin.logs.clear.
std::span<const NamedMethod> operation_methods();
// collections.getPage, collections.getImage, collections.getMetadata,
// collections.putMetadata.
std::span<const NamedMethod> collection_content_methods();
// books.list, books.get, books.getPages, books.getPage.
std::span<const NamedMethod> book_methods();
// books.scan, books.export, books.reindex, books.pdf.
std::span<const NamedMethod> book_operation_methods();

}  // namespace vorn::standin
