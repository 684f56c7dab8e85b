/*
 * Copies text byte by byte, replacing markup characters with entities; multi-byte UTF-8 passes
 * unchanged, as none of its bytes match.
 */
#include "html_text.hpp"

namespace vorn::standin {

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

}  // namespace vorn::standin
