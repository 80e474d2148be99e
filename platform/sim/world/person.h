// The person at the simulated desktop: their input arrives as hardware events (no source process,
// the HID system state) and takes the same way as every posted event: a pointer event goes to the
// window under the point, a key press first meets the global hot keys and otherwise goes to the
// front app, whose focused text field it types into.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"
#include "platform/sim/frameworks/events.h"

namespace platform::sim::person {

// Carries out one input of the person, on the main thread. Points are global [x, y]; "button" is
// "left" (default), "right" or "middle"; "modifiers" lists "shift", "control", "option" and
// "command" held meanwhile.
//   {"move": [x, y]}                  moves the pointer (dragging while a button is held);
//   {"press": [x, y], "button"}       moves there and presses the button;
//   {"release": [x, y], "button"}     moves there and lets the button go ({"release": true}: where
//                                     the pointer is);
//   {"click": [x, y], "button", "count"}  moves there, presses and lets go;
//   {"click": "<title>"}              clicks the middle of the button with that title on the
//                                     frontmost of the helper's windows that has one;
//   {"key": <virtual key code>, "modifiers"}  presses and lets go a key;
//   {"text": "..."}                   types the text key by key through the current keyboard layout
//                                     (a dead key and a letter where needed; a character no key
//                                     types is skipped);
//   {"look": "<name>"}                writes what the person sees on the main display, pointer
//                                     included, as <name>.png in the folder named by
//                                     VELK_SIM_PICTURES (a name of letters, digits, "-" and "_",
//                                     up to 64).
// Returns once the input has taken effect; an input it does not understand, or cannot carry out
// (no button with that title, no picture folder), does nothing and says why.
Result<void, std::string> act(const json::Value& input);

// Where the middle of the button titled `title` is on the frontmost of the helper's windows on
// screen that has such a button (visible), in global points. Main thread.
std::optional<cg::EventPoint> buttonCentre(std::string_view title);

// What the person sees on the main display, at its pixel size, as a PNG file in `folder`. Fails
// for a name that is not a plain file name or when there is no main display.
Result<std::string, std::string> look(const std::string& folder, std::string_view name);

// Forgets which buttons the person holds.
void reset();

}  // namespace platform::sim::person
