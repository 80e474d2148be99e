// The global queue: jobs run on worker threads, never the caller's, and a job that waits for a
// later job does not hold that job up.
#include "platform/sim/frameworks/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <future>
#include <set>
#include <thread>

#include "core/base/threads.h"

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

TEST(Semaphore, CountsSignalsGivenBeforeTheWaits) {
  dispatch::Semaphore s(1);
  s.signal();
  s.wait();
  s.wait();  // both returned at once: the count was two
  std::atomic<bool> returned = false;
  std::thread waiter([&] {
    s.wait();
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past its spin: asleep
  EXPECT_FALSE(returned);
  s.signal();
  waiter.join();
  EXPECT_TRUE(returned);
}

// A ping-pong whose answers come at every pace: at once, while the waiter spins, just as its spin
// runs out, and after it has gone to sleep. A lost wake-up would stall it; the waits are bounded
// by a watcher that signals after a minute, and the test then fails.
TEST(Semaphore, SignalsAtEveryPaceWakeTheWaiter) {
  const std::chrono::microseconds gaps[] = {std::chrono::microseconds(0), std::chrono::microseconds(100),
                                            threads::kAnswerSpin - std::chrono::microseconds(20),
                                            threads::kAnswerSpin + std::chrono::microseconds(200)};
  constexpr int kRounds = 200;
  auto ping = std::make_shared<dispatch::Semaphore>();
  auto pong = std::make_shared<dispatch::Semaphore>();
  std::atomic<int> rounds = 0;
  std::thread answerer([&] {
    for (int i = 0; i < kRounds; ++i) {
      ping->wait();
      std::this_thread::sleep_for(gaps[i % std::size(gaps)]);
      pong->signal();
    }
  });
  std::atomic<bool> over = false, rescued = false;
  std::thread watcher([&] {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !over && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (over) return;
    rescued = true;
    for (int i = 0; i < kRounds; ++i) ping->signal(), pong->signal();
  });
  for (int i = 0; i < kRounds; ++i) {
    std::this_thread::sleep_for(gaps[(i + 1) % std::size(gaps)]);
    ping->signal();
    pong->wait();
    ++rounds;
  }
  over = true;
  answerer.join();
  watcher.join();
  EXPECT_FALSE(rescued);
  EXPECT_EQ(rounds, kRounds);
}

}  // namespace
}  // namespace platform::sim
