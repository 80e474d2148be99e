// The running process as the simulated desktop's Foundation describes it.
#pragma once

#include <unistd.h>

#include <cstdint>

#include "platform/sim/clock.h"

namespace platform::sim {

class ProcessInfo {
 public:
  static ProcessInfo& processInfo() {
    static ProcessInfo info;
    return info;
  }
  std::int32_t processIdentifier() const { return static_cast<std::int32_t>(::getpid()); }
  // Seconds since the system started, on the desktop's clock.
  double systemUptime() const { return Clock::shared().uptime(); }
};

}  // namespace platform::sim
