// AppKit's screens on the simulated desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/json.h"
#include "platform/sim/frameworks/quartzcore.h"

namespace platform::sim {

// A screen as AppKit lists it: its frame in the bottom-left-origin space of the main screen (y
// upwards), its visible frame (without the menu bar and the Dock) and its device description,
// whose "NSScreenNumber" is the display's identifier.
struct Screen {
  ca::Rect frame;
  json::Value deviceDescription = json::Value::object();
  ca::Rect visibleFrame;
  std::uint32_t displayID = 0;

  // The screens of the desktop's displays, the main display's first.
  static std::vector<Screen> screens();
  // The screen with the keyboard focus (NSScreen's mainScreen), not necessarily the first; none
  // without displays.
  static std::optional<Screen> mainScreen();
};

// What a screen keeps for the menu bar (at its top) and the Dock (at its bottom), in points.
struct ScreenInsets {
  double menuBar = 24;
  double dock = 0;
};
// Test controls: the insets of one display, and which display has the focus (none: the main
// display). resetScreens() forgets both.
void setScreenInsets(std::uint32_t display, ScreenInsets insets);
void setMainScreen(std::optional<std::uint32_t> display);
void resetScreens();

}  // namespace platform::sim
