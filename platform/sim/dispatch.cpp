#include "platform/sim/dispatch.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::sim::dispatch {

namespace {

struct Pool {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> jobs;
  std::size_t idle = 0;  // workers waiting for a job, less the jobs queued for them
};

// Never destroyed: workers wait on it for the life of the process.
Pool& pool() {
  static Pool* shared = new Pool;
  return *shared;
}

void work(Pool& p) {
  std::unique_lock lock(p.mutex);
  for (;;) {
    p.ready.wait(lock, [&p] { return !p.jobs.empty(); });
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
