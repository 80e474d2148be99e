// A system for the pointer overlay whose screens and Reduce Motion setting a test chooses, and
// which keeps every window it made.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/OverlayWindows.h"

namespace platform::testing {

class FakeOverlaySystem : public OverlaySystem {
 public:
  std::vector<OverlayScreen> screens() const override { return screens_; }
  bool reduceMotion() const override { return reduceMotion_; }
  std::shared_ptr<OverlayWindow> makeWindow(const sim::ca::Rect& contentRect,
                                            const OverlayWindowStyle& style) override {
    auto window = std::make_shared<MemoryOverlayWindow>(contentRect, style);
    windows_.push_back(window);
    return window;
  }

  // A screen with this frame (bottom-left origin) and display number.
  void addScreen(sim::ca::Rect frame, json::Value number) {
    OverlayScreen screen{frame};
    if (!number.is_null()) screen.deviceDescription["NSScreenNumber"] = std::move(number);
    screens_.push_back(std::move(screen));
  }
  std::vector<OverlayScreen>& screenList() { return screens_; }
  void setReduceMotion(bool on) { reduceMotion_ = on; }
  const std::vector<std::shared_ptr<MemoryOverlayWindow>>& windows() const { return windows_; }

 private:
  std::vector<OverlayScreen> screens_;
  bool reduceMotion_ = false;
  std::vector<std::shared_ptr<MemoryOverlayWindow>> windows_;
};

}  // namespace platform::testing
