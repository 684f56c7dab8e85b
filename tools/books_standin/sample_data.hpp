#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/expected.hpp"
#include "core/failure.hpp"

namespace vorn::standin {

// Reads the data file and checks the shape the stand-in relies on: `libraries`
// (each with `name`, `displayName` and `books`, every book with a `name`),
// `collections` (each with `name`; `pages`, `images`, `books`, `namespace`,
// `path`, `metadata` and `pageSeries` optional), `namespaces` (each with
// `name`) and an optional `server` object. Names must be unique within
// libraries, within collections and among all books. Every other member is
// served as it stands.
Expected<nlohmann::json, Failure> load_sample_data(const std::string& path);

}  // namespace vorn::standin
