#include "platform/sim/world/clock.h"

#include "platform/sim/frameworks/main_queue.h"

namespace platform::sim {

Clock& Clock::shared() {
  static Clock clock;
  return clock;
}

Clock::time_point Clock::now() const {
  std::lock_guard lock(mutex_);
  return virtual_ ? virtual_now_ : std::chrono::steady_clock::now();
}

double Clock::uptime() const {
  return std::chrono::duration<double>(now().time_since_epoch()).count();
}

bool Clock::isVirtual() const {
  std::lock_guard lock(mutex_);
  return virtual_;
}

void Clock::useVirtual() {
  {
    std::lock_guard lock(mutex_);
    if (!virtual_) virtual_now_ = std::chrono::steady_clock::now();
    virtual_ = true;
  }
  MainQueue::shared().wake();
}

void Clock::useReal() {
  {
    std::lock_guard lock(mutex_);
    virtual_ = false;
  }
  MainQueue::shared().wake();
}

void Clock::advance(duration by) {
  {
    std::lock_guard lock(mutex_);
    if (!virtual_ || by <= duration::zero()) return;
    virtual_now_ = later(virtual_now_, by);
  }
  MainQueue::shared().wake();
}

Clock::time_point Clock::later(time_point at, duration by) {
  if (by <= duration::zero()) return at;
  return at > time_point::max() - by ? time_point::max() : at + by;
}

}  // namespace platform::sim
