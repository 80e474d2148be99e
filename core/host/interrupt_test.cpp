#include "core/host/interrupt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Far below the 300 s slept on, and far above any delay of a loaded machine: a sleep that ends
// within it was cut short.
constexpr auto kCutShort = 60s;

TEST(Interrupt, ARaiseEndsALongSleepAtOnce) {
  Interrupt interrupt;
  steady_clock::time_point woke;
  std::thread sleeper([&] {
    interrupt.sleep(300s);
    woke = steady_clock::now();
  });
  std::this_thread::sleep_for(20ms);  // let the sleeper start waiting (either order must work)
  auto raised = steady_clock::now();
  interrupt.raise();
  sleeper.join();
  EXPECT_LT(woke - raised, kCutShort);
  EXPECT_TRUE(interrupt.raised());
}

TEST(Interrupt, StaysRaisedUntilCleared) {
  Interrupt interrupt;
  interrupt.raise();
  auto start = steady_clock::now();
  interrupt.sleep(300s);
  interrupt.sleep(300s);
  EXPECT_LT(steady_clock::now() - start, kCutShort);
  EXPECT_TRUE(interrupt.raised());

  interrupt.clear();
  EXPECT_FALSE(interrupt.raised());
  start = steady_clock::now();
  interrupt.sleep(20ms);
  EXPECT_GE(steady_clock::now() - start, 20ms);
}

}  // namespace
