#include "platform/sim/frameworks/dispatch.h"

#include <chrono>

#include "core/base/threads.h"

namespace platform::sim::dispatch {

bool globalAsync(std::function<void()> job) {
  // Never destroyed: jobs may be queued until the process ends. A worker idle for two seconds
  // ends, as a framework's own threads do.
  static threads::Pool* const pool = new threads::Pool(std::chrono::seconds(2));
  return pool->run(std::move(job));
}

bool Semaphore::tryTake() {
  long count = count_.load();
  while (count > 0)
    if (count_.compare_exchange_weak(count, count - 1)) return true;
  return false;
}

void Semaphore::signal() {
  count_.fetch_add(1);
  // A sleeper counts itself before its last look at the count, so one of the two sees the other.
  if (sleepers_.load() == 0) return;
  std::lock_guard lock(mutex_);
  wake_.notify_one();
}

void Semaphore::wait() {
  if (threads::spin_until([this] { return tryTake(); }, threads::kAnswerSpin)) return;
  std::unique_lock lock(mutex_);
  sleepers_.fetch_add(1);
  wake_.wait(lock, [this] { return tryTake(); });
  sleepers_.fetch_sub(1);
}

}  // namespace platform::sim::dispatch
