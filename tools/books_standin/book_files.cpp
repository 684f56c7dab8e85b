/*
 * Builds the answers for a book's PDF and its export from the definition and pages, without
 * touching the disk. The PDF answer takes its path from a digest of the library, the book's name
 * and the page fields, so equal input gives an equal path. The export answer names one file per
 * format, in a folder under the library's.
 */
#include "book_files.hpp"

#include <cstdio>

#include "fnv_hash.hpp"

namespace vorn::standin {

namespace {

using json = nlohmann::json;

constexpr const char* kCacheDir = "/srv/books/cache/pdf/";
constexpr const char* kExportDir = "/srv/books/exports/";

// A book's folder: its `dirName`, else its name.
std::string folder_of(const Catalog::Book& book) { return book.definition.value("dirName", book.name()); }

}  // namespace

std::string book_digest(const Catalog::Book& book, const json& pages) {
  // Each call carries on from the hash before it: library first, then name, then page fields. The
  // newline between them keeps "ab", "c" apart from "a", "bc".
  std::uint64_t hash = fnv1a(book.name(), fnv1a("\n", fnv1a(book.library)));
  for (const json& page : pages) {
    for (const char* key : {"collection", "pagename", "title"}) hash = fnv1a(page.value(key, ""), fnv1a("\n", hash));
  }
  // Sixteen hex digits and the closing null; the zero padding keeps the length fixed for small
  // hashes.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

json pdf_result(const Catalog::Book& book, const json& pages) {
  std::string hash = book_digest(book, pages);
  std::string path = kCacheDir + hash + ".pdf";
  return {{"name", book.name()},
          {"namespace", book.library},
          {"hash", hash},
          {"path", path},
          {"pageCount", pages.size()},
          {"cached", true},
          {"written", false},
          {"message", "The stand-in renders no PDF: " + path +
                          " names the cached file a books server would keep, and "
                          "nothing was written."}};
}

json export_result(const Catalog::Book& book) {
  json formats = book.definition.value("exportFormats", json::array({"html", "pdf"}));
  std::string folder = folder_of(book);
  std::string base = kExportDir + book.library + "/" + folder + "/";
  json files = json::array();
  for (const json& format : formats) {
    // A format that is not a string goes by its JSON text, so 7 gives the extension "7".
    std::string ext = format.is_string() ? format.get<std::string>() : format.dump();
    files.push_back({{"format", format}, {"path", base + folder + "." + ext}});
  }
  return {{"name", book.name()},
          {"namespace", book.library},
          {"formats", formats},
          {"files", files},
          {"written", false},
          {"message",
           "The stand-in exports nothing: these are the files an export would write, and none was "
           "written."}};
}

}  // namespace vorn::standin
