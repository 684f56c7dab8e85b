/*
 * Turns a folder tree of Markdown files into books, pages and page texts. existing_folder settles
 * the path first, and read_folder then walks the book folders in sorted order and hands each page
 * file to add_page. Listing failures travel back through one shared error code and end the read,
 * so a partial result is not returned.
 */
#include "collection_folder.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "params.hpp"

namespace vorn::standin {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A folder that cannot be listed sets `error`; an entry that cannot be read is passed over.
std::vector<fs::path> sorted_entries(const fs::path& folder, bool want_folders, std::error_code& error) {
  std::vector<fs::path> found;
  std::error_code unreadable;
  // On failure the iterator equals the end, so the loop is skipped and the result is empty.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    bool is_folder = entry.is_directory(unreadable);
    bool is_page = !is_folder && entry.is_regular_file(unreadable) && entry.path().extension() == ".md";
    if (want_folders ? is_folder : is_page) found.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

// Adds one page and one text together, which keeps their indexes paired. A file a.md holding "#
// Intro" and then "Hello" gets the title Intro and the text Hello; without the heading the first
// line stays in the text and the title is a.
void add_page(FolderContent& content, const fs::path& file, const std::string& book) {
  std::ifstream in(file);
  std::string first;
  std::getline(in, first);
  std::ostringstream rest;
  rest << in.rdbuf();
  std::string pagename = file.stem().string();
  bool heading = first.rfind("# ", 0) == 0;
  content.pages.push_back({{"title", heading ? first.substr(2) : pagename}, {"pagename", pagename}, {"book", book}});
  content.texts.push_back(heading ? rest.str() : first + "\n" + rest.str());
}

}  // namespace

RpcOutcome<fs::path> existing_folder(std::string_view path) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error).lexically_normal();
  fs::file_status status = fs::status(absolute, error);
  if (!fs::exists(status)) return unexpected(RpcError{kNotFound, "Path does not exist: " + std::string(path)});
  if (!fs::is_directory(status)) return invalid_params("path is not a folder: " + std::string(path));
  // A trailing slash leaves an empty last part, so /a/b/ is reduced to /a/b and filename() yields
  // the folder's name.
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  return absolute;
}

RpcOutcome<FolderContent> read_folder(const fs::path& folder) {
  std::error_code error;
  FolderContent content;
  for (const fs::path& book_folder : sorted_entries(folder, true, error)) {
    std::string book = book_folder.filename().string();
    auto pages = sorted_entries(book_folder, false, error);
    // Stop at once: the next successful listing would clear the error and hide this failure.
    if (error) break;
    // A folder without pages is not listed as a book.
    if (pages.empty()) continue;
    content.books.push_back(book);
    for (const fs::path& page : pages) add_page(content, page, book);
  }
  if (error) return unexpected(RpcError{kNotFound, "Cannot read " + folder.string() + ": " + error.message()});
  return content;
}

}  // namespace vorn::standin
