// A collection's content: one page rendered, an image, the metadata.
#include <array>

#include "logged_operation.hpp"
#include "method_tables.hpp"
#include "params.hpp"

namespace vorn::standin {

namespace {

using json = nlohmann::json;
using Kind = json::value_t;

using ItemRead = RpcOutcome<json> (CollectionStore::*)(std::string_view collection, std::string_view id) const;

// One item of a collection, named by params.collection and params[id_key].
template <const char* id_key, ItemRead read>
Answer collection_item(const json& params, Backend& backend, std::string& out) {
  // Both ids are checked before the store is touched. `read` is fixed at compile time, so pages
  // and images share this body and differ only in the key and the store method.
  std::string_view collection;
  std::string_view id;
  if (auto checked = required_texts(params, {{"collection", &collection}, {id_key, &id}}); !checked) return checked;
  return append_outcome((backend.collections.*read)(collection, id), out);
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kPageId[] = "pageId";
constexpr char kImageId[] = "imageId";

Answer get_metadata(const json& params, Backend& backend, std::string& out) {
  std::string_view name;
  if (auto checked = required_text(params, "name", name); !checked) return checked;
  return append_outcome(backend.collections.metadata(name), out);
}

RpcOutcome<Done> put_metadata(const json& params, Backend& backend) {
  std::string_view name;
  if (auto checked = required_text(params, "name", name); !checked) return unexpected(checked.error());
  if (auto checked = check_members(params, {{"metadata", Kind::object}}); !checked) return unexpected(checked.error());
  // Looking up a missing key in a const json is undefined, so absence has to be answered before
  // the next line.
  if (!params.contains("metadata")) return invalid_params("metadata is required");
  const json& metadata = params["metadata"];
  std::size_t members = metadata.size();
  // The store takes its parameter by value and so gets a copy of its own. The old metadata is
  // replaced as a whole, not merged: an empty object clears it and is reported as 0 member(s).
  if (auto put = backend.collections.put_metadata(name, metadata); !put) return unexpected(put.error());
  return Done{true, "metadata of " + std::string(name) + " replaced, " + std::to_string(members) + " member(s)"};
}

// One constant serves as both the table's name and the name given to `logged`, so the two cannot
// differ.
constexpr char kPutMetadata[] = "collections.putMetadata";

// put_metadata has no `out` parameter, unlike the readers, and enters the table through `logged`.
constexpr std::array<NamedMethod, 4> kMethods{{
    {"collections.getPage", collection_item<kPageId, &CollectionStore::page>},
    {"collections.getImage", collection_item<kImageId, &CollectionStore::image>},
    {"collections.getMetadata", get_metadata},
    {kPutMetadata, logged<put_metadata, kPutMetadata>},
}};

}  // namespace

std::span<const NamedMethod> collection_content_methods() { return kMethods; }

}  // namespace vorn::standin
