#include "platform/sim/main_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "platform/sim/carbon.h"
#include "platform/sim/testing/main_thread.h"
#include "platform/sim/windows.h"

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
