// Reading books: the list, a definition, its pages, one page rendered.
#include <array>

#include "book_lookup.hpp"
#include "method_tables.hpp"

namespace vorn::standin {

namespace {

using json = nlohmann::json;

Answer books_list(const json&, Backend& backend, std::string& out) {
  out += backend.catalog.books();
  return {};
}

// Nothing is appended to out until the book is found, so a failed lookup leaves it as it was.
Answer books_get(const json& params, Backend& backend, std::string& out) {
  auto book = named_book(params, backend.catalog);
  if (!book) return unexpected(book.error());
  out += (*book)->text;
  return {};
}

Answer books_get_pages(const json& params, Backend& backend, std::string& out) {
  auto book = named_book(params, backend.catalog);
  if (!book) return unexpected(book.error());
  out += dump(pages_of(**book, backend.collections));
  return {};
}

// {namespace, book, page, collection, title, html}
RpcOutcome<json> rendered_page(const json& params, Backend& backend) {
  std::string_view library;
  std::string_view name;
  std::string_view page;
  auto checked = required_texts(params, {{"namespace", &library}, {"book", &name}, {"page", &page}});
  if (!checked) return unexpected(checked.error());
  // The library goes into this lookup, whereas named_book passes the name alone.
  auto book = backend.catalog.find_book(name, library);
  if (!book) return unexpected(book.error());
  auto found = backend.collections.book_page(name, collections_of(**book), page);
  if (!found) return found;
  // update overwrites members of the same name and keeps the rest, so the page's other fields stay
  // beside the three taken from the request.
  found->update({{"namespace", library}, {"book", name}, {"page", page}});
  return found;
}

Answer books_get_page(const json& params, Backend& backend, std::string& out) {
  return append_outcome(rendered_page(params, backend), out);
}

// The size must follow the entries: a fifth would not compile at 4, and a larger size would leave
// empty ones.
constexpr std::array<NamedMethod, 4> kMethods{{
    {"books.list", books_list},
    {"books.get", books_get},
    {"books.getPages", books_get_pages},
    {"books.getPage", books_get_page},
}};

}  // namespace

// The table has static storage, so the returned span stays valid after the call.
std::span<const NamedMethod> book_methods() { return kMethods; }

}  // namespace vorn::standin
