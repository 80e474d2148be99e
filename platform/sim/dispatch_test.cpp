// The global queue: jobs run on worker threads, never the caller's, and a job that waits for a
// later job does not hold that job up.
#include "platform/sim/dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

namespace platform::sim {
namespace {

TEST(GlobalQueue, AJobMayWaitForALaterOneAndNoneRunsOnTheCaller) {
  for (int round = 0; round < 20; ++round) {
    std::promise<std::thread::id> first, second;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool sawSecond = false;
    ASSERT_TRUE(dispatch::globalAsync([&, released] {
      // Waits for the second job (bounded, so a queue that holds it up fails instead of hanging).
      sawSecond = released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
      first.set_value(std::this_thread::get_id());
    }));
    ASSERT_TRUE(dispatch::globalAsync([&] {
      second.set_value(std::this_thread::get_id());
      release.set_value();
    }));
    std::thread::id a = first.get_future().get(), b = second.get_future().get();
    ASSERT_TRUE(sawSecond);
    EXPECT_NE(a, std::this_thread::get_id());
    EXPECT_NE(b, std::this_thread::get_id());
    EXPECT_NE(a, b);
  }
}

TEST(GlobalQueue, WorkersAreKeptForLaterJobs) {
  std::set<std::thread::id> workers;
  for (int i = 0; i < 50; ++i) {
    std::promise<std::thread::id> ran;
    ASSERT_TRUE(dispatch::globalAsync([&ran] { ran.set_value(std::this_thread::get_id()); }));
    workers.insert(ran.get_future().get());
  }
  // One after another, a few workers take them all (a new one starts only when none is idle).
  EXPECT_LT(workers.size(), 25u);
}

}  // namespace
}  // namespace platform::sim
