// Clicks on the helper's windows for tests: where a view is on the desktop, and a click there by
// the person (a hardware event) or by a program (an event from its own event source), delivered
// by the desktop as every click is.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/sim/frameworks/windows.h"
#include "platform/sim/world/desktop.h"
#include "platform/sim/world/events.h"

namespace platform::testing {

enum class Origin { person, program };

// A view's frame in global display points (top-left origin, y down).
inline sim::Rect globalFrame(const sim::appkit::Panel& panel, const sim::appkit::View& view) {
  sim::appkit::Point origin = view.convertToWindow({0, 0});
  sim::appkit::Rect inScreen{{panel.frame().origin.x + origin.x, panel.frame().origin.y + origin.y},
                             view.frame().size};
  sim::appkit::Rect global = sim::appkit::toGlobal(inScreen);
  return {global.origin.x, global.origin.y, global.size.width, global.size.height};
}

// A mouse event at a global point, taking the desktop's own way to the window under it (or to
// the window that took the press): from the person's hardware, or posted by a program (the
// helper's own private event source) at the HID event tap.
inline void post(sim::cg::EventType type, double x, double y, Origin origin) {
  namespace cg = sim::cg;
  if (origin == Origin::person) {
    cg::Event event;
    event.type = type;
    event.location = {x, y};
    event.fields[cg::kMouseEventClickState] = 1;
    cg::events::hardware(event);
    return;
  }
  static const cg::EventSourceRef source = cg::eventSourceCreate(cg::kEventSourceStatePrivate);
  if (cg::EventRef event = cg::eventCreateMouseEvent(source.get(), type, {x, y}, 0))
    cg::eventPost(cg::EventTapLocation::hid, *event);
}

// Presses at one global point and releases at another. Returns the window's number, when one of
// the helper's panels took the press.
inline std::optional<std::uint32_t> pressAndRelease(double x, double y, double releaseX, double releaseY,
                                                    Origin origin) {
  std::optional<std::uint32_t> number;
  {
    sim::DesktopLock desktop;
    const sim::Window* window = desktop->world.windowAt(x, y);
    if (window != nullptr && window->content != nullptr) number = window->number;
  }
  post(sim::cg::kEventLeftMouseDown, x, y, origin);
  post(sim::cg::kEventLeftMouseUp, releaseX, releaseY, origin);
  return number;
}

inline std::optional<std::uint32_t> clickAt(double x, double y, Origin origin) {
  return pressAndRelease(x, y, x, y, origin);
}

// Clicks the middle of a view.
inline std::optional<std::uint32_t> click(const sim::appkit::Panel& panel, const sim::appkit::View& view,
                                          Origin origin) {
  sim::Rect at = globalFrame(panel, view);
  return clickAt(at.x + at.width / 2, at.y + at.height / 2, origin);
}

}  // namespace platform::testing
