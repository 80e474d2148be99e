// The window server of the simulated desktop: where an event goes once the system has it.
// A pointer event goes to the topmost window under its point that does not ignore the mouse (a
// release or drag to the window that took the button's press): the helper's own panels get it
// through `appkit::deliverMouse` on the main thread, an app's window adds it to its owner's input
// log (a press there also brings a regular app in the background to the front and gives the
// app's focus to the element under it that can take it). A key press first meets the global hot
// keys; a key none takes, and every key release, goes to the front app. A key press a process
// receives types into its focused text field. Internal to the simulator: events.cpp calls it for
// every event posted or coming from the hardware.
#pragma once

#include <cstdint>

#include "platform/sim/frameworks/events.h"
#include "platform/sim/world/world.h"

namespace platform::sim::windowserver {

// Who an event went to: the receiving process and window (0 for none).
struct Receiver {
  std::int32_t pid = 0;
  std::uint32_t window = 0;
};

// Hands on an event that reached the system at a tap or from the hardware. Never called with a
// lock held; takes the desktop's lock only to look and to record, never while handing the event
// to a panel or a hot-key handler (those run on the main thread: at once when called there,
// otherwise queued).
Receiver route(const cg::Event& event, InputOrigin origin);

// Hands an event to one process: appended to its input log; a key press types into its focused
// text field. A pid that names no process loses it.
void toProcess(std::int32_t pid, const cg::Event& event, InputOrigin origin);

// Forgets which window holds each button's press.
void reset();

}  // namespace platform::sim::windowserver
