/*
 * Turns the command-line options into the bytes of one HTTP/1.1 request. The options are bound to
 * the caller's struct first, and build_request reads them once the command line has been parsed,
 * loading the body file whole so that its length is known before the head is written.
 */
#include "common/request.hpp"

#include <CLI/CLI.hpp>
#include <fstream>
#include <sstream>

namespace vorn::bench {

namespace {

Expected<std::string, Failure> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

void add_request_options(CLI::App& app, RequestOptions& options) {
  app.add_option("--method", options.method, "Request method")->capture_default_str();
  app.add_option("--path", options.path, "Request target")->capture_default_str();
  app.add_option("-H,--header", options.headers, "Extra header line, \"name: value\"");
  app.add_option("--body-file", options.body_file, "File sent as the request body");
}

Expected<std::string, Failure> build_request(const RequestOptions& options) {
  std::string body;
  if (!options.body_file.empty()) {
    auto text = read_file(options.body_file);
    if (!text) return unexpected(std::move(text).error());
    body = std::move(*text);
  }
  std::string request = options.method + " " + options.path + " HTTP/1.1\r\nhost: localhost\r\n";
  for (const auto& header : options.headers) request += header + "\r\n";
  // Depends on the option and not on the body's size, so an empty file still sends
  // "content-length: 0".
  if (!options.body_file.empty()) request += "content-length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n";
  return request + body;
}

}  // namespace vorn::bench
