#pragma once

#include <memory>
#include <string>

#include "assets.hpp"

namespace vorn::ui {

using AssetMode = assets::Mode;

// What the routes share: made once per `serve`, never changed, read by every
// request through a shared handle.
struct UiServerState {
  std::string books_socket_path;
  AssetMode assets = AssetMode::cdn;  // where the pages load Bootstrap from
};

using UiServerStatePtr = std::shared_ptr<const UiServerState>;

}  // namespace vorn::ui
