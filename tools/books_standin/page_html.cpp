/*
 * Builds the HTML of a page in one string: the title first, then either rendered Markdown or a
 * generated body that ends in a figure. held.texts decides which, by whether it has an entry at
 * that index. The index must be that of an existing page, since the JSON array is read without a
 * bounds check.
 */
#include "page_html.hpp"

#include "html_text.hpp"
#include "images.hpp"
#include "markdown_html.hpp"

namespace vorn::standin {

namespace {

using json = nlohmann::json;

void append_item(std::string& out, std::string_view label, std::string_view value) {
  out += "<li><strong>";
  append_escaped(out, label);
  out += "</strong> ";
  append_escaped(out, value);
  out += "</li>\n";
}

// The collection's images in turn, or one named after the page when it has none.
std::string figure_name(const HeldCollection& held, std::size_t index) {
  const json& images = held.detail.value("images", json::array());
  // The empty test comes first, as it guards the modulo. With 3 images, page index 4 gets image 1;
  // an entry that is not a string falls back to the page name.
  if (images.empty() || !images[index % images.size()].is_string()) {
    return held.detail["pages"][index].value("pagename", "page") + ".png";
  }
  return images[index % images.size()].get<std::string>();
}

void append_figure(std::string& out, const std::string& name) {
  // The URL goes in unescaped, since base64 uses none of the five characters; the name is escaped
  // in both places.
  out += "<figure>\n<img src=\"" + png_data_url(name) + "\" width=\"" + std::to_string(kImageWidth) + "\" height=\"" +
         std::to_string(kImageHeight) + "\" alt=\"";
  append_escaped(out, name);
  out += "\">\n<figcaption>";
  append_escaped(out, name);
  out += "</figcaption>\n</figure>\n";
}

void append_sample_body(std::string& out, const HeldCollection& held, std::size_t index) {
  const json& pages = held.detail["pages"];
  const json& page = pages[index];
  out += "<p>Page " + std::to_string(index + 1) + " of " + std::to_string(pages.size()) + " of the collection ";
  append_escaped(out, held.name());
  out += ".</p>\n<h2>Where it stands</h2>\n<ul>\n";
  append_item(out, "Book:", page.value("book", ""));
  append_item(out, "Collection:", held.name());
  // The first page has no previous one and the last no next one; without these tests the index
  // would leave the array.
  if (index > 0) append_item(out, "Previous page:", page_title(pages[index - 1]));
  if (index + 1 < pages.size()) append_item(out, "Next page:", page_title(pages[index + 1]));
  out += "</ul>\n<h2>Figure</h2>\n";
  append_figure(out, figure_name(held, index));
}

}  // namespace

std::string page_title(const json& page) {
  std::string title = page.value("title", "");
  return title.empty() ? page.value("pagename", "") : title;
}

std::string page_html(const HeldCollection& held, std::size_t index) {
  std::string out = "<article>\n<h1>";
  append_escaped(out, page_title(held.detail["pages"][index]));
  out += "</h1>\n";
  if (index < held.texts.size()) {
    out += markdown_html(held.texts[index]);
  } else {
    append_sample_body(out, held, index);
  }
  out += "</article>\n";
  return out;
}

}  // namespace vorn::standin
