// The system's global concurrent queue on the simulated desktop: jobs run on worker threads that
// are kept for reuse, as a framework's own queues do, and end after two seconds without work. A
// job never waits behind another: a new worker starts whenever none is idle, so a job may block
// until a later one has run.
#pragma once

#include <functional>

namespace platform::sim::dispatch {

// Runs the job on a worker thread, never on the caller's. False (and the job is not run) when no
// worker is idle and no new one can start.
bool globalAsync(std::function<void()> job);

}  // namespace platform::sim::dispatch
