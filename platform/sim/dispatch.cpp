#include "platform/sim/dispatch.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::sim::dispatch {

namespace {

// How long a worker waits for another job before it ends.
constexpr std::chrono::seconds kIdleLife{2};

struct Pool {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> jobs;
  std::size_t idle = 0;  // workers not running a job, less the jobs queued for them
};

// Never destroyed: workers wait on it for the life of the process.
Pool& pool() {
  static Pool* shared = new Pool;
  return *shared;
}

void work(Pool& p) {
  std::unique_lock lock(p.mutex);
  for (;;) {
    if (!p.ready.wait_for(lock, kIdleLife, [&p] { return !p.jobs.empty(); })) {
      // Idle this long with nothing queued: this worker is counted idle, and leaves.
      --p.idle;
      return;
    }
    std::function<void()> job = std::move(p.jobs.front());
    p.jobs.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job's own failure ends that job only.
    }
    job = nullptr;
    lock.lock();
    ++p.idle;
  }
}

}  // namespace

bool globalAsync(std::function<void()> job) {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  try {
    p.jobs.push_back(std::move(job));
  } catch (...) {
    return false;
  }
  if (p.idle > 0) {
    --p.idle;
  } else {
    try {
      std::thread([&p] { work(p); }).detach();
    } catch (...) {
      p.jobs.pop_back();
      return false;
    }
  }
  p.ready.notify_one();
  return true;
}

}  // namespace platform::sim::dispatch
