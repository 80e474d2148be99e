// What the pointer overlay needs of the system: the screens, the Reduce Motion setting, and
// borderless click-through windows whose content is a layer tree.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/json.h"
#include "platform/sim/frameworks/quartzcore.h"

namespace platform {

// A screen as the window system lists it: its frame in the bottom-left-origin space of the main
// screen (y upwards), and its device description ("NSScreenNumber" holds its display number).
struct OverlayScreen {
  sim::ca::Rect frame;
  json::Value deviceDescription = json::Value::object();
};

// How an overlay window is made: a non-activating panel without title bar or border, clear and
// shadowless, ignoring the mouse, one level above the helper's floating panels, on every space.
struct OverlayWindowStyle {
  std::uint64_t styleMask = 128;
  int backing = 2;  // buffered
  bool defer = false;
  bool opaque = false;
  sim::ca::Color background = sim::ca::Color::clear();
  bool hasShadow = false;
  bool ignoresMouseEvents = true;
  int level = 26;
  std::uint64_t collectionBehavior = 337;
  bool hidesOnDeactivate = false;
  bool releasedWhenClosed = false;
  bool canHide = false;
  friend bool operator==(const OverlayWindowStyle&, const OverlayWindowStyle&) = default;
};

class OverlayWindow {
 public:
  virtual ~OverlayWindow() = default;
  virtual sim::ca::Rect frame() const = 0;
  virtual void setFrame(const sim::ca::Rect& frame, bool display) = 0;
  virtual void orderFrontRegardless() = 0;
  virtual void orderOut() = 0;
  virtual bool isVisible() const = 0;
  // The backing layer of the content view, a plain view of the window's size.
  virtual std::shared_ptr<sim::ca::Layer> contentLayer() const = 0;
};

class OverlaySystem {
 public:
  virtual ~OverlaySystem() = default;
  // The screens in the system's order, the main screen first.
  virtual std::vector<OverlayScreen> screens() const = 0;
  // The person's Reduce Motion setting.
  virtual bool reduceMotion() const = 0;
  virtual std::shared_ptr<OverlayWindow> makeWindow(const sim::ca::Rect& contentRect,
                                                    const OverlayWindowStyle& style) = 0;
};

// The desktop's own: its screens, the workspace's Reduce Motion setting, and panels on its window
// list, each with a plain layer-backed view of its size as content.
std::shared_ptr<OverlaySystem> desktopOverlaySystem();

// A window that only keeps its state: frame, style, whether it is ordered in, and its layers.
class MemoryOverlayWindow : public OverlayWindow {
 public:
  MemoryOverlayWindow(const sim::ca::Rect& contentRect, const OverlayWindowStyle& style);

  sim::ca::Rect frame() const override { return frame_; }
  void setFrame(const sim::ca::Rect& frame, bool) override { frame_ = frame; }
  void orderFrontRegardless() override { visible_ = true; }
  void orderOut() override { visible_ = false; }
  bool isVisible() const override { return visible_; }
  std::shared_ptr<sim::ca::Layer> contentLayer() const override { return content_; }
  const OverlayWindowStyle& style() const { return style_; }

 private:
  sim::ca::Rect frame_;
  OverlayWindowStyle style_;
  bool visible_ = false;
  std::shared_ptr<sim::ca::Layer> content_;
};

}  // namespace platform
