#include "platform/sim/frameworks/main_queue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "core/base/threads.h"

namespace platform::sim {

namespace {

struct OffMainWatcher {
  std::mutex mutex;
  std::function<void(std::string_view)> watcher;
};

OffMainWatcher& offMain() {
  static OffMainWatcher w;
  return w;
}

// A job that throws must not take the loop down; the error has no one to go to.
void perform(const MainQueue::Job& job) {
  try {
    job();
  } catch (...) {
  }
}

}  // namespace

MainQueue& MainQueue::shared() {
  static MainQueue queue;
  return queue;
}

bool MainQueue::isMainThread() {
  // Asked on every call into the desktop: each thread looks once (system calls are dear).
  thread_local const bool main = static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
  return main;
}

bool MainQueue::expectMainThread(std::string_view call) {
  if (isMainThread()) return true;
  std::function<void(std::string_view)> watcher;
  {
    OffMainWatcher& w = offMain();
    std::lock_guard lock(w.mutex);
    watcher = w.watcher;
  }
  if (watcher) watcher(call);
  return false;
}

void MainQueue::watchOffMainCalls(std::function<void(std::string_view call)> watcher) {
  OffMainWatcher& w = offMain();
  std::lock_guard lock(w.mutex);
  w.watcher = std::move(watcher);
}

void MainQueue::async(Job job) {
  if (!job) return;
  std::lock_guard lock(mutex_);
  ready_.push_back(std::move(job));
  submitted_.fetch_add(1);
  wake_.notify_all();
}

void MainQueue::after(Clock::duration delay, Job job) {
  if (!job) return;
  Clock::time_point due = Clock::later(Clock::shared().now(), delay);
  std::lock_guard lock(mutex_);
  delayed_.emplace(due, std::move(job));
  submitted_.fetch_add(1);
  wake_.notify_all();
}

void MainQueue::sync(Job job) {
  if (!job) return;
  if (isMainThread()) {
    job();
    return;
  }
  std::atomic<bool> done{false};
  std::unique_lock lock(mutex_);
  ++hops_;
  ready_.push_back([this, &job, &done] {
    perform(job);
    {
      std::lock_guard inner(mutex_);
      done.store(true);
    }
    done_.notify_all();
  });
  submitted_.fetch_add(1);
  lock.unlock();
  wake_.notify_all();
  // Most jobs are short: the answer usually comes before a sleep and its wake-up would be over.
  // Once `done` is set the job touches nothing of this frame again.
  if (threads::spin_until([&done] { return done.load(); }, threads::kAnswerSpin)) return;
  lock.lock();
  done_.wait(lock, [&done] { return done.load(); });
}

void MainQueue::run() {
  if (!isMainThread()) std::abort();
  std::unique_lock lock(mutex_);
  running_ = true;
  for (;;) {
    if (stop_) break;
    promote();
    if (Job job = take()) {
      lock.unlock();
      perform(job);
      lock.lock();
      continue;
    }
    // Idle: spin a while for the next job of the same burst before sleeping, though not past
    // the time of the next delayed job.
    const std::uint64_t seen = submitted_.load();
    std::chrono::microseconds spin = threads::kIdleSpin;
    if (!delayed_.empty() && !Clock::shared().isVirtual())
      spin = std::clamp(std::chrono::duration_cast<std::chrono::microseconds>(delayed_.begin()->first -
                                                                              Clock::shared().now()),
                        std::chrono::microseconds::zero(), threads::kIdleSpin);
    // The mutex is taken back only once something was submitted and the mutex is free: blocking
    // on it would mean a sleep and a wake-up.
    lock.unlock();
    if (!threads::spin_until([&] { return submitted_.load() != seen && lock.try_lock(); }, spin)) lock.lock();
    if (submitted_.load() != seen) continue;
    if (delayed_.empty() || Clock::shared().isVirtual()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, delayed_.begin()->first);
    }
  }
  stop_ = false;
  running_ = false;
}

void MainQueue::stop() {
  std::lock_guard lock(mutex_);
  stop_ = true;
  submitted_.fetch_add(1);
  wake_.notify_all();
}

bool MainQueue::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t MainQueue::drain() {
  if (!isMainThread()) return 0;
  std::size_t ran = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    promote();
    Job job = take();
    if (!job) break;
    lock.unlock();
    perform(job);
    ++ran;
    lock.lock();
  }
  return ran;
}

std::size_t MainQueue::pending() const {
  std::lock_guard lock(mutex_);
  return ready_.size();
}

std::uint64_t MainQueue::hops() const {
  std::lock_guard lock(mutex_);
  return hops_;
}

void MainQueue::wake() {
  std::lock_guard lock(mutex_);
  submitted_.fetch_add(1);
  wake_.notify_all();
}

void MainQueue::promote() {
  if (delayed_.empty()) return;
  Clock::time_point now = Clock::shared().now();
  while (!delayed_.empty() && delayed_.begin()->first <= now) {
    ready_.push_back(std::move(delayed_.begin()->second));
    delayed_.erase(delayed_.begin());
  }
}

MainQueue::Job MainQueue::take() {
  if (ready_.empty()) return {};
  Job job = std::move(ready_.front());
  ready_.pop_front();
  return job;
}

}  // namespace platform::sim
