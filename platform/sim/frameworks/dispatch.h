// The system's global concurrent queue on the simulated desktop: jobs run on worker threads that
// are kept for reuse, as a framework's own queues do, and end after two seconds without work. A
// job never waits behind another: a new worker starts whenever none is idle, so a job may block
// until a later one has run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform::sim::dispatch {

// Runs the job on a worker thread, never on the caller's. False (and the job is not run) when no
// worker is idle and no new one can start.
bool globalAsync(std::function<void()> job);

// A counting semaphore: wait() takes one from the count, waiting without a time limit while it is
// zero; signal() adds one and wakes a waiter. A waiter spins a little before it sleeps, since the
// signal usually follows soon. A waiter may return while signal() is still running: whoever
// signals must keep the semaphore alive until then (share it).
class Semaphore {
 public:
  explicit Semaphore(long value = 0) : count_(value) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void signal();
  void wait();

 private:
  bool tryTake();

  std::atomic<long> count_;
  std::atomic<long> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace platform::sim::dispatch
