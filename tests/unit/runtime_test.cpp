#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <new>
#include <string>

namespace vorn {
namespace {

std::atomic<int> reports{0};
std::string last_report;

void remember(const char* what) noexcept {
  last_report = what;
  reports.fetch_add(1);
}

// What a composed operation throws when a read grows its buffer and memory
// runs out: it leaves through run(), and the worker must go on serving.
TEST(RuntimeTest, AWorkerReportsAnEscapedExceptionAndRunsOn) {
  Runtime runtime(1, remember);
  auto& context = runtime.next_context();
  for (int i = 0; i < 3; ++i) net::post(context, [] { throw std::bad_alloc(); });
  std::promise<void> served;
  net::post(context, [&served] { served.set_value(); });
  ASSERT_EQ(served.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reports.load(), 3);
  EXPECT_EQ(last_report, std::bad_alloc().what());
}

}  // namespace
}  // namespace vorn
