#include "platform/sim/frameworks/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/base/threads.h"

#include "platform/sim/frameworks/carbon.h"
#include "platform/sim/frameworks/windows.h"
#include "platform/sim/testing/main_thread.h"

namespace platform::sim {
namespace {

using std::chrono::seconds;

TEST(MainQueue, RunsJobsOneAtATimeInSubmissionOrder) {
  std::string order;
  MainQueue& q = MainQueue::shared();
  q.async([&] { order += 'a'; });
  q.async([&] {
    order += 'b';
    q.async([&] { order += 'd'; });  // queued behind c
  });
  q.async([&] { throw std::runtime_error("a failing job does not stop the queue"); });
  q.async([&] { order += 'c'; });
  EXPECT_EQ(q.drain(), 5u);
  EXPECT_EQ(order, "abcd");
}

TEST(MainQueue, SyncOnTheMainThreadRunsInline) {
  bool ran = false;
  MainQueue::shared().sync([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(MainQueue::shared().pending(), 0u);
}

TEST(MainQueue, DelayedJobsRunWhenTheClockReachesThem) {
  Clock::shared().useVirtual();
  std::string order;
  MainQueue& q = MainQueue::shared();
  q.after(seconds(2), [&] { order += "late "; });
  q.after(seconds(1), [&] { order += "early "; });
  q.after(seconds(1), [&] { order += "early-too "; });
  q.after(seconds(0), [&] { order += "now "; });
  EXPECT_EQ(q.drain(), 1u);
  Clock::shared().advance(std::chrono::milliseconds(999));
  EXPECT_EQ(q.drain(), 0u);
  Clock::shared().advance(std::chrono::milliseconds(1));
  EXPECT_EQ(q.drain(), 2u);
  Clock::shared().advance(seconds(5));
  EXPECT_EQ(q.drain(), 1u);
  EXPECT_EQ(order, "now early early-too late ");
  Clock::shared().useReal();
}

TEST(MainQueue, AJobDelayedPastTheClocksLastInstantWaitsForIt) {
  Clock& clock = Clock::shared();
  clock.useVirtual();
  clock.advance(Clock::time_point::max() - clock.now() - seconds(1));
  MainQueue& q = MainQueue::shared();
  bool ran = false;
  q.after(seconds(5), [&] { ran = true; });
  EXPECT_EQ(q.drain(), 0u) << "not due a second before the last instant";
  clock.advance(seconds(5));
  EXPECT_EQ(clock.now(), Clock::time_point::max()) << "the clock stops at its last instant";
  EXPECT_EQ(q.drain(), 1u);
  EXPECT_TRUE(ran);
  clock.useReal();
}

TEST(MainQueue, TheLoopServesDelayedJobsAsAVirtualClockAdvances) {
  Clock::shared().useVirtual();
  Clock::time_point start = Clock::shared().now();
  MainQueue& q = MainQueue::shared();
  bool fired = false;
  q.after(seconds(30), [&] {
    fired = true;
    q.stop();
  });
  std::thread advancer([] {
    // Each hop is served by the loop, so the advance happens while the loop runs.
    MainQueue::shared().sync([] {});
    Clock::shared().advance(seconds(30));
  });
  q.run();
  advancer.join();
  EXPECT_TRUE(fired);
  EXPECT_EQ(Clock::shared().now() - start, seconds(30));
  Clock::shared().useReal();
}

TEST(MainQueue, SyncFromAnotherThreadWaitsUntilTheMainThreadServesIt) {
  MainQueue& q = MainQueue::shared();
  std::atomic<int> stage = 0;
  bool ranOnMain = false;
  std::thread worker([&] {
    q.sync([&] { ranOnMain = MainQueue::isMainThread(); });
    stage = 1;
  });
  while (q.pending() == 0) std::this_thread::yield();
  EXPECT_EQ(stage, 0);
  EXPECT_EQ(q.drain(), 1u);
  worker.join();
  EXPECT_EQ(stage, 1);
  EXPECT_TRUE(ranOnMain);
}

// Hand-overs from several threads at every pace: at once, while the loop still spins after its
// last job, just as its spin runs out, and after it has gone to sleep. Each is served; a lost
// wake-up would leave its thread waiting while the loop sleeps.
TEST(MainQueue, HandOversAtEveryPaceAreAllServed) {
  MainQueue& q = MainQueue::shared();
  const std::chrono::microseconds gaps[] = {std::chrono::microseconds(0), std::chrono::microseconds(150),
                                            threads::kIdleSpin - std::chrono::microseconds(40),
                                            threads::kIdleSpin + std::chrono::microseconds(200)};
  constexpr int kThreads = 3, kRounds = 12;
  std::atomic<int> served = 0, finished = 0;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (std::size_t i = 0; i < std::size(gaps); ++i) {
          std::this_thread::sleep_for(gaps[(i + t) % std::size(gaps)]);
          if ((round + t) % 2) q.sync([&] { ++served; });
          else q.async([&] { ++served; });
        }
      ++finished;
    });
  // Ends the loop once every sender is through, or after a minute: a lost hand-over then fails
  // the test instead of hanging it.
  bool inTime = false;
  std::thread watcher([&] {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         finished < kThreads && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    inTime = finished == kThreads;
    q.stop();
  });
  q.run();
  watcher.join();
  EXPECT_TRUE(inTime);
  q.drain();  // what a lost wake-up left waiting, so that its sender can end
  for (std::thread& s : senders) s.join();
  EXPECT_EQ(served, kThreads * kRounds * static_cast<int>(std::size(gaps)));
}

TEST(MainQueue, OnlyTheProcesssMainThreadIsMain) {
  EXPECT_TRUE(MainQueue::isMainThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = MainQueue::isMainThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(MainQueue, MainThreadCallsMadeElsewhereAreReportedByNameAndStillAct) {
  testing::OffMainCalls watched;
  auto makePanel = [] {
    return appkit::Panel::make({{0, 0}, {100, 50}}, appkit::kWindowStyleMaskTitled,
                               appkit::BackingStoreType::buffered, false);
  };
  std::shared_ptr<appkit::Panel> elsewhere;
  carbon::KeyOutcome pressed;
  std::thread([&] {
    elsewhere = makePanel();
    elsewhere->orderFrontRegardless();
    pressed = carbon::pressKey({12, 0, std::nullopt});
  }).join();
  EXPECT_EQ(watched.calls(), (std::vector<std::string>{"appkit::Panel::make", "appkit::Panel::orderFrontRegardless",
                                                       "appkit::Panel::layoutIfNeeded", "carbon::pressKey"}));
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_TRUE(elsewhere->isVisible()) << "the call goes on";
  EXPECT_FALSE(pressed.taken);

  auto here = makePanel();
  here->orderFrontRegardless();
  here->orderOut();
  elsewhere->orderOut();
  EXPECT_EQ(watched.calls().size(), 4u) << "nothing more on the main thread";
}

}  // namespace
}  // namespace platform::sim
