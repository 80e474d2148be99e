// The person's stop: raised from outside the engine, it cuts a running action short. Input
// steps test it between steps, and sleeps on it wake at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class Interrupt {
 public:
  // Raises the stop and wakes every sleeper. Never waits for the engine.
  void raise();
  // Lowers the stop (a session takes control again).
  void clear();
  bool raised() const { return flag_.load(); }
  // Waits for `duration`, or less when the stop is (or gets) raised. Never changes the stop.
  void sleep(std::chrono::steady_clock::duration duration);

 private:
  std::atomic<bool> flag_{false};
  std::mutex mutex_;  // guards nothing but the wait
  std::condition_variable wake_;
};
