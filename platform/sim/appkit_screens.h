// AppKit's screens on the simulated desktop, and the display accommodation the workspace
// reports (Reduce Motion).
#pragma once

#include <vector>

#include "core/json/json.h"
#include "platform/sim/quartzcore.h"

namespace platform::sim {

// A screen as AppKit lists it: its frame in the bottom-left-origin space of the main screen (y
// upwards) and its device description, whose "NSScreenNumber" is the display's identifier.
struct Screen {
  ca::Rect frame;
  json::Value deviceDescription = json::Value::object();

  // The screens of the desktop's displays, the main display's first.
  static std::vector<Screen> screens();
};

// The person's Reduce Motion setting.
bool accessibilityDisplayShouldReduceMotion();
void setAccessibilityDisplayShouldReduceMotion(bool on);

}  // namespace platform::sim
