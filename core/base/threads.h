// Threads that hand work to each other. A hand-over's waiter spins a little before it sleeps,
// and a pool keeps finished threads for the next job: starting a thread, or waking a sleeping
// one, costs far more than the work of most hand-overs, above all on a virtual machine, where a
// wake-up can take a tenth of a millisecond. Past their budgets threads sleep, so an idle
// process uses no processor time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace threads {

// How long a thread that waits for a hand-over's answer spins before it sleeps.
inline constexpr std::chrono::microseconds kAnswerSpin{300};
// How long a thread that has just finished its work spins for the next piece before it sleeps:
// long enough to span the gaps between the hand-overs of one action.
inline constexpr std::chrono::microseconds kIdleSpin{2000};

// Tells the processor that this thread is spinning.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until `ready()` or until `budget` has passed; true when ready. About every 5 microseconds
// it yields the processor once, so spinning threads never hold up one that has work for long; not
// on every turn, since each yield is a system call, which is dear on a virtual machine.
template <class Ready>
bool spin_until(Ready&& ready, std::chrono::microseconds budget) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point next_yield = start + std::chrono::microseconds(5);
  for (unsigned i = 0;; ++i) {
    if (ready()) return true;
    if (i % 64 != 63) {
      relax();
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (now - start >= budget) return false;
    if (now >= next_yield) {
      std::this_thread::yield();
      next_yield = now + std::chrono::microseconds(5);
    }
  }
}

// Worker threads kept for reuse. A job goes to an idle worker, or to a new one when none is idle,
// so a job never waits behind another and may block until a later one has run. A worker that
// gets no job for `idle_life` ends. Workers outlive the pool object: each holds the shared state.
class Pool {
 public:
  explicit Pool(std::chrono::milliseconds idle_life);

  // Runs `job` on a worker, never on the caller's thread. False (and the job is not run) when no
  // worker is idle and no new one can start. A job's exception ends that job only.
  bool run(std::function<void()> job);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace threads
