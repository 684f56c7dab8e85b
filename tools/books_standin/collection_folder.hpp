#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rpc_error.hpp"

namespace vorn::standin {

// What a collection folder on disk holds: one folder per book, one Markdown
// file (`.md`) per page. A page's title is its first line when that is a
// heading ("# Title"), else its file name; the rest is its text.
struct FolderContent {
  nlohmann::json books = nlohmann::json::array();  // book names, sorted
  nlohmann::json pages = nlohmann::json::array();  // {title, pagename, book}, by book then page
  std::vector<std::string> texts;                  // one per page
};

// The folder at `path` as an absolute, normal path; fails when nothing is
// there or it is no folder.
RpcOutcome<std::filesystem::path> existing_folder(std::string_view path);

// Reads the folder; it has passed existing_folder.
RpcOutcome<FolderContent> read_folder(const std::filesystem::path& folder);

}  // namespace vorn::standin
