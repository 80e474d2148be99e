// Key codes of the current keyboard layout.
#pragma once

#include "core/json/json.h"
#include "platform/services/Bridge.h"

namespace platform::Keys {

// Resolves a key name to its key code; the complete reply object. Main thread.
Bridged<json::Value> resolve(const json::Value& request);

}  // namespace platform::Keys
