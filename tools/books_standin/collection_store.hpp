#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "held_collection.hpp"
#include "page_search.hpp"
#include "rpc_error.hpp"

namespace vorn::standin {

// The collections the stand-in holds, shared by every worker. Changes take
// the lock and publish new result texts; a read only copies the pointer to
// the texts of the moment, so reads stay as cheap as a fixed answer.
class CollectionStore {
 public:
  struct Texts {
    std::string list;                                         // collections.list
    std::map<std::string, std::string, std::less<>> details;  // collections.get by name
    std::map<std::string, std::string, std::less<>> pages;    // collections.getPages by name
    std::string export_head;                                  // collections.exportToDir up to its destination
    std::size_t export_files = 0;
    std::size_t count = 0;
  };

  // `collections` has passed load_sample_data.
  explicit CollectionStore(const nlohmann::json& collections);

  std::shared_ptr<const Texts> texts() const;

  // The collection of the folder's name, read from `folder` (an existing
  // folder) into `name_space` when that is not empty.
  RpcOutcome<nlohmann::json> add(const std::filesystem::path& folder, std::string_view name_space);
  // Rereads the held collection whose source is `path` (a sample one counts
  // the pages the data holds), or reports what a folder not held would add.
  RpcOutcome<nlohmann::json> scan(std::string_view path);
  RpcOutcome<nlohmann::json> process(std::string_view name, bool force, bool embeddings);
  RpcOutcome<nlohmann::json> remove(std::string_view name);
  nlohmann::json search(const SearchQuery& query) const;

  // collections.getPage; see collection_page.
  RpcOutcome<nlohmann::json> page(std::string_view collection, std::string_view page_id) const;
  // collections.getImage, for an image the collection lists.
  RpcOutcome<nlohmann::json> image(std::string_view collection, std::string_view image_id) const;
  // collections.getMetadata: the collection's `metadata`, {} when it has none.
  RpcOutcome<nlohmann::json> metadata(std::string_view name) const;
  // collections.putMetadata: replaces the collection's `metadata` with `metadata`.
  RpcOutcome<void> put_metadata(std::string_view name, nlohmann::json metadata);
  // A book's pages in the collections it names; see book_pages and book_page.
  nlohmann::json book_pages(std::string_view book, const nlohmann::json& collections) const;
  RpcOutcome<nlohmann::json> book_page(std::string_view book, const nlohmann::json& collections,
                                       std::string_view page) const;

 private:
  std::vector<HeldCollection>::iterator find(std::string_view name);
  const HeldCollection* find(std::string_view name) const;
  void publish();

  mutable std::mutex mutex_;
  std::vector<HeldCollection> held_;
  std::shared_ptr<const Texts> texts_;
};

}  // namespace vorn::standin
