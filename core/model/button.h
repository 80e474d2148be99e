// The mouse buttons, part of the action vocabulary (clicks); the held-input journal keeps them too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class Button : std::uint8_t { Left, Right, Middle };

inline constexpr std::string_view kButtonNames[] = {"left", "right", "middle"};

// The JSON name: "left", "right", "middle".
constexpr std::string_view button_name(Button b) { return kButtonNames[static_cast<std::size_t>(b)]; }

constexpr std::optional<Button> button_from_name(std::string_view name) {
  for (std::size_t i = 0; i < 3; ++i)
    if (kButtonNames[i] == name) return static_cast<Button>(i);
  return std::nullopt;
}
