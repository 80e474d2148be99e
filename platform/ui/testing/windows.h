// A fixture for tests of the helper's windows: a desktop with two displays (the primary one
// listed second), an app in front, the events the windows emit, and a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "platform/services/Bridge.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/frameworks/windows.h"
#include "platform/sim/testing/scene.h"
#include "platform/sim/world/clock.h"
#include "platform/sim/world/png.h"

namespace platform::testing {

inline std::vector<json::Value>& emittedEvents() {
  static std::vector<json::Value> events;
  return events;
}

inline void recordEvent(const char* text) { emittedEvents().push_back(json::Value::parse(text)); }

class WindowsTest : public ::testing::Test {
 protected:
  static constexpr const char* kScene = R"({
    "displays": [
      {"id": 2, "bounds": [-1920, 0, 1920, 1080]},
      {"id": 1, "bounds": [0, 0, 1440, 900], "main": true}
    ],
    "apps": [{"pid": 501, "bundleId": "com.maker.Editor", "name": "Editor", "active": true}],
    "windows": [{"pid": 501, "bounds": [0, 0, 1440, 900], "title": "Document", "color": "#ffffff"}]
  })";

  void SetUp() override {
    sim::testing::load(kScene);
    sim::resetScreens();
    emittedEvents().clear();
    velkComputerSetCallback(&recordEvent);
    sim::Clock::shared().useVirtual();
    sim::MainQueue::shared().drain();
  }
  void TearDown() override {
    sim::MainQueue::shared().drain();
    velkComputerSetCallback(nullptr);
    sim::Clock::shared().useReal();
    sim::resetScreens();
  }

  // Moves the clock on and runs what is due.
  static void advance(double seconds) {
    sim::Clock::shared().advance(std::chrono::duration_cast<sim::Clock::duration>(
        std::chrono::duration<double>(seconds)));
    sim::MainQueue::shared().drain();
  }
  static const std::vector<json::Value>& emitted() { return emittedEvents(); }

  // Writes a rendering of a panel when VELK_UI_PNG_DIR names a folder.
  static void writePng(const sim::appkit::Panel& panel, const std::string& name) {
    const char* dir = std::getenv("VELK_UI_PNG_DIR");
    if (dir == nullptr || *dir == '\0') return;
    auto written = sim::png::write(panel.render(2), std::string(dir) + "/" + name);
    EXPECT_TRUE(written.ok()) << written.error();
  }
};

}  // namespace platform::testing
