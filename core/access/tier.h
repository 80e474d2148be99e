// The level of access a session has to one app: view < click < full.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/read.h"

enum class Tier : std::uint8_t { View, Click, Full };  // compared by rank through the enum order

inline constexpr std::string_view kTierNames[] = {"view", "click", "full"};

// The JSON name: "view", "click", "full".
constexpr std::string_view tier_name(Tier t) { return kTierNames[static_cast<std::size_t>(t)]; }

// The words used inside refusal texts: "viewing", "clicking", "full control".
constexpr std::string_view tier_phrase(Tier t) {
  constexpr std::string_view phrases[] = {"viewing", "clicking", "full control"};
  return phrases[static_cast<std::size_t>(t)];
}

// Exact byte comparison with the three names: no trimming, no case folding.
constexpr std::optional<Tier> tier_from_name(std::string_view name) {
  for (std::size_t i = 0; i < 3; ++i)
    if (kTierNames[i] == name) return static_cast<Tier>(i);
  return std::nullopt;
}

// Reads a tier: its name as a string, or an object whose only member is the name holding null.
json::Read<Tier> read_tier(const json::Node& n);

// One app and a tier: a grant, a decision of a phone, an app of a standing grant.
struct AppTier {
  std::string bundle_id;
  Tier tier = Tier::View;

  bool operator==(const AppTier&) const = default;
};
