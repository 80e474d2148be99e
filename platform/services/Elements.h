// Accessibility elements: fingerprints, values and focus of an app's elements.
#pragma once

#include <cstdint>
#include <optional>

#include "core/json/json.h"
#include "platform/services/Bridge.h"

namespace platform::Elements {

Bridged<std::optional<json::Value>> at(std::int32_t pid, double x, double y);
Bridged<json::Value> all(std::int32_t pid, std::int64_t max);
Bridged<bool> focused(std::int32_t pid, double x, double y);
Bridged<std::optional<json::Value>> value(std::int32_t pid, double x, double y, std::int64_t limit);

}  // namespace platform::Elements
