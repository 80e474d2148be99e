// Calls the framework allows only on the main thread: in every test program that links these
// helpers, such a call made off the main thread fails the running test with the call's name.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace platform::sim::testing {

// Records the calls made off the main thread instead of failing the test, for its lifetime;
// then the failing watcher is back.
class OffMainCalls {
 public:
  OffMainCalls();
  ~OffMainCalls();
  OffMainCalls(const OffMainCalls&) = delete;
  OffMainCalls& operator=(const OffMainCalls&) = delete;
  std::vector<std::string> calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace platform::sim::testing
