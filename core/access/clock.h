// Time on the monotonic clock, as access decisions measure it.
#pragma once

#include <chrono>

namespace access_clock {

using Instant = std::chrono::steady_clock::time_point;

// Now minus the start, never below 0 (a start after now is a fresh start, not a negative age).
inline std::chrono::steady_clock::duration age(Instant start, Instant now) {
  return now > start ? now - start : std::chrono::steady_clock::duration::zero();
}

}  // namespace access_clock
