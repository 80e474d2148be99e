// The authorization of one action: every app it touches (and, for typing, the frontmost app) is
// not excluded by the policy and is granted to the session, live, at least at the tier it needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/access/grants.h"
#include "core/access/policy.h"
#include "core/access/tier.h"
#include "core/base/result.h"
#include "core/model/action.h"

// The app at a point or in front, as the engine passes it (views of the engine's records).
struct Owner {
  std::string_view name;
  std::optional<std::string_view> bundle_id;
  std::optional<std::string_view> category;
};

// Why an action may not run. Its text is the refusal's message; its code the reply's code.
struct Refusal {
  struct Denied {
    std::string name;
    DenyReason reason;
    bool operator==(const Denied&) const = default;
  };
  struct NotGranted {
    std::string bundle_id;
    std::string name;
    bool operator==(const NotGranted&) const = default;
  };
  struct TooLow {
    std::string name;
    Tier granted;
    Tier needed;
    bool operator==(const TooLow&) const = default;
  };
  struct Unknown {
    std::string what;
    bool operator==(const Unknown&) const = default;
  };
  std::variant<Denied, NotGranted, TooLow, Unknown> value;

  // "{name} is never used by computer use ({phrase})", "{name} isn't approved for this session:
  // ask for access to {bundle id} first", "{name} is approved for {phrase} only; this needs
  // {phrase}", "{what} isn't an app computer use can identify".
  std::string text() const;
  // "denied", "not-approved", "tier" or "denied".
  std::string_view code() const;

  bool operator==(const Refusal&) const = default;
};

namespace check {

// The fixed "what" of an unidentified point and of a missing frontmost app.
inline constexpr std::string_view kPointActedAt = "the point acted at";
inline constexpr std::string_view kFrontmostApp = "the frontmost app";

// The tier an action of this kind needs.
Tier needed(const Action& action);

// Judges the owner of each touched point (one per point, in order) and, for typing actions,
// the frontmost app; the first refusal ends it.
Result<void, Refusal> authorize(const Policy& policy, const Grants& grants, std::string_view session,
                                std::chrono::steady_clock::time_point now, const Action& action,
                                std::span<const Owner> owners, std::optional<Owner> frontmost);

// One app: identified, not denied (a desktop owner is judged as Finder), granted live at least
// at the needed tier.
Result<void, Refusal> judge_owner(const Policy& policy, const Grants& grants, std::string_view session,
                                  std::chrono::steady_clock::time_point now, const Owner& owner, Tier needed);

}  // namespace check
