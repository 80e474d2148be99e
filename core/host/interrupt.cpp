#include "core/host/interrupt.h"

#include <algorithm>

void Interrupt::raise() {
  flag_.store(true);
  // Taking the mutex orders the store before a sleeper's test of the flag and its wait.
  try {
    std::lock_guard lock(mutex_);
  } catch (...) {
  }
  wake_.notify_all();
}

void Interrupt::clear() { flag_.exchange(false); }

void Interrupt::sleep(std::chrono::steady_clock::duration duration) {
  using namespace std::chrono;
  try {
    std::unique_lock lock(mutex_);
    const auto start = steady_clock::now();
    // Waited in slices so that a huge duration cannot overflow the clock's instants.
    constexpr steady_clock::duration kSlice = hours(1);
    while (!flag_.load()) {
      auto left = duration - (steady_clock::now() - start);
      if (left <= steady_clock::duration::zero()) return;
      wake_.wait_for(lock, std::min(left, kSlice));
    }
  } catch (...) {
    // A wait that cannot be set up returns at once; the engine tests the stop afterwards.
  }
}
