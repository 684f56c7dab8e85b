/*
 * Renders in one pass: markdown_html cuts the text into lines, Renderer::line picks the form of
 * each, and append_inline writes escaped content. What carries over from line to line is the
 * output and the open block, kept as its closing tag. finish must come last, as it closes that
 * block and moves the output away.
 */
#include "markdown_html.hpp"

#include "html_text.hpp"

namespace vorn::standin {

namespace {

// Escapes `text`, turning each pair of backticks into a code span.
void append_inline(std::string& out, std::string_view text) {
  bool in_code = false;
  for (auto tick = text.find('`'); tick != std::string_view::npos; tick = text.find('`')) {
    append_escaped(out, text.substr(0, tick));
    out += in_code ? "</code>" : "<code>";
    in_code = !in_code;
    text.remove_prefix(tick + 1);
  }
  append_escaped(out, text);
  // An unpaired backtick leaves the span open, so it is closed where the text ends.
  if (in_code) out += "</code>";
}

std::size_t heading_level(std::string_view line) {
  // A line of nothing but # gives npos, which fails the upper bound, so line[level] is not read;
  // "## A" gives 2.
  std::size_t level = line.find_first_not_of('#');
  bool heading = level >= 1 && level <= 6 && level < line.size() && line[level] == ' ';
  return heading ? level : 0;
}

bool list_item(std::string_view line) { return line.starts_with("- ") || line.starts_with("* "); }

class Renderer {
 public:
  void line(std::string_view text) {
    if (text.empty()) return close();
    if (text.front() == '<') {
      close();
      out_.append(text) += '\n';
    } else if (std::size_t level = heading_level(text)) {
      close();
      char digit = static_cast<char>('0' + level);
      out_.append("<h") += digit;
      out_ += '>';
      append_inline(out_, text.substr(level + 1));
      out_.append("</h") += digit;
      out_ += ">\n";
    } else if (list_item(text)) {
      open("<ul>\n", "</ul>\n");
      out_ += "<li>";
      append_inline(out_, text.substr(2));
      out_ += "</li>\n";
    } else {
      // An open paragraph goes on: its lines stay separated by a line break, and open then does
      // nothing.
      if (closing_ == "</p>\n") out_ += '\n';
      open("<p>", "</p>\n");
      append_inline(out_, text);
    }
  }

  std::string finish() {
    close();
    return std::move(out_);
  }

 private:
  // Opens a block, closing one of another kind first.
  void open(std::string_view opening, std::string_view closing) {
    if (closing_ == closing) return;
    close();
    out_ += opening;
    closing_ = closing;
  }

  void close() {
    out_ += closing_;
    closing_ = {};
  }

  std::string out_;
  // Views a string literal passed to open, so it cannot dangle; empty when no block is open.
  std::string_view closing_;
};

}  // namespace

std::string markdown_html(std::string_view text) {
  Renderer renderer;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without this a blank line in a CRLF text would not be empty and so would not end a
    // paragraph.
    if (line.ends_with('\r')) line.remove_suffix(1);
    renderer.line(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return renderer.finish();
}

}  // namespace vorn::standin
