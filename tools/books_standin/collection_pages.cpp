/*
 * Finds pages inside the held collections and builds JSON results from them, either within one
 * collection or across the several that a book names. The reads by book share one walk,
 * each_book_page, whose callback decides whether to go on. A page is passed around as its
 * collection and index, because page_html takes that pair. Nothing here locks or keeps references
 * after returning.
 */
#include "collection_pages.hpp"

#include <algorithm>

#include "page_html.hpp"

namespace vorn::standin {

namespace {

using json = nlohmann::json;

// Calls `each(collection, index)` for every page of `book` in the named collections, in order,
// until it returns true.
template <class Each>
void each_book_page(const std::vector<HeldCollection>& held, std::string_view book, const json& collections,
                    Each each) {
  // The order of `collections` decides the order of the pages, and a name listed twice is walked
  // twice.
  for (const json& name : collections) {
    auto found = std::find_if(held.begin(), held.end(), [&](const HeldCollection& h) { return name == h.name(); });
    if (found == held.end()) continue;
    const json& pages = found->detail["pages"];
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // A page without a `book` counts as having an empty one. The return leaves both loops, so
      // later collections are not visited either.
      if (pages[i].value("book", "") == book && each(*found, i)) return;
    }
  }
}

}  // namespace

RpcOutcome<json> collection_page(const HeldCollection& held, std::string_view page_id) {
  const json& pages = held.detail["pages"];
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The first page with this name wins if several share it.
    if (pages[i].value("pagename", "") != page_id) continue;
    return json{{"collection", held.name()},
                {"pageId", page_id},
                {"book", pages[i].value("book", "")},
                {"title", page_title(pages[i])},
                {"html", page_html(held, i)}};
  }
  return not_found("Page", page_id);
}

json book_pages(const std::vector<HeldCollection>& held, std::string_view book, const json& collections) {
  json pages = json::array();
  each_book_page(held, book, collections, [&](const HeldCollection& collection, std::size_t i) {
    const json& page = collection.detail["pages"][i];
    pages.push_back(
        {{"pagename", page.value("pagename", "")}, {"title", page_title(page)}, {"collection", collection.name()}});
    // False keeps the walk going, so that every matching page is gathered.
    return false;
  });
  return pages;
}

RpcOutcome<json> book_page(const std::vector<HeldCollection>& held, std::string_view book, const json& collections,
                           std::string_view page) {
  // Stays null until a page matches, which is how a miss is told from a hit after the walk.
  json found;
  each_book_page(held, book, collections, [&](const HeldCollection& collection, std::size_t i) {
    const json& entry = collection.detail["pages"][i];
    if (entry.value("pagename", "") != page) return false;
    found = {{"collection", collection.name()}, {"title", page_title(entry)}, {"html", page_html(collection, i)}};
    // Stops at the first match: if two collections have the page, the one named earlier in
    // `collections` supplies it.
    return true;
  });
  if (found.is_null()) return not_found("Page", page);
  return found;
}

}  // namespace vorn::standin
