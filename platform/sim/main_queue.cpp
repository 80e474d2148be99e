#include "platform/sim/main_queue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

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
  return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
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
  wake_.notify_all();
}

void MainQueue::after(Clock::duration delay, Job job) {
  if (!job) return;
  Clock::time_point due = Clock::shared().now() + std::max(delay, Clock::duration::zero());
  std::lock_guard lock(mutex_);
  delayed_.emplace(due, std::move(job));
  wake_.notify_all();
}

void MainQueue::sync(Job job) {
  if (!job) return;
  if (isMainThread()) {
    job();
    return;
  }
  bool done = false;
  std::unique_lock lock(mutex_);
  ++hops_;
  ready_.push_back([this, &job, &done] {
    perform(job);
    std::lock_guard inner(mutex_);
    done = true;
    done_.notify_all();
  });
  wake_.notify_all();
  done_.wait(lock, [&done] { return done; });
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
