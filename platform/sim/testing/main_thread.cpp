#include "platform/sim/testing/main_thread.h"

#include <gtest/gtest.h>

#include "platform/sim/frameworks/main_queue.h"

namespace platform::sim::testing {

namespace {

void failTheTest(std::string_view call) {
  ADD_FAILURE() << call << " was called off the main thread";
}

// Installed when the test program starts.
[[maybe_unused]] const bool installed = [] {
  MainQueue::watchOffMainCalls(failTheTest);
  return true;
}();

}  // namespace

OffMainCalls::OffMainCalls() {
  MainQueue::watchOffMainCalls([this](std::string_view call) {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(call);
  });
}

OffMainCalls::~OffMainCalls() { MainQueue::watchOffMainCalls(failTheTest); }

std::vector<std::string> OffMainCalls::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace platform::sim::testing
