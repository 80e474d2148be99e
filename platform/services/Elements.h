// Accessibility elements: fingerprints, values and focus of an app's elements, and the attribute
// readers the background service shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "platform/services/Bridge.h"
#include "platform/sim/frameworks/accessibility.h"

namespace platform::Elements {

Bridged<std::optional<json::Value>> at(std::int32_t pid, double x, double y);
Bridged<json::Value> all(std::int32_t pid, std::int64_t max);
Bridged<bool> focused(std::int32_t pid, double x, double y);
Bridged<std::optional<json::Value>> value(std::int32_t pid, double x, double y, std::int64_t limit);

// The fingerprint of an element found under `window` by the ancestors' `path`.
json::Value fingerprint(const sim::ax::Element& element, const std::vector<std::string>& path,
                        const std::string& window, std::int64_t index);

// ---- attribute readers ----

// The attribute's value when it is a text, else none.
std::optional<std::string> string(const sim::ax::Element& element, std::string_view attribute);
// The attribute's value when it is an element, else none.
std::optional<sim::ax::Element> elementOf(const sim::ax::Element& element, std::string_view attribute);
// AXChildren as a list of elements; empty when it cannot be read or is not such a list.
std::vector<sim::ax::Element> children(const sim::ax::Element& element);
// AXTitle when it is a text (an empty one counts), else AXDescription text, else empty.
std::string title(const sim::ax::Element& element);

struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
// AXPosition and AXSize; each pair is 0, 0 when it cannot be read or has another type.
Frame frame(const sim::ax::Element& element);

// The element of process `pid` at a global point: the app's hit test, kept only when the element
// belongs to `pid`.
std::optional<sim::ax::Element> hit(std::int32_t pid, double x, double y);

}  // namespace platform::Elements
