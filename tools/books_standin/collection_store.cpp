/*
 * Keeps the collections as JSON details in held_ and derives ready-made reply texts from them. A
 * change takes mutex_, edits held_ and calls publish(), which builds a fresh Texts and swaps the
 * shared pointer, so a reader still holding the previous one sees it unchanged. Reads that need
 * the details themselves, such as a page or a search, run under the same lock and return values,
 * not references. Folders are read from disk with the lock released, so whatever was known about
 * held_ before must be looked up again afterwards.
 */
#include "collection_store.hpp"

#include <algorithm>

#include "clock_text.hpp"
#include "collection_folder.hpp"
#include "collection_pages.hpp"
#include "images.hpp"
#include "json_text.hpp"

namespace vorn::standin {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A missing member counts as 0.
std::size_t size_of(const json& owner, const char* key) {
  auto member = owner.find(key);
  return member == owner.end() ? 0 : member->size();
}

// `pageSeries` {book, count, pagename, title} stands for `count` pages of
// `book`, numbered from 1: "day_" and "Day " give day_001 "Day 1", day_002 "Day 2"…
json series_pages(const json& series) {
  std::size_t count = series["count"].get<std::size_t>();
  // Page names are padded to the digits of `count`, so they sort as text in page order; titles are
  // not padded. With a count of 12, page 3 is named "day_03" and titled "Day 3".
  std::size_t width = std::to_string(count).size();
  json pages = json::array();
  for (std::size_t n = 1; n <= count; ++n) {
    std::string number = std::to_string(n);
    pages.push_back(
        {{"title", series["title"].get<std::string>() + number},
         {"pagename", series["pagename"].get<std::string>() + std::string(width - number.size(), '0') + number},
         {"book", series["book"]}});
  }
  return pages;
}

// The detail with `page_count` derived from its pages, so the two cannot disagree.
json sample_detail(const json& collection) {
  json detail = collection;
  // Other code indexes `pages` without checking for it, so every detail must have the array, even
  // if empty.
  if (!detail.contains("pages")) detail["pages"] = json::array();
  if (auto series = detail.find("pageSeries"); series != detail.end()) {
    // Generated pages follow the listed ones, and the series is then erased so that it does not
    // show up in replies. Two listed pages and a series of 12 give a `page_count` of 14, whatever
    // count the data stated.
    for (json& page : series_pages(*series)) detail["pages"].push_back(std::move(page));
    detail.erase(series);
  }
  detail["page_count"] = detail["pages"].size();
  return detail;
}

json summary_of(const json& detail) {
  json summary = {{"name", detail["name"]}, {"page_count", detail["page_count"]}};
  copy_members(detail, summary, {"namespace", "books", "processed"});
  return summary;
}

// An export writes each page and each image of a collection as one file.
std::size_t export_files_of(const json& detail) { return size_of(detail, "pages") + size_of(detail, "images"); }

// Pages and texts are replaced together because texts are matched to pages by index. The count has
// to be read before the pages are moved. Other members, such as `metadata`, keep their values.
void take_content(HeldCollection& held, FolderContent content) {
  held.detail["books"] = std::move(content.books);
  held.detail["page_count"] = content.pages.size();
  held.detail["pages"] = std::move(content.pages);
  held.texts = std::move(content.texts);
}

Unexpected<RpcError> no_collection(std::string_view name) { return not_found("Collection", name); }

// `found` must carry a `page_count`; as the only collection in the result, it also gives the
// total.
json scan_result(std::string_view path, const json& found) {
  return {{"source", path}, {"collections", json::array({found})}, {"total_pages", found["page_count"]}};
}

}  // namespace

CollectionStore::CollectionStore(const json& collections) {
  // Sample collections start without texts and with `on_disk` false, which is what scan() goes by.
  for (const json& collection : collections) held_.push_back({sample_detail(collection), {}, false});
  publish();
}

