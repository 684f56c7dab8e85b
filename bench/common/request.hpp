#pragma once

#include <string>
#include <vector>

#include "core/failure.hpp"

namespace CLI {
class App;
}

namespace vorn::bench {

// The one request a tool sends over and over.
struct RequestOptions {
  std::string method = "GET";
  std::string path = "/";
  std::vector<std::string> headers;  // "name: value"
  std::string body_file;             // empty: no body
};

void add_request_options(CLI::App& app, RequestOptions& options);

// The request's bytes, serialised once; fails with a message when the body file cannot be read.
Expected<std::string, Failure> build_request(const RequestOptions& options);

}  // namespace vorn::bench
