#include "core/base/threads.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace threads {

struct Pool::State {
  explicit State(std::chrono::milliseconds life) : idle_life(life) {}

  const std::chrono::milliseconds idle_life;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> jobs;
  std::atomic<std::size_t> queued{0};  // jobs.size(), readable without the mutex
  std::atomic<int> spinning{0};        // idle workers spinning, and some about to decide
  std::size_t idle = 0;                // workers not running a job, less the jobs queued for them
};

namespace {

// Idle workers that spin at once: a job, and the job it hands over to, find one each.
constexpr int kSpinners = 2;

void work(const std::shared_ptr<Pool::State>& state) {
  Pool::State& p = *state;
  std::unique_lock lock(p.mutex);
  for (;;) {
    // A few idle workers spin a while for the next job of the same burst before sleeping; more
    // would only take processors from the threads at work. The mutex is taken back only once a
    // job is queued and the mutex is free: blocking on it would mean a sleep and a wake-up.
    if (p.jobs.empty()) {
      if (p.spinning.fetch_add(1) < kSpinners) {
        lock.unlock();
        if (!spin_until([&] { return p.queued.load() > 0 && lock.try_lock(); }, kIdleSpin)) lock.lock();
      }
      p.spinning.fetch_sub(1);
    }
    if (!p.ready.wait_for(lock, p.idle_life, [&p] { return !p.jobs.empty(); })) {
      // Idle this long with nothing queued: this worker is counted idle, and leaves.
      --p.idle;
      return;
    }
    std::function<void()> job = std::move(p.jobs.front());
    p.jobs.pop_front();
    p.queued.store(p.jobs.size());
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

Pool::Pool(std::chrono::milliseconds idle_life) : state_(std::make_shared<State>(idle_life)) {}

bool Pool::run(std::function<void()> job) {
  State& p = *state_;
  {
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
        std::thread([state = state_] { work(state); }).detach();
      } catch (...) {
        p.jobs.pop_back();
        return false;
      }
    }
    p.queued.store(p.jobs.size());
  }
  p.ready.notify_one();
  return true;
}

}  // namespace threads
