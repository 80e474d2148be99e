// Background clicks and UI trees: acting on an app's window without moving the pointer.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "platform/services/Bridge.h"
#include "platform/sim/frameworks/accessibility.h"

namespace platform::Background {

// App facts with "window" of the topmost granted window at a point, or none. `granted` holds
// lowercased bundle identifiers.
Bridged<std::optional<json::Value>> grantedWindow(double x, double y,
                                                  const std::set<std::string>& granted);
Bridged<json::Value> click(std::int32_t pid, double x, double y, std::string_view kind);
Bridged<bool> focusedSecure(std::int32_t pid);
Bridged<json::Value> tree(std::int32_t pid, std::int64_t max);

// True exactly when the element's AXSubrole is the text "AXSecureTextField".
bool isSecure(const sim::ax::Element& element);

// The tree walk reads at most this many elements, so a cyclic or endless chain of folded
// containers (an app's tree is outside input) still ends.
inline constexpr std::size_t kTreeVisitLimit = 10000;

}  // namespace platform::Background
