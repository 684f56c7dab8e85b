#pragma once

#include <string>
#include <string_view>

namespace vorn::standin {

// Renders the Markdown the stand-in reads from page files, the common subset:
// headings ("#" to "######"), lists ("- " or "* "), paragraphs split by blank
// lines and `code` spans. Text is escaped; a line that begins with "<" passes
// through as it stands, as Markdown's raw HTML does, so a page file can carry
// markup of its own, scripts included, just as a real server's pages can.
std::string markdown_html(std::string_view text);

}  // namespace vorn::standin
