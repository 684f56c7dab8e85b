#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "catalog.hpp"

namespace vorn::standin {

// The files a book's PDF and its export would be; the stand-in writes none
// of them, and every result says so in `written` false and a `message`.

// 16 hex digits that change when the book's pages change (their collection,
// page name or title), and are the same on every run while they do not.
std::string book_digest(const Catalog::Book& book, const nlohmann::json& pages);

// Result of books.pdf: {name, namespace, hash, path, pageCount, cached true,
// written false, message}; `path` is the cache file named by `hash`.
nlohmann::json pdf_result(const Catalog::Book& book, const nlohmann::json& pages);

// Result of books.export: {name, namespace, formats, files: [{format, path}],
// written false, message}; `formats` are the definition's `exportFormats`,
// else html and pdf.
nlohmann::json export_result(const Catalog::Book& book);

}  // namespace vorn::standin
