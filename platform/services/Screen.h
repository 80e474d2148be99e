// Displays and screen capture.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "platform/services/Bridge.h"
#include "platform/sim/frameworks/coregraphics.h"

namespace platform::Screen {

// The active displays, as a JSON array of display objects.
Bridged<json::Value> displays();
// One screenshot; the complete reply object. Waits for the capture in `blocking`.
Bridged<json::Value> capture(const json::Value& request);
// The difference hash of a square of the screen; the complete reply object.
Bridged<json::Value> cropHash(const json::Value& request);

// JPEG bytes of an image at quality 0.85; none when encoding fails.
std::optional<std::vector<std::uint8_t>> encodeJPEG(sim::cg::ImageRef image);
// The difference hash of a 9-wide, 8-high grey bitmap (rows top to bottom): bit 8r + c is set
// when the pixel at row r, column c is brighter than its right neighbour.
std::uint64_t differenceHash(const std::array<std::uint8_t, 72>& grey);

// Where full-display captures go: the shared indicator's `latest`, on the main queue. Tests
// replace it; an empty function restores the indicator.
using ShownReceiver = std::function<void(sim::cg::ImageRef)>;
void receiveShown(ShownReceiver receiver);

}  // namespace platform::Screen
