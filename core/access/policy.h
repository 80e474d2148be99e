// The compiled-in policy: apps never used, ceilings that cap apps at a tier, warnings, and the apps
// that own the desktop and the Dock. Built from the document "policy.json" compiled into the
// program, the helper's own app ids (always denied first) and the person's Denied apps list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/access/tier.h"
#include "core/base/result.h"

// A failed compilation. Shown as "computer-use policy: {message}".
struct PolicyError {
  std::string message;

  std::string text() const { return "computer-use policy: " + message; }
};

// One bundle-id pattern: trimmed, checked and lowercased (ASCII). Never empty, never ".", no
// white space inside. Ending in "." makes it a prefix pattern, otherwise it is exact.
class Pattern {
 public:
  // Refuses an entry that is empty or "." after trimming, or that holds white space inside, with
  // "not a bundle id pattern: {entry}", the entry quoted as given.
  static Result<Pattern, PolicyError> create(std::string_view entry);

  // The id's ASCII letters are lowered; a prefix pattern matches ids that begin with it, an
  // exact pattern the equal id.
  bool matches(std::string_view bundle_id) const;
  static bool matches(const Pattern& pattern, std::string_view bundle_id) { return pattern.matches(bundle_id); }

  const std::string& text() const { return text_; }
  bool is_prefix() const { return !text_.empty() && text_.back() == '.'; }

  bool operator==(const Pattern&) const = default;

 private:
  explicit Pattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Why an app is never used, in the order the document's reader lists the names.
enum class DenyReason : std::uint8_t {
  PasswordManager,
  Keychain,
  SystemSecurity,
  SystemSettings,
  SystemUi,
  Finance,
  Velk,    // the helper's own apps
  Person,  // the person's Denied apps list
};

inline constexpr std::string_view kDenyReasonNames[] = {
    "password-manager", "keychain", "system-security", "system-settings",
    "system-ui",        "finance",  "velk",            "person"};

// The name in the document.
constexpr std::string_view reason_name(DenyReason r) { return kDenyReasonNames[static_cast<std::size_t>(r)]; }
// The code of replies: "password-manager" ... "finance", "own-app", "person-denied".
std::string_view reason_code(DenyReason r);
// The phrase of replies and refusals: "a password manager", ..., "on the person's Denied apps list".
std::string_view reason_phrase(DenyReason r);

// A caution attached to an app a session asks for.
enum class Warning : std::uint8_t { Shell, Files };

inline constexpr std::string_view kWarningNames[] = {"shell", "files"};
constexpr std::string_view warning_name(Warning w) { return kWarningNames[static_cast<std::size_t>(w)]; }

// One capped group of apps.
struct Ceiling {
  std::string group;                    // as written; used only by warning rules
  std::vector<Pattern> patterns;
  std::vector<std::string> categories;  // as written, compared ignoring ASCII case
  Tier tier = Tier::Full;
};

// One rule that attaches a warning to the apps it names or to the apps of ceiling groups.
struct WarningRule {
  std::vector<Pattern> patterns;
  std::vector<std::string> groups;  // compared byte for byte with Ceiling::group
  Warning warning = Warning::Shell;
};

// The answer about one app: never used (with a reason), or allowed up to a ceiling with warnings.
struct Judgement {
  struct Denied {
    DenyReason reason;
    bool operator==(const Denied&) const = default;
  };
  struct Allowed {
    std::vector<Warning> warnings;  // each at most once, in the order of the rules
    Tier ceiling = Tier::Full;
    bool operator==(const Allowed&) const = default;
  };
  std::variant<Denied, Allowed> value;

  // Pointers into this judgement: never taken from a temporary, which would leave them dangling.
  const Denied* denied() const& { return std::get_if<Denied>(&value); }
  const Allowed* allowed() const& { return std::get_if<Allowed>(&value); }
  const Denied* denied() const&& = delete;
  const Allowed* allowed() const&& = delete;
  bool operator==(const Judgement&) const = default;
};

struct DeniedPattern {
  Pattern pattern;
  DenyReason reason;
};

struct DeniedCategory {
  std::string category;  // ASCII-lowercased
  DenyReason reason;
};

class Policy {
 public:
  // Builds the policy from the compiled-in document: the own ids (reason "velk") first, then the
  // document's denied groups, then the person's list (reason "person"). Fails with "the helper's
  // own apps must be denied" (no own ids), "policy.json: {reader's message}" or the first
  // refused pattern.
  static Result<Policy, PolicyError> compiled(const std::vector<std::string>& own_ids,
                                              const std::vector<std::string>& person_denied);
  // The same with another document text, so that broken documents can be tried.
  static Result<Policy, PolicyError> compiled_from(std::string_view document,
                                                   const std::vector<std::string>& own_ids,
                                                   const std::vector<std::string>& person_denied);

  // The first matching denied entry decides, then the denied categories, then the lowest
  // matched ceiling (full when none) with the warnings of the applying rules.
  Judgement judge(std::string_view bundle_id, std::optional<std::string_view> category) const;

  std::vector<DeniedPattern> denied;
  std::vector<DeniedCategory> denied_categories;
  std::vector<Ceiling> ceilings;
  std::vector<WarningRule> warnings;
  std::vector<Pattern> desktop_owners;
};

namespace policy {

// The document built into the program.
std::string_view document();

// Each text through Pattern::create; the first refusal ends it.
Result<std::vector<Pattern>, PolicyError> patterns(const std::vector<std::string>& texts);

}  // namespace policy
