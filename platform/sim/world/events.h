// What the simulated system does with an event once it has it: it stamps the posting process,
// keeps the source's state and the origin (the person's hardware, the helper, another program),
// moves the pointer and times the event's type in the HID system state (events at the HID tap and
// from the hardware), hands the event to the window server (window_server.h) and keeps the latest
// ones delivered. The person's own input comes from the hardware (`hardware`); a test posts as
// another program with `postAs`. The Core Graphics calls of frameworks/events.h post through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/sim/frameworks/events.h"
#include "platform/sim/world/world.h"

namespace platform::sim::cg::events {

enum class Target { hidTap, sessionTap, process, hardware };

// One event as the system received it (with the posting process stamped in its fields), with
// the uptime it arrived at, who it came from and where it went.
struct Delivered {
  Event event;
  Target target = Target::hidTap;
  std::int32_t pid = 0;  // the receiving process (the window's owner for a routed event); 0: none
  double at = 0;
  InputOrigin origin = InputOrigin::helper;
  std::uint32_t window = 0;  // the window a pointer event went to; 0: none
};
// How many delivered events the desktop keeps; older ones are dropped first.
inline constexpr std::size_t kDeliveredLimit = 4096;

// A program posts an event, at a tap or to one process (`poster` is its pid: this process for
// the helper's own events, another for a test posting as another program).
void postAs(std::int32_t poster, EventTapLocation tap, const Event& event);
void postToPidAs(std::int32_t poster, std::int32_t pid, const Event& event);
// The person's own input from the hardware: no source process, the HID system state. A pointer
// event moves the pointer to its point; any other type happens at the pointer.
void hardware(EventType type, EventPoint at = {});
void hardware(const Event& event);
// Seconds since the last event of the type that the HID system state saw, from anyone (the
// system's uptime when none).
double hidSecondsSinceLast(EventType type);
// Seconds since the last event of the type from one origin that the HID system state saw (the
// system's uptime when none): the person's own input told apart from every program's.
double secondsSinceLast(InputOrigin origin, EventType type);
// The same over every type.
double secondsSinceLast(InputOrigin origin);
// Where the pointer is now (the world's cursor).
EventPoint pointer();
// The events delivered so far (the latest kDeliveredLimit), in order.
std::vector<Delivered> delivered();
// Whether one more event may be created (counting it), as failCreationAfter allows.
bool mayCreate();
// Creating events fails after that many more successes (none: never fails).
void failCreationAfter(std::optional<int> successes);
// Forgets delivered events, event times, held buttons, injected failures; the pointer goes to
// (0, 0).
void reset();

}  // namespace platform::sim::cg::events
