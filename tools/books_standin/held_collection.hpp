#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vorn::standin {

// One collection the stand-in holds. `detail` is the collections.get result;
// `texts` holds the text of each of its pages, in page order, for pages read
// from disk (the sample data's pages have titles only).
struct HeldCollection {
  nlohmann::json detail;
  std::vector<std::string> texts;
  bool on_disk = false;

  const std::string& name() const { return detail["name"].get_ref<const std::string&>(); }
};

}  // namespace vorn::standin