// The lock covers only the copy of the pointer. The caller's copy keeps these texts alive even
// after a later publish() replaces them.
std::shared_ptr<const CollectionStore::Texts> CollectionStore::texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

// The iterator holds only while the lock is held and until held_ gains or loses an element.
std::vector<HeldCollection>::iterator CollectionStore::find(std::string_view name) {
  return std::find_if(held_.begin(), held_.end(), [&](const HeldCollection& held) { return held.name() == name; });
}

const HeldCollection* CollectionStore::find(std::string_view name) const {
  auto found =
      std::find_if(held_.begin(), held_.end(), [&](const HeldCollection& held) { return held.name() == name; });
  return found == held_.end() ? nullptr : &*found;
}

// Called with the lock held.
void CollectionStore::publish() {
  // Everything is rebuilt from held_ on each change, so no text can lag behind another, at the
  // cost of serialising all collections again.
  auto texts = std::make_shared<Texts>();
  json summaries = json::array();
  json exported = json::array();
  for (const HeldCollection& held : held_) {
    summaries.push_back(summary_of(held.detail));
    texts->details.emplace(held.name(), dump(held.detail));
    texts->pages.emplace(held.name(), dump(held.detail["pages"]));
    // A collection with 3 pages and 2 images counts as 5 files.
    std::size_t files = export_files_of(held.detail);
    exported.push_back({{"name", held.name()}, {"files", files}});
    texts->export_files += files;
  }
  texts->list = dump(summaries);
  // The text stops right after `"destination":`, so whoever uses it has to add the value and the
  // closing brace.
  texts->export_head = "{\"collectionCount\":" + std::to_string(exported.size()) +
                       ",\"collections\":" + dump(exported) + ",\"destination\":";
  texts->count = held_.size();
  // Replaces the pointer and leaves the old Texts untouched, since readers may still be using it.
  texts_ = std::move(texts);
}

RpcOutcome<json> CollectionStore::add(const fs::path& folder, std::string_view name_space) {
  // Read before the lock is taken, so a slow disk does not hold up other calls.
  auto content = read_folder(folder);
  if (!content) return unexpected(content.error());
  // The name is the last part of the path: "/data/alps" gives "alps". A trailing slash would give
  // an empty name, so the path should come in the normal form.
  HeldCollection held{{{"name", folder.filename().string()}, {"path", folder.string()}}, {}, true};
  if (!name_space.empty()) held.detail["namespace"] = name_space;
  take_content(held, std::move(*content));
  std::lock_guard lock(mutex_);
  // Checked under the same lock as the push_back below, so of two simultaneous adds of one name
  // only one succeeds.
  if (find(held.name()) != held_.end()) {
    return unexpected(RpcError{kConflict, "Collection already exists: " + held.name()});
  }
  // Copied for the reply because `held` is moved into the list next.
  json detail = held.detail;
  held_.push_back(std::move(held));
  publish();
  return detail;
}

RpcOutcome<json> CollectionStore::scan(std::string_view path) {
  std::unique_lock lock(mutex_);
  auto held = std::find_if(held_.begin(), held_.end(),
                           [&](const HeldCollection& h) { return h.detail.value("path", "") == path; });
  // A sample collection has no folder to read, so its stored count is the answer and nothing
  // changes.
  if (held != held_.end() && !held->on_disk) {
    return scan_result(path, {{"name", held->name()}, {"page_count", held->detail["page_count"]}, {"held", true}});
  }
  // From here until the lock is taken again, `held` may dangle and must not be used.
  lock.unlock();
  auto folder = existing_folder(path);
  if (!folder) return unexpected(folder.error());
  auto content = read_folder(*folder);
  if (!content) return unexpected(content.error());
  lock.lock();
  // Looked up again: another call may have removed or rescanned it meanwhile.
  held = std::find_if(held_.begin(), held_.end(),
                      [&](const HeldCollection& h) { return h.on_disk && h.detail["path"] == folder->string(); });
  // Only reports what was read; a folder that is not held is not added by a scan.
  if (held == held_.end()) {
    return scan_result(path,
                       {{"name", folder->filename().string()}, {"page_count", content->pages.size()}, {"held", false}});
  }
  take_content(*held, std::move(*content));
  publish();
  return scan_result(path, {{"name", held->name()}, {"page_count", held->detail["page_count"]}, {"held", true}});
}

