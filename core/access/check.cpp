#include "core/access/check.h"

namespace {

// By the vocabulary's order of kinds.
constexpr Tier kNeeded[] = {
    Tier::View,   // screenshot
    Tier::View,   // zoom
    Tier::Click,  // left_click
    Tier::Click,  // right_click
    Tier::Click,  // middle_click
    Tier::Click,  // double_click
    Tier::Click,  // triple_click
    Tier::Click,  // left_click_drag
    Tier::Click,  // mouse_move
    Tier::Click,  // left_mouse_down
    Tier::Click,  // left_mouse_up
    Tier::View,   // cursor_position
    Tier::Click,  // scroll
    Tier::Full,   // type
    Tier::Full,   // key
    Tier::Full,   // hold_key
    Tier::View,   // wait
    Tier::View,   // read_clipboard
    Tier::View,   // read_ui
    Tier::View,   // write_clipboard
    Tier::View,   // match
};
static_assert(std::size(kNeeded) == Action::kKinds);

constexpr std::string_view kFinderId = "com.apple.finder";
constexpr std::string_view kFinderName = "Finder";

Refusal unknown(std::string_view what) { return {Refusal::Unknown{std::string(what)}}; }

}  // namespace

std::string Refusal::text() const {
  struct Text {
    std::string operator()(const Denied& r) const {
      return r.name + " is never used by computer use (" + std::string(reason_phrase(r.reason)) + ")";
    }
    std::string operator()(const NotGranted& r) const {
      return r.name + " isn't approved for this session: ask for access to " + r.bundle_id + " first";
    }
    std::string operator()(const TooLow& r) const {
      return r.name + " is approved for " + std::string(tier_phrase(r.granted)) + " only; this needs " +
             std::string(tier_phrase(r.needed));
    }
    std::string operator()(const Unknown& r) const { return r.what + " isn't an app computer use can identify"; }
  };
  return std::visit(Text{}, value);
}

std::string_view Refusal::code() const {
  constexpr std::string_view codes[] = {"denied", "not-approved", "tier", "denied"};
  return codes[value.index()];
}

namespace check {

Tier needed(const Action& action) { return kNeeded[action.kind.index()]; }

Result<void, Refusal> authorize(const Policy& policy, const Grants& grants, std::string_view session,
                                std::chrono::steady_clock::time_point now, const Action& action,
                                std::span<const Owner> owners, std::optional<Owner> frontmost) {
  Tier tier = needed(action);
  Touches touches = action.touches();
  if (owners.size() != touches.points.size()) return err(unknown(kPointActedAt));
  for (const Owner& owner : owners) VELK_TRY(judge_owner(policy, grants, session, now, owner, tier));
  if (touches.typing) {
    if (!frontmost) return err(unknown(kFrontmostApp));
    VELK_TRY(judge_owner(policy, grants, session, now, *frontmost, tier));
  }
  return {};
}

Result<void, Refusal> judge_owner(const Policy& policy, const Grants& grants, std::string_view session,
                                  std::chrono::steady_clock::time_point now, const Owner& owner, Tier needed) {
  if (!owner.bundle_id) return err(unknown(owner.name));
  if (Judgement own = policy.judge(*owner.bundle_id, owner.category); own.denied())
    return err(Refusal{Refusal::Denied{std::string(owner.name), own.denied()->reason}});

  std::string_view id = *owner.bundle_id;
  std::string_view name = owner.name;
  for (const Pattern& p : policy.desktop_owners)
    if (p.matches(id)) {
      id = kFinderId;
      name = kFinderName;
      break;
    }
  if (Judgement as_desktop = policy.judge(id, std::nullopt); as_desktop.denied())
    return err(Refusal{Refusal::Denied{std::string(name), as_desktop.denied()->reason}});

  auto granted = grants.tier(session, id, now);
  if (!granted) return err(Refusal{Refusal::NotGranted{std::string(id), std::string(name)}});
  if (*granted < needed) return err(Refusal{Refusal::TooLow{std::string(name), *granted, needed}});
  return {};
}

}  // namespace check
