// Per-session grants of apps, the clipboard permission, and the access requests that wait for an
// answer. Pure: every instant is passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/policy.h"
#include "core/access/tier.h"
#include "core/base/json.h"
#include "core/base/read.h"
#include "core/base/result.h"

// Who granted an app.
enum class GrantSource : std::uint8_t {
  Person,    // the access panel; no end
  Phone,     // a paired phone's signed decision; ends 1,800 s after the answer
  Standing,  // a standing grant of a scheduled run; ends with it
};

// One app of an access request, with the policy's judgement of it.
struct Requested {
  std::string bundle_id;  // as the engine resolved it, case kept
  std::string name;
  std::vector<Warning> warnings;
  Tier ceiling = Tier::Full;
};

// One app granted to one session.
struct Grant {
  std::optional<std::chrono::steady_clock::time_point> until;  // live while now is before it; none: no end
  Tier tier = Tier::View;
  GrantSource source = GrantSource::Person;
};

// One app's answer: a tier, or none for declined.
struct AppAnswer {
  std::string bundle_id;
  std::optional<Tier> tier;

  bool operator==(const AppAnswer&) const = default;
};

// The result of a successful answer.
struct Answered {
  std::string session;
  std::vector<AppTier> granted;       // request order, spelled as requested
  std::vector<std::string> declined;  // request order, spelled as requested
  bool clipboard = false;             // the clipboard was granted by this answer
};

struct GrantError {
  enum class Kind : std::uint8_t { NoSuchRequest, Expired, TooMuch, TooMany };
  Kind kind = Kind::NoSuchRequest;
  std::string bundle_id;  // TooMuch: the requested app, as the request spelled it

  std::string text() const;
  bool operator==(const GrantError&) const = default;
};

namespace grants {

inline constexpr std::chrono::seconds kRequestLife{300};
inline constexpr std::size_t kMaxApps = 16;
inline constexpr std::size_t kMaxPending = 8;
inline constexpr std::chrono::seconds kPhoneGrantLife{1800};

// One access request waiting for an answer.
struct Pending {
  std::string session;
  std::vector<Requested> requested;
  std::chrono::steady_clock::time_point asked;
  bool clipboard = false;
};

// Reads the "answers" of a panel's answer: an array whose elements are objects {"bundleId",
// "tier"} ("tier" absent or null: declined) or two-element arrays [bundleId, tier or null].
// One element that does not read fails the whole list.
json::Read<std::vector<AppAnswer>> read_answers(const json::Node& n);
Result<std::vector<AppAnswer>, std::string> answers_from(const json::Value& answers);

}  // namespace grants

class Grants {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // Sweeps requests 300 s old, then stores the request; refuses (TooMany) an empty id, no apps,
  // more than 16 apps, 8 requests already waiting, or an id already waiting.
  Result<void, GrantError> request(std::string id, std::string session, std::vector<Requested> requested,
                                   bool clipboard, Instant now);

  // Removes the request whatever the outcome, then applies the answer.
  Result<Answered, GrantError> answer(std::string_view id, GrantSource source,
                                      std::span<const AppAnswer> answers, bool clipboard, Instant now);

  // The tier of the app's live grant (bundle id compared ignoring ASCII case).
  std::optional<Tier> tier(std::string_view session, std::string_view bundle_id, Instant now) const;
  // Every live grant of the session, by lowercased bundle id.
  std::vector<AppTier> granted(std::string_view session, Instant now) const;
  // The session may use the clipboard: it was granted and the session holds a live grant.
  bool clipboard(std::string_view session, Instant now) const;
  // The waiting request asked for the clipboard.
  bool asks_clipboard(std::string_view id) const;
  // The waiting request, whatever its age.
  const grants::Pending* pending(std::string_view id) const;

  // Installs a standing grant's apps for a session until `until`; no ceiling applies.
  void grant_standing(std::string_view session, std::span<const AppTier> apps, Instant until);
  // Forgets the session's grants, its clipboard permission and its waiting requests.
  void end_session(std::string_view session);

 private:
  std::map<std::string, grants::Pending, std::less<>> pending_;
  std::map<std::string, std::map<std::string, Grant>, std::less<>> grants_;
  std::set<std::string, std::less<>> clipboard_;
};
