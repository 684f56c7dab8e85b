#pragma once

#include <cstddef>
#include <string>

#include "held_collection.hpp"

namespace vorn::standin {

// The title a page is shown under: its own, else its page name.
std::string page_title(const nlohmann::json& page);

// The rendered HTML of page `index` of the collection: an <article> fragment
// that starts with the title as <h1>. A page read from disk is its Markdown
// rendered; a sample page, which has a title only, gets a body made from where
// it stands (book, collection, neighbours) and a figure, an <img> with one of
// the collection's images as a data: URL.
std::string page_html(const HeldCollection& held, std::size_t index);

}  // namespace vorn::standin
