// Key codes: the virtual key code of a named key, of a modifier key, or of the key that types a
// character on the current keyboard layout.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "platform/services/Bridge.h"

namespace platform::Keys {

// Key names and the codes of their keys ("page-down" 121), matched exactly.
const std::map<std::string, std::uint16_t, std::less<>>& named();
// Modifier names and the codes of their left-hand keys ("command" 55), matched exactly.
const std::map<std::string, std::uint16_t, std::less<>>& modifiers();

struct KeyCode {
  std::uint16_t code = 0;
  bool shift = false;  // Shift must be held
};

// The key that types the character on the current keyboard layout: the lowest code typing it
// without modifiers, else the lowest typing it with Shift. Dead keys are never chosen.
// Main thread.
std::optional<KeyCode> code(std::string_view character);

// Answers "resolve-key": {"named"}, {"modifier"} or {"char"}; the complete reply object.
// Main thread.
Bridged<json::Value> resolve(const json::Value& request);

}  // namespace platform::Keys
