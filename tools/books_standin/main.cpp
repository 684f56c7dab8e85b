// books_standin: a stand-in for the Vorn Books server, for developing, testing
// and benchmarking the panel without the real server.
//
//   books_standin [--socket PATH] [--data FILE] [--threads N]
//
// It serves JSON-RPC 2.0 as `POST /rpc` over HTTP/1.1 on a Unix socket
// (default: $HOME/vorn/var/sockets/vorn_books_server.sock, or VORN_BOOKS_SOCKET),
// answering every method of the OpenRPC document the panel serves, and the
// Import page's two importservice calls, from a JSON data file held in memory
// (default: the bundled sample_data.json). Imports are queued, never run;
// exports and PDFs report the files they would be and write nothing. The
// operator's operations change what it holds until it stops: collections are
// added from folders on disk (one folder per book, one Markdown file per page,
// as in sample_collections/), scanned, processed and removed, their metadata
// replaced; search.query is a plain text search over the pages; each call is
// kept in the operation log. Git sources cannot be fetched. README.md lists
// each method's result. Stops on SIGINT or SIGTERM with status 0.
#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "catalog.hpp"
#include "import_service.hpp"
#include "options.hpp"
#include "sample_data.hpp"
#include "server.hpp"

namespace {

constexpr const char* kDescription =
    "Stand-in for the Vorn Books server: answers the panel's JSON-RPC calls (POST /rpc over HTTP/1.1\n"
    "on a Unix socket) from a JSON data file. Imports are only queued and exports write nothing;\n"
    "collections can be added from local folders, scanned, processed and removed.\n"
    "Stops on SIGINT or SIGTERM.";

int report(const vorn::Failure& failure) {
  std::cerr << "books_standin: " << failure.message << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that hangs up early must cost its connection, not the process.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app{kDescription, "books_standin"};
  vorn::standin::Options options;
  vorn::standin::setup_options(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    int code = app.exit(error);
    return code == 0 ? 0 : 2;
  }

  auto data = vorn::standin::load_sample_data(options.data_path);
  if (!data) return report(data.error());
  vorn::standin::Catalog catalog(*data);
  vorn::standin::ImportService imports((*data)["namespaces"]);
  vorn::standin::CollectionStore collections((*data)["collections"]);
  vorn::standin::OperationLog log;
  vorn::standin::BookIndex index;
  vorn::standin::Backend backend{catalog, imports, collections, log, index};
  if (auto served = vorn::standin::serve(options, backend); !served) return report(served.error());
  return 0;
}
