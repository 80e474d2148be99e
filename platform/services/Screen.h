// Displays and screen capture.
#pragma once

#include "core/json/json.h"
#include "platform/services/Bridge.h"

namespace platform::Screen {

// The active displays, as a JSON array of display objects.
Bridged<json::Value> displays();
// One screenshot; the complete reply object. Waits for the capture in `blocking`.
Bridged<json::Value> capture(const json::Value& request);
// The difference hash of a square of the screen; the complete reply object.
Bridged<json::Value> cropHash(const json::Value& request);

}  // namespace platform::Screen
