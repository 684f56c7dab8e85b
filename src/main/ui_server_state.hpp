#pragma once

#include <memory>
#include <string>
#include <vector>

#include "assets.hpp"

namespace vorn::ui {

using AssetMode = assets::Mode;

// What the routes share: made once per `serve`, never changed, read by every
// request through a shared handle.
struct UiServerState {
  std::string books_socket_path;
  AssetMode assets = AssetMode::cdn;       // where the pages load Bootstrap from
  std::vector<std::string> allowed_hosts;  // names /rpc answers besides the loopback ones
};

using UiServerStatePtr = std::shared_ptr<const UiServerState>;

}  // namespace vorn::ui
