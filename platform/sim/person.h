// The person at the simulated desktop: their input arrives as hardware events. A key press first
// meets the global hot keys; a key no hot key takes goes on to the front app.
#pragma once

#include <cstdint>

#include "core/json/json.h"
#include "platform/sim/carbon.h"

namespace platform::sim::person {

// The key event of the person's keyboard: no source process, the hardware's event state.
carbon::KeyPress keyPress(std::uint32_t keyCode, std::uint32_t modifiers);

// Carries out one input of the person, on the main thread:
//   {"key": <virtual key code>, "modifiers": ["command", "shift", "option", "control"]}
// presses a key with those modifier keys held. Anything else is ignored.
void act(const json::Value& input);

}  // namespace platform::sim::person
