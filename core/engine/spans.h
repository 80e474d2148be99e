// Time arithmetic of the access flows: the lives of what waits, wall-clock sums that stop at the
// largest value, monotonic instants some milliseconds ahead that stop at the latest instant, and
// ages in whole seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

#include "core/access/clock.h"

namespace engine {

// How long a pairing stays open.
inline constexpr std::chrono::seconds kPairingLife{300};
// How long a phone approval's spent nonce is remembered.
inline constexpr std::chrono::seconds kNonceLife{600};

// a + b in unix milliseconds, the largest value instead of wrapping.
inline std::uint64_t plus_ms(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The instant `ms` milliseconds after `now`, or the latest instant when that lies beyond it.
inline std::chrono::steady_clock::time_point later(std::chrono::steady_clock::time_point now, std::uint64_t ms) {
  using Instant = std::chrono::steady_clock::time_point;
  using Ticks = Instant::duration;
  const auto max_ticks = static_cast<std::uint64_t>(Ticks::max().count());
  // Room left before the latest instant, in ticks (computed without signed overflow), at most the
  // largest duration so that the sum below cannot overflow either.
  std::uint64_t room = max_ticks - static_cast<std::uint64_t>(now.time_since_epoch().count());
  if (room > max_ticks) room = max_ticks;
  const auto ticks_per_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<Ticks>(std::chrono::milliseconds(1)).count());
  if (ms > room / ticks_per_ms) return Instant::max();
  return now + std::chrono::duration_cast<Ticks>(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
}

// Whole seconds from `since` to `now`, 0 when now is earlier (the access flows' own age).
inline std::int64_t age_seconds(std::chrono::steady_clock::time_point since,
                                std::chrono::steady_clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::seconds>(access_clock::age(since, now)).count();
}

// Whether `life` has passed from `since` to `now`, counted in whole seconds: a limit is reached
// exactly when that many seconds have passed.
inline bool lapsed(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now,
                   std::chrono::seconds life) {
  return age_seconds(since, now) >= life.count();
}

}  // namespace engine