RpcOutcome<json> CollectionStore::process(std::string_view name, bool force, bool embeddings) {
  std::lock_guard lock(mutex_);
  auto held = find(name);
  if (held == held_.end()) return no_collection(name);
  std::size_t pages = held->detail["page_count"].get<std::size_t>();
  // A repeated call without `force` changes nothing, so it needs no publish().
  if (held->detail.value("processed", false) && !force) {
    return json{{"name", name},
                {"status", "skipped"},
                {"message", "already processed; force processes it again"},
                {"pages_processed", 0},
                {"embeddings_generated", 0}};
  }
  // No page is worked on here; the collection is only marked. The marks appear in the published
  // texts, hence the publish() below.
  held->detail["processed"] = true;
  held->detail["processed_at"] = rfc3339_now();
  held->detail["embeddings"] = embeddings;
  publish();
  // With 14 pages, `embeddings_generated` is 14 when embeddings are asked for and 0 otherwise.
  return json{{"name", name},
              {"status", "completed"},
              {"pages_processed", pages},
              {"embeddings_generated", embeddings ? pages : 0}};
}

RpcOutcome<json> CollectionStore::remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto held = find(name);
  if (held == held_.end()) return no_collection(name);
  // Built before the erase, which invalidates `held`.
  json removed = {{"name", name}, {"page_count", held->detail["page_count"]}};
  held_.erase(held);
  publish();
  return removed;
}

json CollectionStore::search(const SearchQuery& query) const {
  // Held for the whole search, because search_pages reads held_ directly.
  std::lock_guard lock(mutex_);
  return search_pages(held_, query);
}

RpcOutcome<json> CollectionStore::page(std::string_view collection, std::string_view page_id) const {
  std::lock_guard lock(mutex_);
  const HeldCollection* held = find(collection);
  if (held == nullptr) return no_collection(collection);
  return collection_page(*held, page_id);
}

RpcOutcome<json> CollectionStore::image(std::string_view collection, std::string_view image_id) const {
  std::lock_guard lock(mutex_);
  const HeldCollection* held = find(collection);
  if (held == nullptr) return no_collection(collection);
  const json images = held->detail.value("images", json::array());
  // Only an id in the collection's own list gets an image; a collection without `images` has an
  // empty list, so every id fails.
  if (std::find(images.begin(), images.end(), image_id) == images.end()) return not_found("Image", image_id);
  return image_result(collection, image_id);
}

RpcOutcome<json> CollectionStore::metadata(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const HeldCollection* held = find(name);
  if (held == nullptr) return no_collection(name);
  return held->detail.value("metadata", json::object());
}

RpcOutcome<void> CollectionStore::put_metadata(std::string_view name, json metadata) {
  std::lock_guard lock(mutex_);
  auto held = find(name);
  if (held == held_.end()) return no_collection(name);
  held->detail["metadata"] = std::move(metadata);
  // The published detail text includes the metadata, so it would be out of date without this.
  publish();
  return {};
}

json CollectionStore::book_pages(std::string_view book, const json& collections) const {
  std::lock_guard lock(mutex_);
  // Qualified, because the plain name would find this member function instead of the free one.
  return vorn::standin::book_pages(held_, book, collections);
}

RpcOutcome<json> CollectionStore::book_page(std::string_view book, const json& collections,
                                            std::string_view page) const {
  std::lock_guard lock(mutex_);
  return vorn::standin::book_page(held_, book, collections, page);
}

}  // namespace vorn::standin
