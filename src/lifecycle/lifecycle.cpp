#include "lifecycle/lifecycle.hpp"

namespace vorn::lifecycle {

namespace {
net::awaitable<Outcome> not_yet(const char* command) {
  co_return fail(std::string("'") + command + "' is not available in this build");
}
}  // namespace

net::awaitable<Outcome> run(LifecycleSettings) { return not_yet("run"); }
net::awaitable<Outcome> start(LifecycleSettings) { return not_yet("start"); }
net::awaitable<Outcome> stop(LifecycleSettings) { return not_yet("stop"); }
net::awaitable<Outcome> status(LifecycleSettings) { return not_yet("status"); }
net::awaitable<Outcome> logs(LifecycleSettings, std::int64_t) { return not_yet("logs"); }

}  // namespace vorn::lifecycle
