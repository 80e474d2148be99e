// The running process as the simulated desktop's Foundation describes it.
#pragma once

#include <unistd.h>

#include <cstdint>

#include "platform/sim/world/clock.h"

namespace platform::sim {

// This process's id, asked of the system once: the desktop checks it on every event, and a system
// call each time is dear.
inline std::int32_t selfPid() {
  static const std::int32_t pid = static_cast<std::int32_t>(::getpid());
  return pid;
}

class ProcessInfo {
 public:
  static ProcessInfo& processInfo() {
    static ProcessInfo info;
    return info;
  }
  std::int32_t processIdentifier() const { return selfPid(); }
  // Seconds since the system started, on the desktop's clock.
  double systemUptime() const { return Clock::shared().uptime(); }
};

}  // namespace platform::sim
