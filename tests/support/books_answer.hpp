#pragma once

#include <string>

namespace vorn::testing {

// A books server's answer to libraries.get of `count` books, as a server
// writes it: members in the server's own order (not by name), ", " and ": "
// between tokens, an escaped "/" and "é" in every tenth subtitle.
inline std::string books_answer(int count) {
  std::string text = R"({"jsonrpc": "2.0", "result": {"books": [)";
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    if (i != 0) text += ", ";
    text += R"({"name": "book_)" + n + R"(", "subtitle": "Part )" + n +
            (i % 10 == 0 ? R"( \/ caf\u00e9")" : R"( of the handbook")") + R"(, "pageCount": )" + n +
            R"(, "imageCount": 17, "fileCount": 6, "author": "Mira Okonkwo-Hale", "namespace": "larkspire", )"
            R"("dirName": "book_)" +
            n +
            R"(", "keywords": ["operations", "monitoring"], )"
            R"("style": {"pageSize": "A5", "fontSize": "10pt"}, "generateToc": true, "tocDepth": 3})";
  }
  return text + R"(]}, "id": 1})";
}

}  // namespace vorn::testing
