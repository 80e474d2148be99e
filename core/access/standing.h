// Standing grants: named apps at named tiers for the runs of one schedule, bound to the schedule,
// its account and the SHA-256 of the run's saved steps, for at most 30 days. Stored as one JSON
// text that the platform keeps; these are the pure operations on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/tier.h"
#include "core/base/result.h"

// One standing grant. Members in their stored order.
struct Standing {
  std::string schedule;  // at most one grant per schedule (exact bytes)
  std::string skill;
  std::string sha256;    // steps hash of the run's saved steps when the person allowed it
  std::string account;
  std::vector<AppTier> apps;  // in the order the answer granted them
  std::uint64_t granted_ms = 0;
  std::uint64_t expires_ms = 0;  // usable while now is strictly before it

  bool operator==(const Standing&) const = default;
};

// Why a run finds no usable grant.
enum class StandingProblem : std::uint8_t { NoAccess, Ended, StepsChanged, OtherAccount };

class StandingGrants {
 public:
  static constexpr std::size_t kMaxGrants = 64;

  // No text, or a text that does not read, gives the empty list.
  static StandingGrants parse(std::optional<std::string_view> text);

  // The stored text: compact, members in declared order; the empty list is {"grants":[]}.
  // None when a grant holds a text that JSON cannot carry unchanged (not UTF-8): the caller then
  // stores nothing and reports nothing stored.
  std::optional<std::string> to_json() const;

  // Replaces the schedule's earlier grant and appends this one. Beyond 64 grants the list is
  // sorted by grantedMs (stable) and the oldest other grants go; the given grant always stays.
  void keep(Standing grant);

  // Removes every grant of the schedule; true when one was removed.
  bool revoke(std::string_view schedule);

  // The first grant of the schedule, when it is the account's, for these steps and not ended.
  Result<const Standing*, StandingProblem> for_run(std::string_view schedule, std::string_view account,
                                                   std::string_view steps_hash, std::uint64_t now_ms) const;

  std::vector<Standing> grants;

  bool operator==(const StandingGrants&) const = default;
};

namespace standing {

// The stored text of no grants.
inline constexpr std::string_view kEmptyText = R"({"grants":[]})";
// 30 days.
inline constexpr std::uint64_t kMaxLifeMs = 2'592'000'000;

// SHA-256 of the bytes as read, 64 lowercase hexadecimal digits; none when the digest failed.
std::optional<std::string> steps_hash(std::string_view bytes);

// The life of a new grant: min(end - now, 30 days), the difference 0 when the end is at or
// before now; 30 days without an end.
std::uint64_t standing_life_ms(std::uint64_t now_ms, std::optional<std::uint64_t> end_ms);

}  // namespace standing
