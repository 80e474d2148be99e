// Hand-overs between threads: spinning waits and the pool of reused workers.
#include "core/base/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(SpinUntil, ReturnsOnceReadyOrWhenTheBudgetIsSpent) {
  std::atomic<bool> flag = false;
  std::thread setter([&] {
    std::this_thread::sleep_for(1ms);
    flag = true;
  });
  EXPECT_TRUE(threads::spin_until([&] { return flag.load(); }, std::chrono::microseconds(60'000'000)));
  setter.join();
  EXPECT_FALSE(threads::spin_until([] { return false; }, 200us));
}

// (The sim's global queue, a pool, has its own tests of reuse and of jobs that wait for others.)
TEST(Pool, AFailingJobEndsOnlyItself) {
  threads::Pool pool(2s);
  ASSERT_TRUE(pool.run([] { throw std::runtime_error("ends this job only"); }));
  std::promise<void> ran;
  ASSERT_TRUE(pool.run([&ran] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(60s), std::future_status::ready);
}

// Jobs handed over at every pace: at once, while a worker still spins, just as its spin runs out,
// and after it has gone to sleep. Each one runs; a lost wake-up would leave one waiting.
TEST(Pool, JobsAtEveryPaceAllRun) {
  threads::Pool pool(2s);
  const std::chrono::microseconds gaps[] = {0us, 100us, threads::kIdleSpin - 50us, threads::kIdleSpin,
                                            threads::kIdleSpin + 300us};
  std::atomic<int> done = 0;
  int sent = 0;
  for (int round = 0; round < 8; ++round)
    for (auto gap : gaps) {
      std::this_thread::sleep_for(gap);
      ASSERT_TRUE(pool.run([&done] { ++done; }));
      ++sent;
    }
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       done < sent && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(done, sent);
}

TEST(Pool, WorkersOutliveThePool) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> finished;
  {
    threads::Pool pool(100ms);
    ASSERT_TRUE(pool.run([released, &finished] {
      released.wait();
      finished.set_value();
    }));
  }
  release.set_value();
  EXPECT_EQ(finished.get_future().wait_for(60s), std::future_status::ready);
}

}  // namespace
