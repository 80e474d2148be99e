// The person at the simulated desktop: their input arrives as hardware events. A key press first
// meets the global hot keys; a key no hot key takes goes on to the front app.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "core/json/result.h"
#include "platform/sim/carbon.h"

namespace platform::sim::person {

// The key event of the person's keyboard: no source process, the hardware's event state.
carbon::KeyPress keyPress(std::uint32_t keyCode, std::uint32_t modifiers);

// Carries out one input of the person, on the main thread:
//   {"key": <virtual key code>, "modifiers": ["command", "shift", "option", "control"]}
// presses a key with those modifier keys held;
//   {"look": "<name>"}
// writes what the person sees on the main display, pointer included, as <name>.png in the folder
// named by VELK_SIM_PICTURES (a name of letters, digits, "-" and "_", up to 64). Anything else is
// ignored.
void act(const json::Value& input);

// What the person sees on the main display, at its pixel size, as a PNG file in `folder`. Fails
// for a name that is not a plain file name or when there is no main display.
Result<std::string, std::string> look(const std::string& folder, std::string_view name);

}  // namespace platform::sim::person
