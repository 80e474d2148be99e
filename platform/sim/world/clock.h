// The simulated desktop's clock: the real monotonic clock, or a virtual one that only moves when
// a test advances it. Delayed main-queue jobs and the system uptime read it.
#pragma once

#include <chrono>
#include <mutex>

namespace platform::sim {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  static Clock& shared();

  time_point now() const;
  // Seconds since the clock's epoch (system uptime).
  double uptime() const;

  bool isVirtual() const;
  // Freezes the clock at the current real instant; from now on only advance() moves it.
  void useVirtual();
  // Back to the real monotonic clock.
  void useReal();
  // Moves a virtual clock forward (a real clock ignores it) and wakes the main queue, whose
  // delayed jobs may now be due. The clock stops at its last instant.
  void advance(duration by);

  // `at` moved on by `by` (not less than zero), held at the last instant a time point can name.
  static time_point later(time_point at, duration by);

 private:
  Clock() = default;
  mutable std::mutex mutex_;
  bool virtual_ = false;
  time_point virtual_now_{};
};

}  // namespace platform::sim
