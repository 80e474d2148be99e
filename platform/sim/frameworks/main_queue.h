// The main queue of the simulated desktop: work that must run on the process's main thread
// (user interface, accessibility, the workspace) goes through it. One job runs at a time, in
// submission order; delayed jobs join when the clock reaches their time. The queue is served
// only while the main thread runs its loop (or drains it), so jobs submitted before the loop
// starts wait for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/sim/world/clock.h"

namespace platform::sim {

class MainQueue {
 public:
  using Job = std::function<void()>;

  static MainQueue& shared();
  // True on the process's main thread (the thread whose id is the process id).
  static bool isMainThread();
  // The check a call that the framework allows only on the main thread makes before it acts:
  // true on the main thread. Elsewhere it hands the call's name to the watcher (tests install one
  // that fails the test naming the call) and answers false; the call goes on as it would have,
  // so a product without a watcher is never stopped by it.
  static bool expectMainThread(std::string_view call);
  // Replaces the watcher of calls made off the main thread; null removes it.
  static void watchOffMainCalls(std::function<void(std::string_view call)> watcher);

  // Queues a job and returns at once.
  void async(Job job);
  // Queues a job to run once `delay` has passed on the clock.
  void after(Clock::duration delay, Job job);
  // Runs a job on the main thread and returns when it has run: at once when called on the main
  // thread, otherwise queued behind earlier jobs while the caller waits, without a time limit.
  void sync(Job job);

  // The loop: serves the queue on the main thread until stop(). Called from any other thread it
  // stops the process, as running the application loop off the main thread would.
  void run();
  // Makes run() return once the job in progress has finished (the loop is otherwise endless).
  void stop();
  bool running() const;
  // Runs, on the main thread, every job that is due now, without entering the loop. Returns how
  // many ran. Scripts use it to step the desktop.
  std::size_t drain();

  // Jobs that are due and waiting to run.
  std::size_t pending() const;
  // How many synchronous hops other threads have made to the main thread so far.
  std::uint64_t hops() const;

  // Re-examines the delayed jobs (the clock moved).
  void wake();

 private:
  MainQueue() = default;
  // Moves delayed jobs that are due into the ready queue. Holds mutex_.
  void promote();
  // Takes the next ready job, or an empty one. Holds mutex_.
  Job take();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job> ready_;
  // Counts every submission and stop request, so the loop can spin on it without the mutex.
  std::atomic<std::uint64_t> submitted_{0};
  std::multimap<Clock::time_point, Job> delayed_;
  bool running_ = false;
  bool stop_ = false;
  std::uint64_t hops_ = 0;
};

}  // namespace platform::sim
