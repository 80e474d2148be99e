// Clicks on the helper's windows for tests: where a view is on the desktop, and a click there by
// the person (a hardware event) or by a program (an event from its own event source).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <optional>

#include "platform/sim/desktop.h"
#include "platform/sim/windows.h"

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

// The Core Graphics fields of an event with that origin.
inline sim::cg::Event fieldsOf(Origin origin) {
  namespace cg = sim::cg;
  cg::Event fields;
  if (origin == Origin::person) {
    cg::eventSetIntegerValueField(fields, cg::kEventSourceStateID, cg::kEventSourceStateHIDSystemState);
  } else {
    cg::eventSetIntegerValueField(fields, cg::kEventSourceStateID, cg::kEventSourceStatePrivate);
    cg::eventSetIntegerValueField(fields, cg::kEventSourceUnixProcessID, ::getpid());
  }
  return fields;
}

// Presses at one global point and releases at another: the topmost window under the press gets
// both. Returns the window's number, when one of the helper's panels took the press.
inline std::optional<std::uint32_t> pressAndRelease(double x, double y, double releaseX, double releaseY,
                                                    Origin origin) {
  std::optional<std::uint32_t> number;
  {
    sim::DesktopLock desktop;
    if (const sim::Window* window = desktop->world.windowAt(x, y)) number = window->number;
  }
  if (!number) return std::nullopt;
  auto fields = fieldsOf(origin);
  if (!sim::appkit::deliverMouse(*number, sim::appkit::EventType::leftMouseDown, x, y, fields)) return std::nullopt;
  sim::appkit::deliverMouse(*number, sim::appkit::EventType::leftMouseUp, releaseX, releaseY, fields);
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
