#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "held_collection.hpp"

namespace vorn::standin {

struct SearchQuery {
  std::string text;
  std::string library;  // empty: every library
  std::string book;     // empty: every book
  std::size_t limit = 20;
};

// A plain, case-insensitive text search over the pages' titles and texts,
// standing in for the server's vector search: a page's score is how often the
// query occurs in it, a title match counting twice. Best first, then in the
// order held: {query, total, results: [{score, collection, library, book,
// page, title, text}]}, `text` being the passage around the first match.
nlohmann::json search_pages(const std::vector<HeldCollection>& held, const SearchQuery& query);

}  // namespace vorn::standin
