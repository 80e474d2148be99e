// Synthetic pointer and keyboard input from the helper's own event source.
#pragma once

#include <cstdint>
#include <optional>

#include "core/base/json.h"
#include "platform/services/Bridge.h"

namespace platform {

// A point in global display coordinates (top-left origin, y downwards).
struct Point {
  double x = 0;
  double y = 0;
};

namespace Input {
// Posts the events of one request.
Bridged<void> post(const json::Value& request);
// Lets go of held buttons and keys.
Bridged<void> release(const json::Value& request);
// The pointer's current location. Main thread.
Bridged<Point> cursor();
// Seconds since the helper last posted an event of that type at the HID event tap; none when it
// never did.
std::optional<double> posted(std::uint32_t type);
}  // namespace Input

}  // namespace platform
