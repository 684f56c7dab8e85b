/*
 * Searches the held collections' pages for a piece of text, ignoring case, and returns the best
 * matches as JSON. The query is lowered once, then each collection's pages are filtered, scored
 * and turned into hits in one shared list. That list is sorted by score and cut to the query's
 * limit only at the end, so the total covers every hit.
 */
#include "page_search.hpp"

#include <algorithm>
#include <cctype>

namespace vorn::standin {

namespace {

using json = nlohmann::json;

// How much of the text is shown before and after the first match.
constexpr std::size_t kBefore = 60;
constexpr std::size_t kAfter = 140;

// Works byte by byte and keeps the length, so an offset found in the lowered copy also fits the
// original text.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Counts matches that do not overlap: "aaaa" holds "aa" twice, since each search resumes after the
// whole needle. The needle must not be empty.
std::size_t occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Moves a cut off the middle of a UTF-8 sequence.
std::size_t char_start(const std::string& text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

std::string passage(const std::string& text, std::size_t match) {
  // Only the title matched, so the passage starts at the top of the text. Otherwise a match at 100
  // in 500 bytes of ASCII gives bytes 40 to 240, with an ellipsis at both ends.
  if (match == std::string::npos) match = 0;
  std::size_t begin = char_start(text, match > kBefore ? match - kBefore : 0);
  std::size_t end = char_start(text, std::min(text.size(), match + kAfter));
  std::string out = text.substr(begin, end - begin);
  std::replace(out.begin(), out.end(), '\n', ' ');
  if (begin > 0) out.insert(0, "…");
  if (end < text.size()) out += "…";
  return out;
}

struct Hit {
  std::size_t score;
  json entry;
};

// A collection without a namespace, or a page without a book, passes only when that filter is
// empty.
bool wanted(const json& detail, const json& page, const SearchQuery& query) {
  if (!query.library.empty() && detail.value("namespace", "") != query.library) return false;
  return query.book.empty() || page.value("book", "") == query.book;
}

void search_collection(const HeldCollection& held, const SearchQuery& query, const std::string& needle,
                       std::vector<Hit>& hits) {
  const json& pages = held.detail["pages"];
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const json& page = pages[i];
    if (!wanted(held.detail, page, query)) continue;
    std::string title = page.value("title", "");
    if (title.empty()) title = page.value("pagename", "");
    // Texts are paired with pages by index, and there may be fewer of them. A page without one
    // shows its title as the passage, but the title is not counted again as text.
    bool has_text = i < held.texts.size();
    const std::string& text = has_text ? held.texts[i] : title;
    std::string lowered_text = lowered(text);
    // One match in the title and three in the text score 2 * 1 + 3 = 5.
    std::size_t score = 2 * occurrences(lowered(title), needle) + (has_text ? occurrences(lowered_text, needle) : 0);
    if (score == 0) continue;
    json entry = {{"score", score},
                  {"collection", held.name()},
                  {"book", page.value("book", "")},
                  {"page", page.value("pagename", "")},
                  {"title", title},
                  {"text", passage(text, lowered_text.find(needle))}};
    if (held.detail.contains("namespace")) entry["library"] = held.detail["namespace"];
    hits.push_back({score, std::move(entry)});
  }
}

}  // namespace

json search_pages(const std::vector<HeldCollection>& held, const SearchQuery& query) {
  std::string needle = lowered(query.text);
  std::vector<Hit> hits;
  for (const HeldCollection& collection : held) search_collection(collection, query, needle, hits);
  // A stable sort keeps pages of equal score in the order held.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  json results = json::array();
  for (std::size_t i = 0; i < hits.size() && i < query.limit; ++i) results.push_back(std::move(hits[i].entry));
  return {{"query", query.text}, {"total", hits.size()}, {"results", std::move(results)}};
}

}  // namespace vorn::standin
