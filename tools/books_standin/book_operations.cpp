// Acting on books: scanning for definitions, exporting, reindexing, the PDF.
// The stand-in writes no file; each result says what a books server would do.
#include <array>

#include "book_files.hpp"
#include "book_lookup.hpp"
#include "logged_operation.hpp"
#include "method_tables.hpp"

namespace vorn::standin {

namespace {

using json = nlohmann::json;
using Kind = json::value_t;

// The stand-in's book definitions are its data's, so a scan finds them all
// again and changes nothing: {namespace (when given), found, added, updated,
// removed, books: [names]}.
RpcOutcome<Done> scan(const json& params, Backend& backend) {
  if (auto checked = check_members(params, {{"namespace", Kind::string}}); !checked) {
    return unexpected(checked.error());
  }
  std::string_view library = text_of(params, "namespace");
  if (!library.empty() && backend.catalog.library(library) == nullptr) return not_found("Library", library);
  json names = json::array();
  for (const Catalog::Book* book : backend.catalog.books_of(library)) names.push_back(book->name());
  json result = {{"found", names.size()}, {"added", 0}, {"updated", 0}, {"removed", 0}, {"books", names}};
  if (!library.empty()) result["namespace"] = library;
  return Done{std::move(result), "found " + std::to_string(names.size()) + " book(s)"};
}

RpcOutcome<Done> export_book(const json& params, Backend& backend) {
  std::string_view name;
  if (auto checked = required_text(params, "name", name); !checked) return unexpected(checked.error());
  if (auto checked = check_members(params, {{"namespace", Kind::string}}); !checked) {
    return unexpected(checked.error());
  }
  auto book = backend.catalog.find_book(name, text_of(params, "namespace"));
  if (!book) return unexpected(book.error());
  json result = export_result(**book);
  std::string summary = std::to_string(result["files"].size()) + " file(s) named, none written";
  return Done{std::move(result), std::move(summary)};
}

// {force, booksIndexed, booksSkipped, pagesIndexed}: without force a book
// whose pages have not changed since the last reindex is skipped.
RpcOutcome<Done> reindex(const json& params, Backend& backend) {
  if (auto checked = check_members(params, {{"force", Kind::boolean}}); !checked) return unexpected(checked.error());
  bool force = flag_of(params, "force");
  std::vector<BookIndex::Entry> entries;
  for (const Catalog::Book* book : backend.catalog.books_of({})) {
    json pages = pages_of(*book, backend.collections);
    entries.push_back({book->name(), book_digest(*book, pages), pages.size()});
  }
  BookIndex::Counts counts = backend.index.reindex(entries, force);
  std::string summary = "indexed " + std::to_string(counts.indexed) + " book(s), " + std::to_string(counts.pages) +
                        " page(s); skipped " + std::to_string(counts.skipped);
  return Done{{{"force", force},
               {"booksIndexed", counts.indexed},
               {"booksSkipped", counts.skipped},
               {"pagesIndexed", counts.pages}},
              std::move(summary)};
}

RpcOutcome<Done> pdf(const json& params, Backend& backend) {
  auto book = named_book(params, backend.catalog);
  if (!book) return unexpected(book.error());
  json result = pdf_result(**book, pages_of(**book, backend.collections));
  std::string summary = "cached " + result["hash"].get<std::string>() + ", nothing written";
  return Done{std::move(result), std::move(summary)};
}

constexpr char kScan[] = "books.scan";
constexpr char kExport[] = "books.export";
constexpr char kReindex[] = "books.reindex";
constexpr char kPdf[] = "books.pdf";

constexpr std::array<NamedMethod, 4> kMethods{{
    {kScan, logged<scan, kScan>},
    {kExport, logged<export_book, kExport>},
    {kReindex, logged<reindex, kReindex>},
    {kPdf, logged<pdf, kPdf>},
}};

}  // namespace

std::span<const NamedMethod> book_operation_methods() { return kMethods; }

}  // namespace vorn::standin
