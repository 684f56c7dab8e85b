#pragma once

#include <memory>
#include <string>

namespace vorn::ui {

// What the API routes share: made once per `serve`, never changed, read by
// every request through a shared handle.
struct UiServerState {
  std::string books_socket_path;
};

using UiServerStatePtr = std::shared_ptr<const UiServerState>;

}  // namespace vorn::ui
